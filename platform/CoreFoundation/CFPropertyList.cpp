// Property lists: XML through libplist (its nesting checked first), binary through our own reader and writer;
// memory write streams.
#include "CoreFoundation/CFBinaryPlist.h"
#include "CoreFoundation/CFObject.h"
#include "CoreFoundation/CFPlistBridge.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Converts property lists between bytes, CoreFoundation objects and libplist nodes, and keeps
// write streams in memory. XML comes in through InterXmlTooDeep, libplist and then
// InterPlistReader, and goes out through InterToPlist and libplist's writer. Bytes that start with
// "bplist00" go to CFBinaryPlistRead instead, and CFPlistParse turns the objects it gives into
// nodes. Nodes under construction sit in an InterPlist, so an early return frees them. A stream
// must be opened before a list is written to it, and its bytes are then copied out as a property.
struct InterPlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using InterPlist = std::unique_ptr<void, InterPlistFree>;

// With `leaveOut` set, a value libplist cannot hold is left out of its container instead of failing the whole.
plist_t InterToPlist(CFTypeRef object, int depth, bool leaveOut) {
  // The outermost object has depth 0, so a value at depth 256 is converted and one at 257 gives
  // null.
  if (!object || depth > kCFPlistMaxDepth) return nullptr;
  switch (CFGetTypeID(object)) {
    case kCFStringTypeID:
      // The view need not end in a zero byte, so a copy supplies the terminator that libplist's
      // call relies on.
      return plist_new_string(std::string(static_cast<const __CFString*>(object)->Text()).c_str());
    case kCFNumberTypeID: {
      auto* n = static_cast<const __CFNumber*>(object);
      return n->isReal ? plist_new_real(n->real) : plist_new_uint(static_cast<uint64_t>(n->integer));
    }
    case kCFBooleanTypeID:
      return plist_new_bool(static_cast<const __CFBoolean*>(object)->value);
    case kCFDateTypeID: {
      double at = static_cast<const __CFDate*>(object)->time;
      // Checked before the casts below, as converting a double outside the range of int32_t is
      // undefined; NaN and infinities stop here too.
      if (!std::isfinite(at) || std::fabs(at) >= kCFPlistDateLimit) return nullptr;
      // Floor keeps the microseconds from going negative: -1.25 becomes second -2 and 750000
      // microseconds.
      double whole = std::floor(at);
      int32_t usec = static_cast<int32_t>(std::lround((at - whole) * 1e6));
      int32_t sec = static_cast<int32_t>(whole);
      // Rounding can reach a full second: 5.9999999 gives 5 and 1000000, which is carried to 6 and
      // 0. The limit above leaves room for the extra second.
      if (usec >= 1000000) {
        ++sec;
        usec -= 1000000;
      }
      return plist_new_date(sec, usec);
    }
    case kCFDataTypeID: {
      auto* d = static_cast<const __CFData*>(object);
      return plist_new_data(reinterpret_cast<const char*>(d->Bytes()), d->Size());
    }
    case kCFArrayTypeID: {
      // The array takes over each appended item, so releasing or freeing the root covers the whole
      // tree.
      InterPlist array(plist_new_array());
      for (CFTypeRef value : static_cast<const __CFArray*>(object)->values) {
        plist_t item = InterToPlist(value, depth + 1, leaveOut);
        if (item)
          plist_array_append_item(array.get(), item);
        else if (!leaveOut)
          return nullptr;
      }
      return array.release();
    }
    case kCFDictionaryTypeID: {
      InterPlist dict(plist_new_dict());
      for (auto& entry : static_cast<const __CFDictionary*>(object)->entries) {
        auto* key = CFCast<__CFString>(entry.first, kCFStringTypeID);
        // An entry whose key is not a string is treated like a value that cannot be converted:
        // left out, or failing the whole.
        plist_t item = key ? InterToPlist(entry.second, depth + 1, leaveOut) : nullptr;
        if (item)
          plist_dict_set_item(dict.get(), std::string(key->Text()).c_str(), item);
        else if (!leaveOut)
          return nullptr;
      }
      return dict.release();
    }
    default:
      return nullptr;
  }
}

bool InterIsUtf8(const char* text, size_t length) {
  return CFUtf16Length(reinterpret_cast<const unsigned char*>(text), length) >= 0;
}

