// The listing key's ordering.
#include "Kelvoro/DatabaseParse/PhotoDB/PhotoRecords.h"

#include <cmath>
#include <limits>

namespace {

// The creation time cut to whole seconds toward zero; a time outside the 64-bit range (or not a number) is held
// at its end (or 0), so that phone data never makes the cut undefined.
long long InterWholeSeconds(const boost::shared_ptr<IOSPhotoItem>& item) {
  const double t = item ? item->DateCreated : 0.0;
  if (std::isnan(t))
    return 0;
  constexpr double kLimit = 9.2e18;
  if (t >= kLimit)
    return std::numeric_limits<long long>::max();
  if (t <= -kLimit)
    return std::numeric_limits<long long>::min();
  return static_cast<long long>(t);
}

}  // namespace

bool PhotoStruct::operator<(const PhotoStruct& other) const {
  const long long a = InterWholeSeconds(Item);
  const long long b = InterWholeSeconds(other.Item);
  return a < b || (a == b && AssetID < other.AssetID);
}
