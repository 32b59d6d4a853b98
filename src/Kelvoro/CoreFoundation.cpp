// Property-list conversion through the platform entry-point table.
#include "Kelvoro/CoreFoundation.h"

#include "BinaryFileStream.h"
#include "Kelvoro/MobileExportFun.h"
#include "filesystem/bounded_read.h"

#include <boost/make_shared.hpp>

#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

namespace {

// Room offered to CFStringGetCString for a dictionary key (249 bytes of UTF-8 and the zero).
constexpr CFIndex kDictKeyRoom = 250;
constexpr size_t kDictKeyBuffer = 260;

CMobileExportFun* Table() { return CMobileExportFun::get_instance(); }

// Releases a CoreFoundation reference through the table.
struct InterRelease {
  void operator()(const void* object) const {
    if (object)
      Table()->CFRelease(object);
  }
};
using InterHold = std::unique_ptr<const void, InterRelease>;

// The type ids of the kinds a property list holds, asked of the table once.
struct InterTypeIds {
  CFTypeID string, number, boolean, date, data, array, dictionary;
};

const InterTypeIds& TypeIds() {
  static const InterTypeIds ids = [] {
    CMobileExportFun* mf = Table();
    return InterTypeIds{mf->CFStringGetTypeID(),    mf->CFNumberGetTypeID(), mf->CFBooleanGetTypeID(),
                        mf->CFDateGetTypeID(),      mf->CFDataGetTypeID(),   mf->CFArrayGetTypeID(),
                        mf->CFDictionaryGetTypeID()};
  }();
  return ids;
}

// Room for the UTF-8 text of most strings on the stack; longer ones use a buffer the thread keeps.
constexpr size_t kStackTextRoom = 256;

// Gives `out` its value in place, without a temporary variant to copy.
template <typename T>
void InterSet(CVariant* out, int type, T&& value) {
  out->m_value = std::forward<T>(value);
  out->m_vType = type;
}

using InterText = boost::shared_ptr<std::string>;

// Texts of the strings held more than once, for the conversion under way on this thread: such a string converts
// to one text that its values share, as copies of a value do.
thread_local std::unordered_map<CFStringRef, InterText>* tSharedTexts = nullptr;

// Starts the shared texts for the outermost conversion of the thread; nested ones use its texts.
class InterSharedTextsScope {
 public:
  InterSharedTextsScope() {
    if (!tSharedTexts)
      tSharedTexts = &texts_;
  }
  ~InterSharedTextsScope() {
    if (tSharedTexts == &texts_)
      tSharedTexts = nullptr;
  }
  InterSharedTextsScope(const InterSharedTextsScope&) = delete;
  InterSharedTextsScope& operator=(const InterSharedTextsScope&) = delete;

 private:
  std::unordered_map<CFStringRef, InterText> texts_;
};

// The UTF-8 text of the string, or null.
InterText InterNewText(CMobileExportFun* mf, CFStringRef str) {
  // UTF-8 takes at most three bytes for each UTF-16 unit.
  const size_t room = static_cast<size_t>(3 * mf->CFStringGetLength(str) + 3);
  char small[kStackTextRoom];
  char* text = small;
  if (room > sizeof small) {
    thread_local std::vector<char> large;
    if (large.size() < room)
      large.resize(room);
    text = large.data();
  }
  if (!mf->CFStringGetCString(str, text, static_cast<CFIndex>(room), kCFStringEncodingUTF8))
    return nullptr;
  return boost::make_shared<std::string>(text, strlen(text));
}

// The text of the string, shared with earlier values of the same string when it is held more than once.
InterText InterTextOf(CMobileExportFun* mf, CFStringRef str) {
  if (!tSharedTexts || mf->CFGetRetainCount(str) < 2)
    return InterNewText(mf, str);
  InterText& shared = (*tSharedTexts)[str];
  if (!shared)
    shared = InterNewText(mf, str);
  return shared;
}

// ManagedTypeFromCFType within a conversion whose shared texts are set.
void InterConvert(CFTypeRef object, CVariant* out) {
  out->Clear();
  if (!object)
    return;
  CMobileExportFun* mf = Table();
  const InterTypeIds& ids = TypeIds();
  CFTypeID type = mf->CFGetTypeID(object);
  if (type == ids.string) {
    if (InterText text = InterTextOf(mf, static_cast<CFStringRef>(object)))
      InterSet(out, VariantType_String, std::move(text));
  } else if (type == ids.number) {
    auto number = static_cast<CFNumberRef>(object);
    CFNumberType numberType = mf->CFNumberGetType(number);
    if (numberType == kCFNumberSInt32Type || numberType == kCFNumberIntType) {
      int v = 0;
      if (mf->CFNumberGetValue(number, kCFNumberIntType, &v))
        InterSet(out, VariantType_Int32, v);
    } else if (numberType == kCFNumberSInt64Type) {
      long long v = 0;
      if (mf->CFNumberGetValue(number, kCFNumberSInt64Type, &v))
        InterSet(out, VariantType_Int64, v);
    } else if (numberType == kCFNumberFloat64Type) {
      double v = 0;
      if (mf->CFNumberGetValue(number, kCFNumberFloat64Type, &v))
        InterSet(out, VariantType_Double, v);
    }
  } else if (type == ids.boolean) {
    unsigned char v = mf->CFBooleanGetValue(static_cast<CFBooleanRef>(object)) ? 1 : 0;
    InterSet(out, VariantType_UInt8, v);
  } else if (type == ids.date) {
    InterSet(out, VariantType_Date, mf->CFDateGetAbsoluteTime(static_cast<CFDateRef>(object)));
  } else if (type == ids.data) {
    auto data = static_cast<CFDataRef>(object);
    CFIndex length = mf->CFDataGetLength(data);
    const uint8_t* bytes = mf->CFDataGetBytePtr(data);
    // Empty data has no byte pointer but stays an (empty) buffer.
    if ((bytes || length == 0) && length <= INT_MAX)
      out->SetBuffer(bytes, static_cast<int>(length));
  } else if (type == ids.array) {
    CCoreFoundation::ParseArray(static_cast<CFArrayRef>(object), out);
  } else if (type == ids.dictionary) {
    CCoreFoundation::ParseDict(static_cast<CFDictionaryRef>(object), out);
  }
}

}  // namespace