// Builds objects straight from libplist's nodes: text and bytes are copied once, from the node into
// the object; a key repeated across dictionaries is one shared string.
class InterPlistReader {
 public:
  InterPlistReader() = default;
  InterPlistReader(const InterPlistReader&) = delete;
  InterPlistReader& operator=(const InterPlistReader&) = delete;
  ~InterPlistReader() {
    // Drops the reference the map held from creation; dictionaries that use the key hold their
    // own.
    for (auto& key : keys_) CFRelease(key.second);
  }

  // Gives a reference the caller owns. Null for a child means that its container goes on without
  // it; null for the outermost node means that the whole read failed.
  CFTypeRef Read(plist_t node, int depth) {
    if (!node || depth > kCFPlistMaxDepth) return nullptr;
    switch (plist_get_node_type(node)) {
      case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text) return new CFOwnedString(std::string());
        // Text ends at the first zero byte, even when the node reports a greater length.
        length = strnlen(text, length);
        if (!InterIsUtf8(text, length)) return nullptr;  // not UTF-8: left out
        return new CFOwnedString(std::string(text, length));
      }
      case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        auto* n = new __CFNumber(kCFNumberSInt64Type, false);
        n->integer = static_cast<long long>(v);
        return n;
      }
      case PLIST_REAL: {
        auto* n = new __CFNumber(kCFNumberFloat64Type, true);
        plist_get_real_val(node, &n->real);
        return n;
      }
      case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        // __CFBoolean objects are immortal, so the shared constant is handed out without a retain
        // and may be released like any other value.
        return v ? kCFBooleanTrue : kCFBooleanFalse;
      }
      case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Joins the two parts again: -2 and 750000 give -1.25.
        return new __CFDate(sec + usec / 1e6);
      }
      case PLIST_DATA: {
        uint64_t length = 0;
        auto* bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
        auto* d = new __CFData();
        if (bytes) d->Assign(bytes, static_cast<size_t>(length));
        return d;
      }
      case PLIST_ARRAY:
        return ReadArray(node, depth);
      case PLIST_DICT:
        return ReadDict(node, depth);
      default:
        return nullptr;
    }
  }

 private:
  CFTypeRef ReadArray(plist_t node, int depth) {
    auto* array = new __CFArray(true);
    array->values.reserve(plist_array_get_size(node));
    plist_array_iter it = nullptr;
    plist_array_new_iter(node, &it);
    for (;;) {
      plist_t item = nullptr;
      plist_array_next_item(node, it, &item);
      if (!item) break;
      // Read's reference moves into the array as it is; CFArrayAppendValue would retain once more,
      // and the value would never be freed.
      if (CFTypeRef value = Read(item, depth + 1)) array->values.push_back(value);
    }
    // libplist allocates the iterator and leaves it to the caller to free.
    free(it);
    return array;
  }

  CFTypeRef ReadDict(plist_t node, int depth) {
    auto* dict = new __CFDictionary(true, true);
    dict->entries.reserve(plist_dict_get_size(node));
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    for (;;) {
      char* text = nullptr;
      plist_t item = nullptr;
      plist_dict_next_item(node, it, &text, &item);
      // A null key marks the end of the dictionary. Otherwise the key text is a copy that must be
      // freed here.
      if (!text) break;
      CFTypeRef key = Key(text);
      free(text);
      // Tested before the value is read, so no object is built for a repeated key only to be
      // thrown away.
      if (!key || dict->Find(key) >= 0) continue;  // a repeated key keeps its first value
      // The key is retained because the map keeps its own reference, while the value's new
      // reference passes straight to the dictionary. A value that cannot be read adds no entry.
      if (CFTypeRef value = Read(item, depth + 1)) dict->Append(CFRetain(key), value);
    }
    free(it);
    return dict;
  }

  // The shared string of a key, or null when the key is not UTF-8.
  CFTypeRef Key(const char* text) {
    const std::string_view view(text);
    auto seen = keys_.find(view);
    // Borrowed from the map: a caller that stores the key must retain it.
    if (seen != keys_.end()) return seen->second;
    if (!InterIsUtf8(text, view.size())) return nullptr;
    auto* key = new CFOwnedString(std::string(view));
    // The map's view must be of the new string's own text, not of `text`, which ReadDict frees
    // right after this call.
    keys_.emplace(key->Text(), key);
    return key;
  }

  std::unordered_map<std::string_view, const __CFString*> keys_;  // views into the strings they map to
};

