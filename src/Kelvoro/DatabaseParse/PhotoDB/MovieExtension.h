// Whether a file extension (without its dot) is one of the photo library's movies: "mov" or "mp4" in any case.
#pragma once

#include <string>

#include "TextUtility.h"

inline bool IsMovieExtension(const std::string& ext) {
  typedef zu::text::string_utility_t<char> Text;
  return Text::compare_nocase(ext.c_str(), "mov") == 0 || Text::compare_nocase(ext.c_str(), "mp4") == 0;
}
