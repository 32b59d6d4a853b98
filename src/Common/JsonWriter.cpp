// The compact-text writer (with members put in key order) and the tree writer.
#include "JsonWriter.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace zu {
// Carries out the steps of two JSON writers. The text writer puts each value at end_ in a string
// with spare room, after Separate has added any comma, and InterValueDone trims that room once
// nothing is open. The tree writer keeps a stack of open values, whose top receives the next one.
void CJsonTextWriter::Real(double value) {
  Separate();
  end_ += FormatJsonReal(value, InterRoom(kJsonRealBytes));
  InterValueDone();
}

void CJsonTextWriter::Bool(bool value) {
  Separate();
  const size_t n = value ? 4 : 5;
  std::memcpy(InterRoom(n), value ? "true" : "false", n);
  end_ += n;
  InterValueDone();
}

void CJsonTextWriter::Order(const Open& object) {
  // Nested objects dropped their entries on ending, so all members from first on belong to this
  // object.
  const size_t first = object.firstMember, count = members_.size() - first;
  const size_t begin = members_[first].begin, end = end_;
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  auto key = [&](size_t i) { return members_[first + i].key; };
  // Stable, so equal keys stay in the order given and the last one wins below.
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
  // For example "b":1,"a":2,"b":3 becomes "a":2,"b":3, and end_ moves back.
  std::memcpy(&out_[begin], ordered.data(), ordered.size());  // never longer than what it replaces
  end_ = begin + ordered.size();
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
  // The slot's address holds because its parent is not changed until this value is closed.
  open_.push_back({&slot, 0});
}

}  // namespace zu
