// The compact-text writer (with members put in key order) and the tree writer.
#include "JsonWriter.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace zu {

void CJsonTextWriter::Separate() {
  if (keyed_) {  // the value of a member: its key wrote the comma
    keyed_ = false;
    return;
  }
  if (open_.empty())
    return;
  Open& top = open_.back();
  if (!top.empty)
    out_ += ',';
  top.empty = false;
}

void CJsonTextWriter::StartObject() {
  Separate();
  out_ += '{';
  open_.push_back({true, true, true, members_.size()});
}

void CJsonTextWriter::EndObject() {
  const Open top = open_.back();
  if (!top.ordered)
    Order(top);
  out_ += '}';
  members_.resize(top.firstMember);
  open_.pop_back();
}

void CJsonTextWriter::StartArray() {
  Separate();
  out_ += '[';
  open_.push_back({false, true, true, members_.size()});
}

void CJsonTextWriter::EndArray() {
  out_ += ']';
  open_.pop_back();
}

void CJsonTextWriter::Key(const char* key) {
  Open& top = open_.back();
  if (!top.empty)
    out_ += ',';
  top.empty = false;
  if (top.ordered && members_.size() > top.firstMember && std::strcmp(members_.back().key, key) >= 0)
    top.ordered = false;
  members_.push_back({key, out_.size()});
  AppendJsonString(key, key + std::strlen(key), out_);
  out_ += ':';
  keyed_ = true;
}

void CJsonTextWriter::Order(const Open& object) {
  const size_t first = object.firstMember, count = members_.size() - first;
  const size_t begin = members_[first].begin, end = out_.size();
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  auto key = [&](size_t i) { return members_[first + i].key; };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return std::strcmp(key(a), key(b)) < 0; });
  std::string ordered;
  ordered.reserve(end - begin);
  for (size_t k = 0; k < count; ++k) {
    const size_t i = order[k];
    if (k + 1 < count && std::strcmp(key(i), key(order[k + 1])) == 0)
      continue;  // a later value replaces it
    const size_t from = members_[first + i].begin;
    const size_t to = i + 1 < count ? members_[first + i + 1].begin - 1 : end;  // less the comma that follows
    if (!ordered.empty())
      ordered += ',';
    ordered.append(out_, from, to - from);
  }
  out_.replace(begin, end - begin, ordered);
}

CJsonTreeWriter::CJsonTreeWriter(Json::Value& object) {
  if (!object.isObject())
    object = Json::Value(Json::objectValue);
  open_.push_back({&object, 0});
}

Json::Value& CJsonTreeWriter::Next() {
  Open& top = open_.back();
  if (top.value->isArray())
    return (*top.value)[top.next++];
  return (*top.value)[key_];
}

void CJsonTreeWriter::Push(Json::ValueType type) {
  Json::Value& slot = Next();
  slot = Json::Value(type);
  open_.push_back({&slot, 0});
}

}  // namespace zu
