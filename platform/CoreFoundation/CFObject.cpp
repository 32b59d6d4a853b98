// Reference counting, type ids and value equality of the CoreFoundation objects.
#include "CoreFoundation/CFObject.h"

#include "CoreFoundation/CFArena.h"

#include <climits>
#include <cmath>
#include <cstring>

// Counts references, tells kinds apart, compares values and manages the bytes of data objects. An
// object starts with one reference, and the CFRelease that drops the last one destroys it, on the
// heap or in its arena. A data object is a window, an offset and a size, over a shared store or
// lent bytes; Append and Reserve first call Own, which turns that window into a private vector.
// CFEqual recurses through containers and relies on the dictionary's Find.
CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? static_cast<const CFObject*>(cf)->typeId : 0; }

CFTypeRef CFRetain(CFTypeRef cf) {
  auto* object = const_cast<CFObject*>(static_cast<const CFObject*>(cf));
  if (object && !object->immortal) object->refCount.fetch_add(1, std::memory_order_relaxed);
  return cf;
}

void CFRelease(CFTypeRef cf) {
  auto* object = const_cast<CFObject*>(static_cast<const CFObject*>(cf));
  if (!object || object->immortal) return;
  // fetch_sub gives the count before the call, so 1 means this was the last reference. The acquire
  // and release order makes other threads' earlier writes visible to the destructor.
  if (object->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The arena pointer is read before the destructor ends the object's life; memory inside an arena
  // must not go to delete.
  if (CFArena* arena = object->arena) {
    object->~CFObject();
    arena->Drop();
  } else {
    delete object;
  }
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  auto* object = static_cast<const CFObject*>(cf);
  if (!object) return 0;
  return object->immortal ? LONG_MAX : object->refCount.load();
}

// Offsets add up: a part at 10 of a part at 4 starts at byte 14 of the store. The range must lie
// within `whole`; it is not checked here.
__CFData::__CFData(const __CFData& whole, size_t offset, size_t length)
    : CFObject(kCFDataTypeID),
      store_(whole.store_),
      lent_(whole.lent_),
      offset_(whole.offset_ + offset),
      size_(length) {}

void __CFData::Assign(const uint8_t* bytes, size_t length) {
  // The copy is complete before the old store is let go, so `bytes` may point into it.
  store_ = std::make_shared<std::vector<uint8_t>>(bytes, bytes + length);
  lent_ = nullptr;
  offset_ = 0;
  size_ = length;
}

void __CFData::Lend(const uint8_t* bytes, size_t length) {
  store_.reset();
  lent_ = bytes;
  offset_ = 0;
  size_ = length;
}

void __CFData::Append(const uint8_t* bytes, size_t length) {
  std::vector<uint8_t>& own = Own();
  own.insert(own.end(), bytes, bytes + length);
  size_ = own.size();
}

void __CFData::Reserve(size_t capacity) { Own().reserve(capacity); }

// A store is reused only when no other object shares it and the window covers it all. A part of 6
// bytes at offset 4 gets a new vector of those 6.
std::vector<uint8_t>& __CFData::Own() {
  if (lent_)
    store_ = std::make_shared<std::vector<uint8_t>>(Bytes(), Bytes() + size_);
  else if (!store_)
    store_ = std::make_shared<std::vector<uint8_t>>();
  else if (store_.use_count() > 1 || offset_ != 0 || size_ != store_->size())
    store_ = std::make_shared<std::vector<uint8_t>>(Bytes(), Bytes() + size_);
  // Reset only after the copies above, since Bytes() reads both the lent pointer and the offset.
  lent_ = nullptr;
  offset_ = 0;
  return *store_;
}

CFTypeID CFStringGetTypeID() { return kCFStringTypeID; }
CFTypeID CFNumberGetTypeID() { return kCFNumberTypeID; }
CFTypeID CFBooleanGetTypeID() { return kCFBooleanTypeID; }
CFTypeID CFDateGetTypeID() { return kCFDateTypeID; }
CFTypeID CFDataGetTypeID() { return kCFDataTypeID; }
CFTypeID CFArrayGetTypeID() { return kCFArrayTypeID; }
CFTypeID CFDictionaryGetTypeID() { return kCFDictionaryTypeID; }
CFTypeID CFRunLoopGetTypeID() { return kCFRunLoopTypeID; }
CFTypeID CFRunLoopSourceGetTypeID() { return kCFRunLoopSourceTypeID; }
CFTypeID CFWriteStreamGetTypeID() { return kCFWriteStreamTypeID; }

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return true;
  if (!a || !b || CFGetTypeID(a) != CFGetTypeID(b)) return false;
  switch (CFGetTypeID(a)) {
    case kCFStringTypeID:
      return static_cast<const __CFString*>(a)->Text() == static_cast<const __CFString*>(b)->Text();
    case kCFNumberTypeID: {
      auto* x = static_cast<const __CFNumber*>(a);
      auto* y = static_cast<const __CFNumber*>(b);
      // Integer 3 equals real 3.0, and two NaNs are equal. Two integers are compared as integers,
      // because large ones would lose digits as doubles.
      if (x->isReal || y->isReal) {
        double dx = x->isReal ? x->real : static_cast<double>(x->integer);
        double dy = y->isReal ? y->real : static_cast<double>(y->integer);
        return dx == dy || (std::isnan(dx) && std::isnan(dy));
      }
      return x->integer == y->integer;
    }
    case kCFBooleanTypeID:
      return static_cast<const __CFBoolean*>(a)->value == static_cast<const __CFBoolean*>(b)->value;
    case kCFDateTypeID:
      return static_cast<const __CFDate*>(a)->time == static_cast<const __CFDate*>(b)->time;
    case kCFDataTypeID: {
      auto* x = static_cast<const __CFData*>(a);
      auto* y = static_cast<const __CFData*>(b);
      // Empty data may have a null Bytes(), which memcmp must not be given.
      return x->Size() == y->Size() && (x->Size() == 0 || memcmp(x->Bytes(), y->Bytes(), x->Size()) == 0);
    }
    case kCFArrayTypeID: {
      auto& x = static_cast<const __CFArray*>(a)->values;
      auto& y = static_cast<const __CFArray*>(b)->values;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i)
        if (!CFEqual(x[i], y[i])) return false;
      return true;
    }
    case kCFDictionaryTypeID: {
      auto* x = static_cast<const __CFDictionary*>(a);
      auto* y = static_cast<const __CFDictionary*>(b);
      if (x->entries.size() != y->entries.size()) return false;
      // Order of addition does not matter: keys are unique, so equal sizes and every key of x
      // found in y are enough.
      for (auto& entry : x->entries) {
        long at = y->Find(entry.first);
        if (at < 0 || !CFEqual(entry.second, y->entries[at].second)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}
