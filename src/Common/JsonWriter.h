// Writers the record converters fill member by member: one appends the compact text straight to a
// string (the text toSimpleString gives for the same tree), the other builds a Json::Value tree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <json/json.h>

#include "JsonText.h"

namespace zu {

// Compact text: no white space, members of each object in byte order of their keys (a key given
// twice keeps its last value), numbers and strings as toSimpleString writes them. Members given in
// key order are written straight; an object given out of order is put in order when it ends.
// The text is appended to what `out` holds; `out` holds the text written so far whenever no object
// or array is open (in between it may hold room beyond it). One writer belongs to one thread.
class CJsonTextWriter {
 public:
  explicit CJsonTextWriter(std::string& out) : out_(out), end_(out.size()) {}
  ~CJsonTextWriter() { InterTrim(); }
  CJsonTextWriter(const CJsonTextWriter&) = delete;
  CJsonTextWriter& operator=(const CJsonTextWriter&) = delete;

  // Bytes of `out` written so far, its earlier text included.
  size_t Size() const { return end_; }
  // Room for `bytes` of text in all, so that the text is not moved while it grows.
  void Reserve(size_t bytes) { out_.reserve(bytes); }

  void StartObject() {
    Separate();
    InterPut('{');
    open_.push_back({true, true, true, members_.size()});
  }
  void EndObject() {
    const Open top = open_.back();
    if (!top.ordered)
      Order(top);
    InterPut('}');
    members_.resize(top.firstMember);
    open_.pop_back();
    InterValueDone();
  }
  void StartArray() {
    Separate();
    InterPut('[');
    open_.push_back({false, true, true, members_.size()});
  }
  void EndArray() {
    InterPut(']');
    open_.pop_back();
    InterValueDone();
  }
  // The key of the next member of the open object; the text must outlive the object.
  void Key(const char* key) {
    Open& top = open_.back();
    if (!top.empty)
      InterPut(',');
    top.empty = false;
    if (top.ordered && members_.size() > top.firstMember && InterCompare(members_.back().key, key) >= 0)
      top.ordered = false;
    members_.push_back({key, end_});
    InterQuoted(key, key + std::strlen(key));
    InterPut(':');
    keyed_ = true;
  }

  void String(const char* begin, const char* end) {
    Separate();
    InterQuoted(begin, end);
    InterValueDone();
  }
  void String(const std::string& text) { String(text.data(), text.data() + text.size()); }
  void Int(long long value) { InterInteger(value); }
  void Uint(unsigned long long value) { InterInteger(value); }
  void Real(double value);
  void Bool(bool value);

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

  // The end of the text, with room for `bytes` more after it.
  char* InterRoom(size_t bytes) {
    if (out_.size() - end_ < bytes)
      InterGrow(bytes);
    return &out_[end_];
  }
  // Room the text grows by beyond what a write needs: its own size, at least kLeastGrowth and at most a
  // page (the room is zero-filled, so that more would touch memory the text may never use).
  static constexpr size_t kLeastGrowth = 64;
  static constexpr size_t kMostGrowth = 4096;
  void InterGrow(size_t bytes) {
    out_.resize(end_ + std::max(bytes, std::min(std::max(end_, kLeastGrowth), kMostGrowth)));
  }
  void InterPut(char c) {
    *InterRoom(1) = c;
    ++end_;
  }
  // Bytes of a string escaped into one piece of room.
  static constexpr size_t kQuotedPieceBytes = 4096;
  void InterQuoted(const char* begin, const char* end) {
    // Each piece of the text gets room for all its bytes escaped, and for the closing quote.
    size_t opening = 1;
    for (;;) {
      const size_t piece = std::min(static_cast<size_t>(end - begin), kQuotedPieceBytes);
      char* p = InterRoom(opening + piece * kJsonEscapeBytes + 1);
      if (opening) {
        *p++ = '"';
        opening = 0;
      }
      const char* const stop = begin + piece;
      bool cut = false;
      // Eight plain bytes at a time while they last (the room holds six bytes for each).
      while (stop - begin >= 8) {
        uint64_t word;
        std::memcpy(&word, begin, 8);
        if (InterHasEscape(word))
          break;
        std::memcpy(p, &word, 8);
        p += 8;
        begin += 8;
      }
      for (; begin != stop; ++begin) {
        const unsigned char c = static_cast<unsigned char>(*begin);
        if (JsonByteIsPlain(c)) {
          *p++ = static_cast<char>(c);
          continue;
        }
        if (c == 0) {  // the text ends at its first zero byte
          cut = true;
          break;
        }
        p = WriteJsonEscape(c, p);
      }
      if (cut || begin == end)
        *p++ = '"';
      end_ = static_cast<size_t>(p - out_.data());
      if (cut || begin == end)
        return;
    }
  }
  // True when one of the eight bytes is a control character (zero included), a quote or a backslash.
  static bool InterHasEscape(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto zeroIn = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const uint64_t control = (word - 0x20 * kOnes) & ~word & kHighs;  // a byte below 0x20
    return (control | zeroIn(word ^ ('"' * kOnes)) | zeroIn(word ^ ('\\' * kOnes))) != 0;
  }
  // strcmp's order, inline for short keys.
  static int InterCompare(const char* a, const char* b) {
    while (*a && *a == *b) {
      ++a;
      ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
  }
  template <typename T>
  void InterInteger(T value) {
    Separate();
    char* at = InterRoom(kJsonIntegerBytes);
    end_ += static_cast<size_t>(WriteJsonInteger(value, at) - at);
    InterValueDone();
  }
  void InterValueDone() {
    if (open_.empty())
      InterTrim();
  }
  void InterTrim() { out_.resize(end_); }
  void Separate() {
    if (keyed_) {  // the value of a member: its key wrote the comma
      keyed_ = false;
      return;
    }
    if (open_.empty())
      return;
    Open& top = open_.back();
    if (!top.empty)
      InterPut(',');
    top.empty = false;
  }
  void Order(const Open& object);

  std::string& out_;
  size_t end_;  // where the text ends in out_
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
