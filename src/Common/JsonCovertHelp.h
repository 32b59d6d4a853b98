// Shared steps of the CJsonConvert families: lists into arrays, arrays into lists, operation overrides.
#pragma once

#include <cstddef>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/json.h>

#include "JsonField.h"
#include "JsonText.h"
#include "JsonWriter.h"
#include "Records/TavroBaseItem.h"

namespace zu {

// Records seen before the text string is reserved for the whole list, and the room added beyond.
constexpr size_t kJsonSizingRecords = 32;
constexpr size_t kJsonSizingSlackPercent = 12;

// A fill writes one record's members into a writer (CJsonTextWriter or CJsonTreeWriter):
// fill(record, writer).

// Sets elements 0, 1, 2 ... of out to the records' objects; an empty list leaves out as it was.
template <typename List, typename Fill>
void JsonListInto(const List& list, Json::Value& out, Fill fill) {
  if (list.empty())
    return;
  if (!out.isArray())
    out = Json::Value(Json::arrayValue);
  Json::ArrayIndex index = 0;
  for (const auto& record : list) {
    Json::Value& object = out[index++];
    object = Json::Value(Json::objectValue);
    CJsonTreeWriter writer(object);
    fill(*record, writer);
  }
}

// Replaces out with the compact text of the array of the records' objects ("[]" when empty),
// written straight into out, which is reserved from the size of the first records.
template <typename List, typename Fill>
void JsonListText(const List& list, std::string& out, Fill fill) {
  out.clear();
  CJsonTextWriter writer(out);
  writer.StartArray();
  size_t written = 0;
  const size_t total = list.size();
  for (const auto& record : list) {
    writer.StartObject();
    fill(*record, writer);
    writer.EndObject();
    if (++written == kJsonSizingRecords && total > written) {
      const size_t estimate = writer.Size() / written * total;
      writer.Reserve(estimate + estimate / 100 * kJsonSizingSlackPercent);
    }
  }
  writer.EndArray();
}

// Replaces out with the compact text of one record's object.
template <typename Record, typename Fill>
void JsonRecordText(const Record& record, std::string& out, Fill fill) {
  out.clear();
  CJsonTextWriter writer(out);
  writer.StartObject();
  fill(record, writer);
  writer.EndObject();
}

// Appends one new record per element of the root array; false, list unchanged, on bad text.
template <typename Record, typename List, typename Fill>
bool JsonReadList(const std::string& text, List& list, Fill fill) {
  Json::Value root;
  if (!ParseJson(text, root))
    return false;
  ForEachJsonElement(root, [&](const Json::Value& element) {
    boost::shared_ptr<Record> record(new Record);
    fill(element, *record);
    list.push_back(record);
  });
  return true;
}

// Fills the given record (made when the pointer is empty) from the root object.
template <typename Record, typename Fill>
bool JsonReadRecord(const std::string& text, boost::shared_ptr<Record>& record, Fill fill) {
  Json::Value root;
  if (!ParseJson(text, root))
    return false;
  if (!record)
    record.reset(new Record);
  fill(root, *record);
  return true;
}

// The element's "Operator", replaced by operation when that is not None.
inline Tavro_OperationType JsonOperator(const Json::Value& element, Tavro_OperationType operation) {
  return operation != Tavro_OperationType_None ? operation
                                               : static_cast<Tavro_OperationType>(JsonInt(element, "Operator"));
}

}  // namespace zu
