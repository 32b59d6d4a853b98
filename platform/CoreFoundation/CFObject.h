// Layout of the reference-counted objects behind the CoreFoundation references.
#pragma once

#include "CoreFoundation/CFChildren.h"
#include "CoreFoundation/CoreFoundation.h"

#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <mutex>
#include <condition_variable>
#include <string>
#include <string_view>
#include <vector>

enum CFTypeIDs : CFTypeID {
  kCFStringTypeID = 7,
  kCFDictionaryTypeID = 18,
  kCFArrayTypeID = 19,
  kCFDataTypeID = 20,
  kCFBooleanTypeID = 21,
  kCFNumberTypeID = 22,
  kCFWriteStreamTypeID = 38,
  kCFDateTypeID = 42,
  kCFRunLoopTypeID = 43,
  kCFRunLoopSourceTypeID = 46,
};

class CFArena;

struct CFObject {
  explicit CFObject(CFTypeID type) : typeId(static_cast<uint32_t>(type)) {}
  virtual ~CFObject() = default;
  CFObject(const CFObject&) = delete;
  CFObject& operator=(const CFObject&) = delete;

  std::atomic<long> refCount{1};
  CFArena* arena = nullptr;  // the arena that holds the object's memory, or null for one of its own
  // Last, so that small members of a kind (its flags) take the padding after them.
  const uint32_t typeId;  // a CFTypeID; four bytes keep the header of the many small objects small
  bool immortal = false;  // constants: retain and release do nothing
};

// The text is bytes kept by someone else for the string's life (a binary read's list, which the arena of the
// read keeps), or the string's own (CFOwnedString).
struct __CFString : CFObject {
  // `units`: the text's UTF-16 length when the maker counted it, else -1.
  __CFString(const char* inPlace, size_t bytes, long units)
      : CFObject(kCFStringTypeID), utf16Units(units), text_(inPlace, bytes) {}
  std::string_view Text() const { return text_; }  // UTF-8
  const long utf16Units;

 protected:
  std::string_view text_;
};

struct CFOwnedString : __CFString {
  explicit CFOwnedString(std::string value, long units = -1) : __CFString(nullptr, 0, units), own_(std::move(value)) {
    text_ = own_;
  }

 private:
  std::string own_;
};

struct __CFNumber : CFObject {
  __CFNumber(CFNumberType type, bool real) : CFObject(kCFNumberTypeID), isReal(real), numberType(type) {}
  bool isReal;
  CFNumberType numberType;
  long long integer = 0;
  double real = 0;
};

struct __CFBoolean : CFObject {
  explicit __CFBoolean(bool v) : CFObject(kCFBooleanTypeID), value(v) { immortal = true; }
  bool value;
};

struct __CFDate : CFObject {
  explicit __CFDate(double at) : CFObject(kCFDateTypeID), time(at) {}
  double time;
};

// The store of a data object may be shared with the parts of it a binary property-list read took in place; a
// change copies a shared store first, so no object sees another's change. In place of a store, the bytes may be
// lent by the maker (CFDataCreateWithBytesNoCopy), and with them to the parts.
struct __CFData : CFObject {
  __CFData() : CFObject(kCFDataTypeID) {}
  // `length` bytes of `whole` from `offset`, sharing its store or its lent bytes.
  __CFData(const __CFData& whole, size_t offset, size_t length);
  // Null when the object has never held bytes.
  const uint8_t* Bytes() const { return lent_ ? lent_ + offset_ : store_ ? store_->data() + offset_ : nullptr; }
  size_t Size() const { return size_; }
  void Assign(const uint8_t* bytes, size_t length);
  // Holds the caller's bytes, which must outlive this object and its parts.
  void Lend(const uint8_t* bytes, size_t length);
  void Append(const uint8_t* bytes, size_t length);
  void Reserve(size_t capacity);

 private:
  // The store, made this object's own and whole.
  std::vector<uint8_t>& Own();

  std::shared_ptr<std::vector<uint8_t>> store_;
  const uint8_t* lent_ = nullptr;  // the caller's bytes, when they stand in for the store
  size_t offset_ = 0;
  size_t size_ = 0;
};

// A container a binary read made keeps its children in the read's arena (`in`).
struct __CFArray : CFObject {
  explicit __CFArray(bool retains, CFArena* in = nullptr)
      : CFObject(kCFArrayTypeID), retainsValues(retains), values(CFChildren<CFTypeRef>(in)) {}
  ~__CFArray() override;
  bool retainsValues;
  std::vector<CFTypeRef, CFChildren<CFTypeRef>> values;
};

struct __CFDictionary : CFObject {
  __CFDictionary(bool keys, bool values, CFArena* in = nullptr)
      : CFObject(kCFDictionaryTypeID), retainsKeys(keys), retainsValues(values), entries(Entries::allocator_type(in)) {}
  ~__CFDictionary() override;
  // Index of the key in `entries`, or -1.
  long Find(CFTypeRef key) const;
  // Adds an entry whose key is not in the dictionary; the references are taken over, not retained.
  void Append(CFTypeRef key, CFTypeRef value);
  bool retainsKeys;
  bool retainsValues;
  using Entries = std::vector<std::pair<CFTypeRef, CFTypeRef>, CFChildren<std::pair<CFTypeRef, CFTypeRef>>>;
  Entries entries;  // in order of addition
  // Index of each string key, kept once the dictionary has more than kIndexFrom entries (smaller ones
  // are searched in order); it views the texts of the keys, which stay as long as their entries.
  static constexpr size_t kIndexFrom = 16;
  std::unique_ptr<std::unordered_map<std::string_view, size_t>> stringKeys;
};

struct __CFWriteStream : CFObject {
  __CFWriteStream() : CFObject(kCFWriteStreamTypeID) {}
  bool open = false;
  std::vector<uint8_t> written;
};

struct __CFRunLoopSource;

struct __CFRunLoop : CFObject {
  __CFRunLoop() : CFObject(kCFRunLoopTypeID) {}
  ~__CFRunLoop() override;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> work;
  std::vector<__CFRunLoopSource*> sources;  // retained
  bool stopped = false;
};

struct __CFRunLoopSource : CFObject {
  explicit __CFRunLoopSource(const CFRunLoopSourceContext& c) : CFObject(kCFRunLoopSourceTypeID), context(c) {}
  const CFRunLoopSourceContext context;
  std::atomic<bool> signalled{false};
  std::atomic<bool> valid{true};
  std::mutex lock;
  std::vector<__CFRunLoop*> loops;  // loops that hold it (they retain the source, not the other way)
};

// Number of UTF-16 units of the text, or -1 when the bytes are not valid UTF-8.
long CFUtf16Length(const unsigned char* p, size_t n);

// The object behind a reference, or null when the reference is null or of another type.
template <typename T>
T* CFCast(CFTypeRef cf, CFTypeID type) {
  auto* object = static_cast<const CFObject*>(cf);
  return object && object->typeId == type ? static_cast<T*>(const_cast<CFObject*>(object)) : nullptr;
}
