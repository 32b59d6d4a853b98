// Compact JSON serialiser over Json::Value and the permissive parse.
#include "JsonText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace zu {
namespace {

const char kHex[] = "0123456789ABCDEF";

// Bytes that stand for themselves inside a string: not a control character, quote or backslash.
struct InterPlainBytes {
  bool plain[256];
  constexpr InterPlainBytes() : plain() {
    for (int c = 0; c < 256; ++c)
      plain[c] = c >= 0x20 && c != '"' && c != '\\';
  }
};
constexpr InterPlainBytes kPlain;

template <typename T>
void AppendInteger(T value, std::string& out) {
  char buf[24];
  char* p = buf + sizeof buf;
  const bool negative = value < 0;
  // Work in the unsigned domain so that the most negative value needs no negation.
  unsigned long long u =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (negative)
    *--p = '-';
  out.append(p, buf + sizeof buf - p);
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

void AppendJsonReal(double value, std::string& out) {
  if (!std::isfinite(value))
    value = 0.0;
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%#.16g", value);
  if (n > 0 && buf[n - 1] == '0') {
    int last = n - 1;
    while (last > 0 && buf[last] == '0')
      --last;
    const char* dot = std::strchr(buf, '.');
    if (dot && buf + last >= dot) {
      bool digitsOnly = true;
      for (const char* p = dot + 1; p < buf + last; ++p)
        if (*p < '0' || *p > '9')
          digitsOnly = false;
      if (digitsOnly)
        n = last + 2;
    }
  }
  out.append(buf, n);
}

void AppendJsonInteger(long long value, std::string& out) { AppendInteger(value, out); }
void AppendJsonInteger(unsigned long long value, std::string& out) { AppendInteger(value, out); }

void AppendJsonString(const char* begin, const char* end, std::string& out) {
  out += '"';
  const char* run = begin;
  for (const char* p = begin; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (kPlain.plain[c])
      continue;
    if (c == 0) {  // the text ends at its first zero byte
      end = p;
      break;
    }
    out.append(run, p - run);
    run = p + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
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
  root = Json::Value();
  return false;
}

bool ParseJson(const std::string& text, Json::Value& root) {
  return ParseJson(text.data(), text.data() + text.size(), root);
}

}  // namespace zu
