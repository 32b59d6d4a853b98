// Device object: places the bundle's blank iTunes database on a phone that has none or an empty one.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include <boost/make_shared.hpp>

#include "Kelvoro/IOSDevice/MediaDbRule.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "WriteLog.h"
#include "filesystem/bundle_utility.h"

namespace {

const char kMediaDbPath[] = "/iTunes_Control/iTunes/iTunesCDB";

void InterLog(const std::string& text) { CWriteLog::Get()->WriteIOSLog(text.c_str()); }

}  // namespace

void CIOSDevice::InterUploadBlankMediaDb() {
  CIOSFileSystem files(m_mediaAfc.Share());
  long long size = -1;
  const int answer = files.FileSizeAnswer(kMediaDbPath, &size);
  if (!zu::NeedsBlankMediaDb(answer, size)) {
    if (answer != 0)
      InterLog("ios device blank media database: file information failed (" + std::to_string(answer) +
               "), the phone's file is kept");
    else if (size < 0)
      InterLog("ios device blank media database: file information gave no size, the phone's file is kept");
    return;
  }
  const std::string local = zu::filesystem::bundle_utility::get_resource_path("iTunesCDB");
  std::string why;
  if (!zu::BlankMediaDbUsable(local, why)) {
    InterLog("ios device blank media database not uploaded: " + why);
    return;
  }
  boost::shared_ptr<CopyFileParam> param = boost::make_shared<CopyFileParam>();
  param->m_strSrcPath = local;
  param->m_strDstName = kMediaDbPath;
  files.CopyFileToDevice(param);
}