void CCoreFoundation::ManagedTypeFromCFType(CFTypeRef object, CVariant* out) {
  InterSharedTextsScope scope;
  InterConvert(object, out);
}

void CCoreFoundation::ParseArray(CFArrayRef array, CVariant* out) {
  InterSharedTextsScope scope;
  CMobileExportFun* mf = Table();
  InterSet(out, VariantType_Array, std::vector<CVariant>());
  CFIndex count = mf->CFArrayGetCount(array);
  // Elements are converted in place: a copy would copy each nested container again.
  auto& items = *out->GetP<std::vector<CVariant>>();
  items.reserve(static_cast<size_t>(count));
  for (CFIndex i = 0; i < count; ++i) {
    const void* element = mf->CFArrayGetValueAtIndex(array, i);
    if (!element)
      continue;
    items.emplace_back();
    InterConvert(element, &items.back());
    if (items.back().m_vType == VariantType_Empty)
      items.pop_back();  // elements that convert to nothing
  }
}

void CCoreFoundation::ParseDict(CFDictionaryRef dict, CVariant* out) {
  InterSharedTextsScope scope;
  InterSet(out, VariantType_Dict, std::map<std::string, CVariant>());
  Table()->CFDictionaryApplyFunction(dict, &CCoreFoundation::parseDictCallback, out);
}

void CCoreFoundation::parseDictCallback(const void* key, const void* value, void* context) {
  CMobileExportFun* mf = Table();
  char buffer[kDictKeyBuffer];  // the text call ends what it writes with a zero
  // A key that is no string or does not fit the room is left out with its value.
  if (mf->CFGetTypeID(key) != TypeIds().string ||
      !mf->CFStringGetCString(static_cast<CFStringRef>(key), buffer, kDictKeyRoom, kCFStringEncodingUTF8))
    return;
  auto& dict = *static_cast<CVariant*>(context)->GetP<std::map<std::string, CVariant>>();
  auto placed = dict.emplace(std::string(buffer), CVariant());
  if (!placed.second)
    return;  // a repeated key keeps its first value
  InterConvert(value, &placed.first->second);
  if (placed.first->second.m_vType == VariantType_Empty)
    dict.erase(placed.first);
}

void CCoreFoundation::ManagedPropertyListFromXMLData(const std::string& path, CVariant* out) {
  std::vector<uint8_t> bytes;
  if (zu::filesystem::read_whole_file(path, kMaxPropertyListFile, bytes) && !bytes.empty())
    ManagedPropertyListFromXMLData(bytes.data(), static_cast<int>(bytes.size()), out);
}

void CCoreFoundation::ManagedPropertyListFromXMLData(const unsigned char* bytes, int length, CVariant* out) {
  if (!bytes || length <= 0)
    return;
  CMobileExportFun* mf = Table();
  // The bytes are read where they are: the list is converted and released before they go back to the caller.
  CFDataRef data = mf->CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, bytes, length, mf->kCFAllocatorNull);
  if (!data)
    return;
  InterHold holdData(data);
  CFStringRef error = nullptr;
  InterHold list(mf->CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, kCFPropertyListImmutable, &error));
  InterHold holdError(error);
  if (list)
    ManagedTypeFromCFType(list.get(), out);
}

CFStringRef CCoreFoundation::StringToCFString(const std::string& text) {
  CMobileExportFun* mf = Table();
  InterHold data(mf->CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const uint8_t*>(text.data()),
                                  static_cast<CFIndex>(text.size())));
  if (!data)
    return nullptr;
  return mf->CFStringCreateFromExternalRepresentation(kCFAllocatorDefault, static_cast<CFDataRef>(data.get()),
                                                      kCFStringEncodingUTF8);
}

