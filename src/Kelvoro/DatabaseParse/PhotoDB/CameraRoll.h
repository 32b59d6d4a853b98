// The virtual album ids of the camera roll and of all photos, and whether an album lists the camera roll.
#pragma once

#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"

namespace camera_roll {

constexpr int kCameraRollId = 10000;
constexpr int kAllPhotosId = 10003;

// Any album of kind 1504 in the library, or the album itself of kind 1000.
inline bool ListsCameraRoll(const ISqlitePhotoDB& library, int album) {
  for (const auto& entry : library.Albums) {
    if (entry.second->Kind == 1504 || (entry.second->Kind == 1000 && entry.first == album))
      return true;
  }
  return false;
}

}  // namespace camera_roll
