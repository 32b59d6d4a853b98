// Conversion between CoreFoundation property-list objects and CVariant, and property-list
// reading and writing (XML or binary) from and to bytes and files.
#pragma once

#include "CoreFoundation/CoreFoundation.h"
#include "Variant.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class CCoreFoundation {
 public:
  CCoreFoundation() = default;
  ~CCoreFoundation() = default;

  // Clears `out`, then converts; an object that does not convert leaves it empty.
  static void ManagedTypeFromCFType(CFTypeRef object, CVariant* out);
  static void ParseArray(CFArrayRef array, CVariant* out);
  static void ParseDict(CFDictionaryRef dict, CVariant* out);
  static void parseDictCallback(const void* key, const void* value, void* context);

  // Largest property-list file read; a larger one, or one that is no regular file, is not read at all.
  static constexpr size_t kMaxPropertyListFile = size_t(256) << 20;

  // Unreadable or unparsable input leaves `out` as it was.
  static void ManagedPropertyListFromXMLData(const std::string& path, CVariant* out);
  static void ManagedPropertyListFromXMLData(const unsigned char* bytes, int length, CVariant* out);

  // A new object the caller releases, or null when the value does not convert.
  static CFTypeRef CFTypeFromManagedType(CVariant& value);
  static CFArrayRef CFArrayFromManagedArrayList(std::vector<CVariant>* array);
  static CFDictionaryRef CFDictionaryFromManagedDictionary(std::map<std::string, CVariant>* dict);

  // `out` becomes a byte buffer holding the XML (xml true) or binary property list; unchanged on failure.
  static void CreatePlistBinaryData(CVariant& value, CVariant& out, bool xml);
  // Writes the serialised property list to the file; nothing is written when it does not convert. True when the
  // whole list was written.
  static bool CreateXML(CVariant& value, const std::string& path, bool xml);
  // Null when the text is not valid UTF-8.
  static CFStringRef StringToCFString(const std::string& text);
};
