// The image core: scaling, cropping and converting picture files, and saving a picture held in memory.
// Every function reads its source whole before it writes, so source and destination may be one path; the
// destination is written through a file beside it renamed into place, so a false answer leaves it as it was.
// A path's format is the one its extension names (CxImage::GetTypeIdFromName); a source that is not in it is
// read in the format its content shows. Stateless: any thread may call any function at any time.
#pragma once

#include <string>

#include "TavroExport.h"

// Scales by the factors (each side truncated toward zero) with resample mode 0; false when a side comes to 0.
TAVRO_KELVORO_EXPORT bool ImageCore_ZoomPic(const std::string& source, const std::string& destination, float xFactor,
                                            float yFactor);
// Scales to width x height with the resample mode (0 bilinear with area averaging when shrinking, 1 nearest
// pixel, 2 bicubic spline).
TAVRO_KELVORO_EXPORT bool ImageCore_ZoomPic(const std::string& source, const std::string& destination, int width,
                                            int height, int mode);
// Cuts the width x height rectangle whose top-left corner is (x, y), clamped to the picture.
TAVRO_KELVORO_EXPORT bool ImageCore_CropPic(const std::string& source, const std::string& destination, int x, int y,
                                            int width, int height);
// Cuts the rectangle between the edges (right and bottom exclusive, each pair in either order), clamped.
TAVRO_KELVORO_EXPORT bool ImageCore_CropPic2(const std::string& source, const std::string& destination, int left,
                                             int top, int right, int bottom);
// Writes the picture in the destination's format; a picture already in that format is copied byte for byte.
TAVRO_KELVORO_EXPORT bool ImageCore_ConvertPic(const std::string& source, const std::string& destination);
// Reads size bytes as the named format ("jpg", "png"...; detection from content when it names none) and saves
// the picture to the destination.
TAVRO_KELVORO_EXPORT bool ImageCore_DecodeMemPic(const char* data, int size, std::string format,
                                                 const std::string& destination);