// Whether the XML nests elements deeper than kCFPlistXmlMaxNesting, or is cut inside a tag, comment or
// section; libplist's parser recurses once per level, so such text never reaches it. Close tags must match.
bool InterXmlTooDeep(const char* p, size_t n) {
  const char* const end = p + n;
  // Names of the elements open at this point, outermost first, as views into the input; its size
  // is the current nesting.
  std::vector<std::string_view> open;
  auto after = [&](const char* from, std::string_view mark) -> const char* {
    const std::string_view rest(from, static_cast<size_t>(end - from));
    const size_t at = rest.find(mark);
    return at == std::string_view::npos ? nullptr : from + at + mark.size();
  };
  // A '>' inside a quoted attribute value does not end the tag, and a quote is closed only by the
  // same character that opened it.
  auto tagEnd = [&](const char* from) -> const char* {  // past the '>' outside quotes
    for (char quote = 0; from < end; ++from) {
      if (quote)
        quote = *from == quote ? 0 : quote;
      else if (*from == '"' || *from == '\'')
        quote = *from;
      else if (*from == '>')
        return from + 1;
    }
    return nullptr;
  };
  auto nameEnd = [&](const char* from) {
    while (from < end && !strchr(" \t\r\n/>", *from)) ++from;
    return from;
  };
  // Each branch moves `at` past the markup it recognised, so a '<' inside a comment or a CDATA
  // section is never counted as an element.
  for (const char* at = p; (at = static_cast<const char*>(memchr(at, '<', static_cast<size_t>(end - at))));) {
    const std::string_view rest(at, static_cast<size_t>(end - at));
    // The longer marks are tested before the plain "<!", which would match comments and CDATA
    // sections too and end them at their first '>'.
    if (rest.compare(0, 4, "<!--") == 0) {
      at = after(at + 4, "-->");
    } else if (rest.compare(0, 9, "<![CDATA[") == 0) {
      at = after(at + 9, "]]>");
    } else if (rest.compare(0, 2, "<?") == 0) {
      at = after(at + 2, "?>");
    } else if (rest.compare(0, 2, "<!") == 0) {
      at = tagEnd(at + 2);
    } else if (rest.compare(0, 2, "</") == 0) {
      const char* name = at + 2;
      const std::string_view closed(name, static_cast<size_t>(nameEnd(name) - name));
      // In "<a><b></a>" the close tag meets an open b and the text is refused. Popping regardless
      // would lower the count without the right element having been closed.
      if (open.empty() || open.back() != closed) return true;
      open.pop_back();
      at = tagEnd(name);
    } else {
      const char* name = at + 1;
      const std::string_view opened(name, static_cast<size_t>(nameEnd(name) - name));
      at = tagEnd(name);
      // at[-2] is the character before the '>', so "<true/>" opens nothing. It stays inside the
      // input, since at least the '<' comes before the '>'.
      if (at && at[-2] != '/') {
        // The limit is 256 + 3 = 259 open elements; the tag that would open the 260th is refused.
        if (open.size() == kCFPlistXmlMaxNesting) return true;
        open.push_back(opened);
      }
    }
    // Null from a helper means that the input ended before the markup did.
    if (!at) return true;
  }
  // Elements still open at the end are no reason to refuse here; whether such text is well formed
  // is left to libplist.
  return false;
}

void InterSetError(CFStringRef* error, const char* text) {
  // The caller owns the new string and releases it.
  if (error) *error = new CFOwnedString(text);
}

}  // namespace

// Strict conversion: one value that libplist cannot hold makes the whole result null.
plist_t CFPlistFromObject(CFTypeRef object) { return InterToPlist(object, 0, false); }

plist_t CFPlistParse(const char* bytes, size_t length) {
  // libplist takes a 32-bit length, so a longer input is refused rather than cut by the cast
  // below.
  if (!bytes || length == 0 || length > std::numeric_limits<uint32_t>::max()) return nullptr;
  if (length >= 8 && memcmp(bytes, "bplist00", 8) == 0) {
    // Our reader, which bounds what shared containers unfold to; libplist would copy each reference.
    __CFData list;
    // Nothing is copied: data objects in the result may point into the caller's bytes. They are
    // converted to nodes and released before this call returns, so none outlives the loan.
    list.Lend(reinterpret_cast<const uint8_t*>(bytes), length);
    CFTypeRef object = CFBinaryPlistRead(list);
    plist_t root = object ? InterToPlist(object, 0, true) : nullptr;
    if (object) CFRelease(object);
    return root;
  }
  if (InterXmlTooDeep(bytes, length)) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes, static_cast<uint32_t>(length), &root);
  return root;
}