CFTypeRef CCoreFoundation::CFTypeFromManagedType(CVariant& value) {
  CMobileExportFun* mf = Table();
  switch (value.m_vType) {
    case VariantType_String:
      return StringToCFString(value.Get());
    case VariantType_Int16: {
      short v = value.Get<short>();
      return mf->CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt16Type, &v);
    }
    case VariantType_Int32: {
      int v = value.Get<int>();
      return mf->CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &v);
    }
    case VariantType_Int64: {
      long long v = value.Get<long long>();
      return mf->CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &v);
    }
    case VariantType_Float: {
      float v = value.Get<float>();
      return mf->CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat32Type, &v);
    }
    case VariantType_Double: {
      double v = value.Get<double>();
      return mf->CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &v);
    }
    case VariantType_UInt8:  // a boolean read from a property list writes back as a boolean
      return value.Get<unsigned char>() ? mf->kCFBooleanTrue : mf->kCFBooleanFalse;
    case VariantType_Bool:
      return value.Get<bool>() ? mf->kCFBooleanTrue : mf->kCFBooleanFalse;
    case VariantType_Array:
      return CFArrayFromManagedArrayList(value.GetP<std::vector<CVariant>>());
    case VariantType_Dict:
      return CFDictionaryFromManagedDictionary(value.GetP<std::map<std::string, CVariant>>());
    case VariantType_Buffer: {
      auto* bytes = value.GetP<boost::shared_array<unsigned char>>();
      if (!bytes || value.m_nBufLen < 0)
        return nullptr;
      return mf->CFDataCreate(kCFAllocatorDefault, bytes->get(), value.m_nBufLen);
    }
    case VariantType_Date:
      return mf->CFDateCreate(kCFAllocatorDefault, value.Get<double>());
    default:
      return nullptr;
  }
}

CFArrayRef CCoreFoundation::CFArrayFromManagedArrayList(std::vector<CVariant>* array) {
  CMobileExportFun* mf = Table();
  CFMutableArrayRef result =
      mf->CFArrayCreateMutable(kCFAllocatorDefault, static_cast<CFIndex>(array->size()), mf->kCFTypeArrayCallBacks);
  for (CVariant& element : *array) {
    InterHold item(CFTypeFromManagedType(element));
    if (item)
      mf->CFArrayAppendValue(result, item.get());  // elements that convert to nothing are left out
  }
  return result;
}

CFDictionaryRef CCoreFoundation::CFDictionaryFromManagedDictionary(std::map<std::string, CVariant>* dict) {
  CMobileExportFun* mf = Table();
  CFMutableDictionaryRef result =
      mf->CFDictionaryCreateMutable(kCFAllocatorDefault, static_cast<CFIndex>(dict->size()),
                                    mf->kCFTypeDictionaryKeyCallBacks, mf->kCFTypeDictionaryValueCallBacks);
  for (auto& entry : *dict) {
    InterHold item(CFTypeFromManagedType(entry.second));
    if (!item)
      continue;  // values that convert to nothing are left out
    CFStringRef key = mf->__CFStringMakeConstantString(entry.first.c_str());
    if (key)
      mf->CFDictionaryAddValue(result, key, item.get());
  }
  return result;
}

void CCoreFoundation::CreatePlistBinaryData(CVariant& value, CVariant& out, bool xml) {
  CMobileExportFun* mf = Table();
  InterHold object(CFTypeFromManagedType(value));
  if (!object)
    return;
  CFWriteStreamRef stream = mf->CFWriteStreamCreateWithAllocatedBuffers(kCFAllocatorDefault, kCFAllocatorDefault);
  if (!stream)
    return;
  InterHold holdStream(stream);
  if (!mf->CFWriteStreamOpen(stream))
    return;
  CFStringRef error = nullptr;
  CFIndex written = mf->CFPropertyListWriteToStream(
      object.get(), stream, xml ? kCFPropertyListXMLFormat_v1_0 : kCFPropertyListBinaryFormat_v1_0, &error);
  InterHold holdError(error);
  if (written > 0) {
    InterHold data(mf->CFWriteStreamCopyProperty(stream, mf->kCFStreamPropertyDataWritten));
    auto bytes = static_cast<CFDataRef>(data.get());
    if (bytes && mf->CFDataGetLength(bytes) > 0 && mf->CFDataGetLength(bytes) <= INT_MAX)
      out.SetBuffer(mf->CFDataGetBytePtr(bytes), static_cast<int>(mf->CFDataGetLength(bytes)));
  }
  mf->CFWriteStreamClose(stream);
}

bool CCoreFoundation::CreateXML(CVariant& value, const std::string& path, bool xml) {
  CVariant bytes;
  CreatePlistBinaryData(value, bytes, xml);
  if (bytes.m_vType != VariantType_Buffer)
    return false;
  CXFile file;
  if (file.LoadFile(path, CXFile::Mode_Create) != 0)
    return false;
  const bool written =
      file.Write(bytes.Get<boost::shared_array<unsigned char>>().get(), bytes.m_nBufLen) == bytes.m_nBufLen;
  return file.Close() == 0 && written;
}
