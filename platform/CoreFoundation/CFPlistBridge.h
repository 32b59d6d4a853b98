// Conversion between CoreFoundation objects and libplist nodes.
#pragma once

#include "CoreFoundation/CoreFoundation.h"

#include <plist/plist.h>

// Deepest container nesting converted in either direction; deeper lists fail.
constexpr int kCFPlistMaxDepth = 256;
// Deepest XML element nesting handed to libplist: the <plist> element, the containers of the bound and a leaf.
constexpr size_t kCFPlistXmlMaxNesting = kCFPlistMaxDepth + 3;
// Dates go to libplist only within this many seconds of 2001-01-01 (what its date calls hold).
constexpr double kCFPlistDateLimit = 2147483647.0;

// A new node for the object, or null when it holds something a property list cannot carry.
plist_t CFPlistFromObject(CFTypeRef object);
// Parses an XML or binary property list into a new node, or null. XML nested deeper than the bound is
// refused before libplist sees it; a binary list is read by our reader (CFBinaryPlistRead) and converted,
// values libplist cannot hold (such as dates beyond its range) left out.
plist_t CFPlistParse(const char* bytes, size_t length);
// A new object (integers as kCFNumberSInt64Type), or null for nodes of no CoreFoundation kind.
CFTypeRef CFObjectFromPlist(plist_t node);