// The temporary reader lives until Read has returned; keys in the result survive it through the
// references of their dictionaries.
CFTypeRef CFObjectFromPlist(plist_t node) { return InterPlistReader().Read(node, 0); }

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef data, CFOptionFlags, CFStringRef* error) {
  if (error) *error = nullptr;
  auto* d = CFCast<__CFData>(data, kCFDataTypeID);
  if (!d || d->Size() == 0 || d->Size() > std::numeric_limits<uint32_t>::max()) {
    InterSetError(error, "no property-list data");
    return nullptr;
  }
  CFTypeRef result = nullptr;
  // A binary list becomes objects directly, with no nodes in between, so the limits of libplist's
  // values do not apply to it.
  if (d->Size() >= 8 && memcmp(d->Bytes(), "bplist00", 8) == 0) {
    result = CFBinaryPlistRead(*d);
  } else {
    InterPlist hold(CFPlistParse(reinterpret_cast<const char*>(d->Bytes()), d->Size()));
    // A failed parse leaves `hold` empty, and Read turns a null node into null, so both failures
    // end in the one error below.
    result = InterPlistReader().Read(hold.get(), 0);
  }
  if (!result) InterSetError(error, "malformed property list");
  return result;
}

CFWriteStreamRef CFWriteStreamCreateWithAllocatedBuffers(CFAllocatorRef, CFAllocatorRef) {
  return new __CFWriteStream();
}

Boolean CFWriteStreamOpen(CFWriteStreamRef stream) {
  auto* s = CFCast<__CFWriteStream>(stream, kCFWriteStreamTypeID);
  if (!s) return false;
  // Opening does not clear what was written: a stream that is closed and opened again goes on
  // after its earlier bytes.
  s->open = true;
  return true;
}

void CFWriteStreamClose(CFWriteStreamRef stream) {
  if (auto* s = CFCast<__CFWriteStream>(stream, kCFWriteStreamTypeID)) s->open = false;
}

CFTypeRef CFWriteStreamCopyProperty(CFWriteStreamRef stream, CFStringRef property) {
  auto* s = CFCast<__CFWriteStream>(stream, kCFWriteStreamTypeID);
  if (!s || !CFEqual(property, kCFStreamPropertyDataWritten)) return nullptr;
  // A copy of the bytes so far, which the caller owns; later writes do not change it. The stream
  // may be open or closed.
  return CFDataCreate(nullptr, s->written.data(), static_cast<CFIndex>(s->written.size()));
}

CFIndex CFPropertyListWriteToStream(CFPropertyListRef list, CFWriteStreamRef stream, CFPropertyListFormat format,
                                    CFStringRef* error) {
  if (error) *error = nullptr;
  auto* s = CFCast<__CFWriteStream>(stream, kCFWriteStreamTypeID);
  if (!s || !s->open || (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0)) {
    InterSetError(error, "stream not open or format not supported");
    return 0;
  }
  if (format == kCFPropertyListBinaryFormat_v1_0) {
    // Several lists may go to one stream, so the size before is subtracted to report just the
    // bytes of this one.
    const size_t before = s->written.size();
    if (!CFBinaryPlistWrite(list, &s->written)) {
      InterSetError(error, "value is not a property list");
      return 0;
    }
    return static_cast<CFIndex>(s->written.size() - before);
  }
  // Strict here as well: a list with an unsupported value is refused before a byte reaches the
  // stream.
  InterPlist root(InterToPlist(list, 0, false));
  if (!root) {
    InterSetError(error, "value is not a property list");
    return 0;
  }
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &bytes, &length);
  // The text is copied into the stream first, because the buffer belongs to libplist and is given
  // back on the next line.
  if (bytes) s->written.insert(s->written.end(), bytes, bytes + length);
  plist_to_xml_free(bytes);
  return bytes ? static_cast<CFIndex>(length) : 0;
}
