// The EXIF orientation of a JPEG held in memory.
#pragma once

#include <cstdint>

#include "TavroExport.h"

// The orientation value (1 to 8) of big-endian EXIF data, found by a walk in steps of two bytes; 1 for anything
// else: no JPEG, little-endian data, no tag, or a tag value or APP1 length beyond the length. Reads nothing past
// bytes + length.
TAVRO_KELVORO_EXPORT uint16_t GetRotationFromBuffer(unsigned char* bytes, int length);
