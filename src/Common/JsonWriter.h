// Writers the record converters fill member by member: one appends the compact text straight to a
// string (the text toSimpleString gives for the same tree), the other builds a Json::Value tree.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include <json/json.h>

#include "JsonText.h"

namespace zu {

// Compact text: no white space, members of each object in byte order of their keys (a key given
// twice keeps its last value), numbers and strings as toSimpleString writes them. Members given in
// key order are written straight; an object given out of order is put in order when it ends.
// One writer belongs to one thread.
class CJsonTextWriter {
 public:
  explicit CJsonTextWriter(std::string& out) : out_(out) {}
  CJsonTextWriter(const CJsonTextWriter&) = delete;
  CJsonTextWriter& operator=(const CJsonTextWriter&) = delete;

  void StartObject();
  void EndObject();
  void StartArray();
  void EndArray();
  // The key of the next member of the open object; the text must outlive the object.
  void Key(const char* key);

  void String(const char* begin, const char* end) {
    Separate();
    AppendJsonString(begin, end, out_);
  }
  void String(const std::string& text) { String(text.data(), text.data() + text.size()); }
  void Int(long long value) {
    Separate();
    AppendJsonInteger(value, out_);
  }
  void Uint(unsigned long long value) {
    Separate();
    AppendJsonInteger(value, out_);
  }
  void Real(double value) {
    Separate();
    AppendJsonReal(value, out_);
  }
  void Bool(bool value) {
    Separate();
    out_ += value ? "true" : "false";
  }

  // A value of the kind a Json::Value made from it would have.
  template <typename T>
  void Value(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      Bool(value);
    } else if constexpr (std::is_enum_v<T>) {
      Int(static_cast<long long>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      Int(value);
    } else if constexpr (std::is_integral_v<T>) {
      Uint(value);
    } else if constexpr (std::is_floating_point_v<T>) {
      Real(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      String(value);
    } else {
      const char* text = value;
      String(text, text + std::char_traits<char>::length(text));
    }
  }

  template <typename T>
  void Member(const char* key, const T& value) {
    Key(key);
    Value(value);
  }

 private:
  struct Open {
    bool object;
    bool empty = true;
    bool ordered = true;  // members so far in key order
    size_t firstMember;   // index in members_
  };
  struct MemberAt {
    const char* key;
    size_t begin;  // where the member's key starts in the text
  };

  void Separate();
  void Order(const Open& object);

  std::string& out_;
  std::vector<Open> open_;
  std::vector<MemberAt> members_;  // of every open object, innermost last
  bool keyed_ = false;             // a key waits for its value
};

// Builds a tree, starting inside the given object (made an object when it is not one); values go to
// the member named by the last key, or to the next index of an open array.
class CJsonTreeWriter {
 public:
  explicit CJsonTreeWriter(Json::Value& object);
  CJsonTreeWriter(const CJsonTreeWriter&) = delete;
  CJsonTreeWriter& operator=(const CJsonTreeWriter&) = delete;

  void StartObject() { Push(Json::objectValue); }
  void EndObject() { open_.pop_back(); }
  void StartArray() { Push(Json::arrayValue); }
  void EndArray() { open_.pop_back(); }
  void Key(const char* key) { key_ = key; }

  template <typename T>
  void Value(const T& value) {
    Next() = Json::Value(value);
  }

  template <typename T>
  void Member(const char* key, const T& value) {
    Key(key);
    Value(value);
  }

 private:
  struct Open {
    Json::Value* value;
    Json::ArrayIndex next;
  };

  Json::Value& Next();
  void Push(Json::ValueType type);

  std::vector<Open> open_;
  const char* key_ = "";
};

}  // namespace zu
