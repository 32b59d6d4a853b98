// Marketing names and screen resolutions by ProductType.
#include "Kelvoro/MobileExportFun.h"

namespace {

// Loads two lookup maps of the export object from one constant table, so that a ProductType such
// as iPhone8,4 leads to a marketing name and to a screen resolution. A row carries both values,
// which keeps the two maps on the same set of keys. InterFillDeviceTables walks the table once per
// map; a ProductType without a row gets no entry from here.
struct InterModelRow {
  const char* productType;
  const char* name;
  // Text, not numbers: the iPad rows put the larger side first (2048x1536), the iPhone and iPod
  // rows the smaller one (640x1136).
  const char* resolution;
};

// Names repeat (iPhone9,1 and iPhone9,3 are both iPhone 7) but a ProductType must not: of two rows
// with the same one, the later would win in both maps.
const InterModelRow kModels[] = {
    {"iPad2,1", "iPad 2", "1024x768"},
    {"iPad2,2", "iPad 2", "1024x768"},
    {"iPad2,3", "iPad 2", "1024x768"},
    {"iPad2,4", "iPad 2", "1024x768"},
    {"iPad3,1", "iPad 3", "2048x1536"},
    {"iPad3,2", "iPad 3", "2048x1536"},
    {"iPad3,3", "iPad 3", "2048x1536"},
    {"iPad3,4", "iPad 4", "2048x1536"},
    {"iPad3,5", "iPad 4", "2048x1536"},
    {"iPad3,6", "iPad 4", "2048x1536"},
    {"iPad2,5", "iPad mini", "1024x768"},
    {"iPad2,6", "iPad mini", "1024x768"},
    {"iPad2,7", "iPad mini", "1024x768"},
    {"iPad4,4", "iPad mini 2", "2048x1536"},
    {"iPad4,5", "iPad mini 2", "2048x1536"},
    {"iPad4,6", "iPad mini 2", "2048x1536"},
    {"iPad4,7", "iPad mini 3", "2048x1536"},
    {"iPad4,8", "iPad mini 3", "2048x1536"},
    {"iPad4,9", "iPad mini 3", "2048x1536"},
    {"iPad4,1", "iPad Air", "2048x1536"},
    {"iPad4,2", "iPad Air", "2048x1536"},
    {"iPad4,3", "iPad Air", "2048x1536"},
    {"iPad5,3", "iPad Air 2", "2048x1536"},
    {"iPad5,4", "iPad Air 2", "2048x1536"},
    {"iPhone3,1", "iPhone 4", "640x960"},
    {"iPhone3,2", "iPhone 4", "640x960"},
    {"iPhone3,3", "iPhone 4", "640x960"},
    {"iPhone4,1", "iPhone 4S", "640x960"},
    {"iPhone5,1", "iPhone 5", "640x1136"},
    {"iPhone5,2", "iPhone 5", "640x1136"},
    {"iPhone5,3", "iPhone 5C", "640x1136"},
    {"iPhone5,4", "iPhone 5C", "640x1136"},
    {"iPhone6,1", "iPhone 5S", "640x1136"},
    {"iPhone6,2", "iPhone 5S", "640x1136"},
    {"iPhone7,2", "iPhone 6", "750x1334"},
    {"iPhone7,1", "iPhone 6 Plus", "1080x1920"},
    {"iPhone8,1", "iPhone 6S", "750x1334"},
    {"iPhone8,2", "iPhone 6S Plus", "1080x1920"},
    {"iPhone8,4", "iPhone SE", "640x1136"},
    {"iPhone9,1", "iPhone 7", "750x1334"},
    {"iPhone9,2", "iPhone 7 Plus", "1080x1920"},
    {"iPhone9,3", "iPhone 7", "750x1334"},
    {"iPhone9,4", "iPhone 7 Plus", "1080x1920"},
    {"iPhone10,1", "iPhone 8", "750x1334"},
    {"iPhone10,4", "iPhone 8", "750x1334"},
    {"iPhone10,2", "iPhone 8 Plus", "1080x1920"},
    {"iPhone10,5", "iPhone 8 Plus", "1080x1920"},
    {"iPhone10,3", "iPhone X", "1125x2436"},
    {"iPhone10,6", "iPhone X", "1125x2436"},
    {"iPod4,1", "iPod 4", "640x960"},
    {"iPod5,1", "iPod 5", "640x1136"},
};

}  // namespace

// Assigning through operator[] adds a missing key and overwrites an existing one, so a second call
// ends with the same entries. Keys that are not in the table are left alone, not cleared.
void CMobileExportFun::InterFillDeviceTables() {
  for (const InterModelRow& row : kModels)
    m_mapDeviceName[row.productType] = row.name;
  for (const InterModelRow& row : kModels)
    m_mapResolution[row.productType] = row.resolution;
}
