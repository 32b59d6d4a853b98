// Compact JSON serialiser over Json::Value and the permissive parse.
#include "JsonText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace zu {
namespace {

// Turns a Json::Value into compact text and text into a Json::Value. AppendValue walks the tree,
// calling itself for elements and members, and appends each scalar through the helper for its
// kind; toSimpleString and AppendSimpleString are thin entries to it. ParseJson goes the other way
// with a reader kept for each thread, and reports bad or too deeply nested text as false rather
// than by an exception.
template <typename T>
void AppendInteger(T value, std::string& out) {
  char buf[kJsonIntegerBytes];
  // WriteJsonInteger returns the end of the digits, so this appends a range, unlike the pointer
  // and length used for reals.
  out.append(buf, WriteJsonInteger(value, buf));
}

void AppendValue(const Json::Value& value, std::string& out) {
  switch (value.type()) {
    case Json::nullValue:
      out += "null";
      break;
    case Json::intValue:
      AppendInteger(value.asLargestInt(), out);
      break;
    case Json::uintValue:
      AppendInteger(value.asLargestUInt(), out);
      break;
    case Json::realValue:
      AppendJsonReal(value.asDouble(), out);
      break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (value.getString(&begin, &end))
        AppendJsonString(begin, end, out);
      else
        out += "\"\"";
      break;
    }
    case Json::booleanValue:
      out += value.asBool() ? "true" : "false";
      break;
    case Json::arrayValue: {
      // Elements iterate in index order; indices never set are null.
      out += '[';
      Json::ArrayIndex next = 0;
      for (Json::Value::const_iterator it = value.begin(); it != value.end(); ++it, ++next) {
        // Fills the gap before the next stored element: with only index 2 set to 5, this writes
        // null,null and the result is [null,null,5].
        for (; next < it.index(); ++next)
          out += next ? ",null" : "null";
        if (next)
          out += ',';
        AppendValue(*it, out);
      }
      out += ']';
      break;
    }
    case Json::objectValue: {
      // Members iterate in the library's key order, which is byte order.
      out += '{';
      bool first = true;
      for (Json::Value::const_iterator it = value.begin(); it != value.end(); ++it) {
        if (!first)
          out += ',';
        first = false;
        const char* keyEnd = nullptr;
        const char* key = it.memberName(&keyEnd);
        AppendJsonString(key, keyEnd, out);
        out += ':';
        AppendValue(*it, out);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

size_t FormatJsonReal(double value, char* to) {
  // JSON has no form for NaN or the infinities.
  if (!std::isfinite(value))
    value = 0.0;
  // The # flag keeps the trailing zeros that %g would drop, so 3.0 comes out as 3.000000000000000
  // and is shortened below.
  int n = std::snprintf(to, kJsonRealBytes, "%#.16g", value);
  if (n <= 0)
    return 0;
  if (to[n - 1] == '0') {
    int last = n - 1;
    while (last > 0 && to[last] == '0')
      --last;
    const char* dot = std::strchr(to, '.');
    if (dot && to + last >= dot) {
      // Zeros may belong to an exponent: 1e100 ends in e+100, and cutting there would turn it into
      // e+10. Any non-digit after the point therefore leaves the text whole.
      bool digitsOnly = true;
      for (const char* p = dot + 1; p < to + last; ++p)
        if (*p < '0' || *p > '9')
          digitsOnly = false;
      // Keeps one zero after the last other character: 3.0 gives "3.0" and 1.5 gives "1.50".
      if (digitsOnly)
        n = last + 2;
    }
  }
  return static_cast<size_t>(n);
}

void AppendJsonReal(double value, std::string& out) {
  char buf[kJsonRealBytes];
  out.append(buf, FormatJsonReal(value, buf));
}

void AppendJsonInteger(long long value, std::string& out) { AppendInteger(value, out); }
void AppendJsonInteger(unsigned long long value, std::string& out) { AppendInteger(value, out); }
void AppendJsonString(const char* begin, const char* end, std::string& out) {
  out += '"';
  // run marks the first byte not yet copied, so plain stretches are appended in one go: a"b goes
  // out as a, then the escape, then b.
  const char* run = begin;
  for (const char* p = begin; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (JsonByteIsPlain(c))
      continue;
    if (c == 0) {  // the text ends at its first zero byte
      end = p;
      break;
    }
    out.append(run, p - run);
    run = p + 1;
    char escape[kJsonEscapeBytes];
    out.append(escape, WriteJsonEscape(c, escape));
  }
  // Copies the last stretch; after a zero byte, end has been moved back to it, so nothing beyond
  // is written.
  out.append(run, end - run);
  out += '"';
}

void AppendSimpleString(const Json::Value& value, std::string& out) { AppendValue(value, out); }

std::string toSimpleString(const Json::Value& value) {
  std::string out;
  AppendValue(value, out);
  return out;
}

bool ParseJson(const char* begin, const char* end, Json::Value& root) {
  // One reader per thread: a reader keeps its state while it parses.
  thread_local const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Makes text such as [1,] fail to parse.
    builder["allowTrailingCommas"] = false;
    builder["stackLimit"] = kJsonDepthLimit;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  try {
    if (reader->parse(begin, end, &root, nullptr))
      return true;
  } catch (const std::exception&) {
    // The reader throws on nesting deeper than its stack limit.
  }
  // A failed parse may leave a partly built tree in root, so it is reset to null before returning.
  root = Json::Value();
  return false;
}

bool ParseJson(const std::string& text, Json::Value& root) {
  return ParseJson(text.data(), text.data() + text.size(), root);
}

}  // namespace zu
