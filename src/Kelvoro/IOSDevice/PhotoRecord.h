// The host's record of a photo-library entry, as the photo listing and the photo import answer it.
#pragma once

#include <boost/shared_ptr.hpp>

#include "Records/TavroMediaItems.h"

class CIOSFileSystem;
class IOSPhotoItem;

// ID, Path, ShowName, Width, Height, Orientation, Duration in milliseconds, Size (asked of the phone when the entry
// has none and askSize holds), CreateTime and ModifyTime in the phone's zone offset (seconds), and Exist from the
// file system.
boost::shared_ptr<Tavro_PhotoInfo> MakePhotoRecord(const IOSPhotoItem& entry, CIOSFileSystem& files, int zoneOffset,
                                                   bool askSize = true);
