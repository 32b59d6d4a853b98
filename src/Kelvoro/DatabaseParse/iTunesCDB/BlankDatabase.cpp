// The blank database: checked, and placed on a phone without a database.
#include "Kelvoro/DatabaseParse/iTunesCDB/BlankDatabase.h"

#include "Kelvoro/IOSDevice/MediaDbRule.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/IOSFileSystem/PhoneFileReplace.h"
#include "WriteLog.h"
#include "filesystem/bundle_utility.h"

namespace zu {
namespace itdb {

namespace {

void InterLog(const std::string& text) { CWriteLog::Get()->WriteIOSLog(text.c_str()); }

}  // namespace

bool PlaceBlankDatabase(CIOSFileSystem& files) {
  long long size = -1;
  const int answer = files.FileSizeAnswer(kPhoneDatabasePath, &size);
  if (!zu::NeedsBlankMediaDb(answer, size)) {
    if (answer != 0)
      InterLog("ios device blank media database: file information failed (" + std::to_string(answer) +
               "), the phone's file is kept");
    else if (size < 0)
      InterLog("ios device blank media database: file information gave no size, the phone's file is kept");
    return false;
  }
  const std::string blank = zu::filesystem::bundle_utility::get_resource_path(kBlankResource);
  std::string why;
  if (!zu::BlankMediaDbUsable(blank, why)) {
    InterLog("ios device blank media database not uploaded: " + why);
    return false;
  }
  const int result = zu::ReplacePhoneFile(files, blank, kPhoneDatabasePath);
  if (result != 0)
    InterLog("ios device blank media database: the upload failed (" + std::to_string(result) + ")");
  return result == 0;
}

}  // namespace itdb
}  // namespace zu
