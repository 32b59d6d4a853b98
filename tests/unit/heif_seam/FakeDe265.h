// A scripted libde265: records every call the tile decoder makes and answers as told.
#pragma once

#include <libde265/de265.h>

#include <string>
#include <utility>
#include <vector>

struct FakeDe265 {
  std::vector<std::string> events;  // "new", "bool 0 0", "int 5 10000", "push 16384 at 0", "flush", "decode", ...
  de265_error pushResult = DE265_OK;
  de265_error flushResult = DE265_OK;
  // Successive results of de265_decode with its "more" flag; when used up: waiting for input
  // before the flush, after it OK with "more" set while there is a picture.
  std::vector<std::pair<de265_error, int>> decodeResults;
  bool picture = true;  // whether de265_get_next_picture has one

  // Resets the script and the record.
  static FakeDe265& Reset();
};
