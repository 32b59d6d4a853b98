// Arrays and dictionaries.
#include "CoreFoundation/CFObject.h"

// Builds and reads arrays and dictionaries, whose children are plain pointers kept in vectors.
// Whether a container counts references to its children is fixed at creation by which callbacks
// pointers are non-null; the structs behind them are not read here. Dictionary writes pass through
// InterPut, which asks Find for the key and then either replaces the value in place or hands fresh
// references to Append. Find and Append share the string index, so entries of a large dictionary
// must be added through Append to be found.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

__CFArray::~__CFArray() {
  if (retainsValues)
    for (CFTypeRef value : values) CFRelease(value);
}

// The index goes after this body, when its views may point at texts already gone; destroying it
// reads none of them.
__CFDictionary::~__CFDictionary() {
  for (auto& entry : entries) {
    if (retainsKeys) CFRelease(entry.first);
    if (retainsValues) CFRelease(entry.second);
  }
}

long __CFDictionary::Find(CFTypeRef key) const {
  auto* s = CFCast<__CFString>(key, kCFStringTypeID);
  // From 17 entries on, the index alone answers for a string key; other keys take the ordered
  // search at any size.
  if (s && entries.size() > kIndexFrom) {
    auto it = stringKeys->find(s->Text());
    return it == stringKeys->end() ? -1 : static_cast<long>(it->second);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!s) {
      if (CFEqual(entries[i].first, key)) return static_cast<long>(i);
    } else if (auto* k = CFCast<__CFString>(entries[i].first, kCFStringTypeID)) {
      if (k == s || k->Text() == s->Text()) return static_cast<long>(i);
    }
  }
  return -1;
}

void __CFDictionary::Append(CFTypeRef key, CFTypeRef value) {
  entries.emplace_back(key, value);
  // With 16 entries there is no index. The 17th starts the loop at 0 and indexes all that came
  // before it; the 18th starts at 17 and adds just itself.
  if (entries.size() <= kIndexFrom) return;
  if (!stringKeys) stringKeys.reset(new std::unordered_map<std::string_view, size_t>());
  // The index covers every string key from the moment the dictionary outgrows an ordered search.
  for (size_t i = entries.size() == kIndexFrom + 1 ? 0 : entries.size() - 1; i < entries.size(); ++i)
    if (auto* s = CFCast<__CFString>(entries[i].first, kCFStringTypeID)) stringKeys->emplace(s->Text(), i);
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callbacks) {
  auto* a = new __CFArray(callbacks != nullptr);
  if (capacity > 0) a->values.reserve(static_cast<size_t>(capacity));
  return a;
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
  auto* a = CFCast<__CFArray>(array, kCFArrayTypeID);
  if (!a) return;
  // Without retaining, any pointer is stored as it is, null included.
  if (a->retainsValues) {
    if (!value) return;  // a retaining array holds objects only
    CFRetain(value);
  }
  a->values.push_back(value);
}

CFIndex CFArrayGetCount(CFArrayRef array) {
  auto* a = CFCast<__CFArray>(array, kCFArrayTypeID);
  return a ? static_cast<CFIndex>(a->values.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
  auto* a = CFCast<__CFArray>(array, kCFArrayTypeID);
  if (!a || index < 0 || static_cast<size_t>(index) >= a->values.size()) return nullptr;
  // The reference is borrowed: the array still owns it, and a caller that keeps it must retain it.
  return a->values[static_cast<size_t>(index)];
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallbacks,
                                                 const CFDictionaryValueCallBacks* valueCallbacks) {
  auto* d = new __CFDictionary(keyCallbacks != nullptr, valueCallbacks != nullptr);
  if (capacity > 0) d->entries.reserve(static_cast<size_t>(capacity));
  return d;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values, CFIndex count,
                                   const CFDictionaryKeyCallBacks* keyCallbacks,
                                   const CFDictionaryValueCallBacks* valueCallbacks) {
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(alloc, count, keyCallbacks, valueCallbacks);
  // A key repeated in `keys` ends with its last value, at the position of its first.
  for (CFIndex i = 0; keys && values && i < count; ++i) CFDictionarySetValue(d, keys[i], values[i]);
  return d;
}

namespace {

void InterPut(CFMutableDictionaryRef dict, const void* key, const void* value, bool replace) {
  auto* d = CFCast<__CFDictionary>(dict, kCFDictionaryTypeID);
  if (!d || !key || (d->retainsValues && !value)) return;
  long at = d->Find(key);
  if (at >= 0) {
    if (!replace) return;
    auto& slot = d->entries[static_cast<size_t>(at)].second;
    if (d->retainsValues) {
      // Retain comes before release: if the slot already holds this very value with one reference
      // left, releasing first would destroy it.
      CFRetain(value);
      CFRelease(slot);
    }
    // The entry keeps its old key object; the equal key passed in is not retained.
    slot = value;
    return;
  }
  // Append takes references over without retaining, so both are taken here.
  if (d->retainsKeys) CFRetain(key);
  if (d->retainsValues) CFRetain(value);
  d->Append(key, value);
}

}  // namespace

void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
  InterPut(dict, key, value, false);
}

void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
  InterPut(dict, key, value, true);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
  auto* d = CFCast<__CFDictionary>(dict, kCFDictionaryTypeID);
  return d ? static_cast<CFIndex>(d->entries.size()) : 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key) {
  auto* d = CFCast<__CFDictionary>(dict, kCFDictionaryTypeID);
  if (!d || !key) return nullptr;
  long at = d->Find(key);
  return at < 0 ? nullptr : d->entries[static_cast<size_t>(at)].second;
}

void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier, void* context) {
  auto* d = CFCast<__CFDictionary>(dict, kCFDictionaryTypeID);
  if (!d || !applier) return;
  // The applier must not add entries to this dictionary: growth could move the vector under the
  // loop.
  for (auto& entry : d->entries) applier(entry.first, entry.second, context);
}
