// The listing key's ordering, the cut of times to whole seconds and the UUID texts of records.
#include "Kelvoro/DatabaseParse/PhotoDB/PhotoRecords.h"

#include <cmath>
#include <limits>

#include "GUIDHelp.h"

namespace {

constexpr int kUuidBytes = 16;

}  // namespace

// False leaves text untouched; a buffer of any length but 16 is refused before the conversion.
bool PhotoUuidText(const CVariant& uuid, std::string& text) {
  if (uuid.m_vType != VariantType_Buffer || uuid.m_nBufLen != kUuidBytes)
    return false;
  CVariant copy = uuid;
  text = CGUIDHelp::ConvertBinGUIDToString(copy);
  return true;
}

long long PhotoWholeSeconds(double t) {
  // NaN fails both limit tests below and would otherwise reach the cast.
  if (std::isnan(t))
    return 0;
  // Lies just under 2^63 (about 9.22e18), so whatever passes both tests fits the cast, which cuts
  // 5.9 to 5 and -5.9 to -5.
  constexpr double kLimit = 9.2e18;
  if (t >= kLimit)
    return std::numeric_limits<long long>::max();
  if (t <= -kLimit)
    return std::numeric_limits<long long>::min();
  return static_cast<long long>(t);
}

namespace {

long long InterWholeSeconds(const boost::shared_ptr<IOSPhotoItem>& item) {
  // A null item sorts as second 0.
  return PhotoWholeSeconds(item ? item->DateCreated : 0.0);
}

}  // namespace

bool PhotoStruct::operator<(const PhotoStruct& other) const {
  const long long a = InterWholeSeconds(Item);
  const long long b = InterWholeSeconds(other.Item);
  // Dates 5.2 and 5.9 tie at second 5, so AssetID decides.
  return a < b || (a == b && AssetID < other.AssetID);
}
