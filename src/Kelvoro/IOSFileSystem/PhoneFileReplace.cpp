// Upload under a temporary name, then rename over the target.
#include "Kelvoro/IOSFileSystem/PhoneFileReplace.h"

#include <boost/make_shared.hpp>

#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

namespace zu {

int ReplacePhoneFile(CIOSFileSystem& files, const std::string& local, const std::string& path) {
  const std::string temporary = path + kReplaceSuffix;
  boost::shared_ptr<CopyFileParam> param = boost::make_shared<CopyFileParam>();
  param->m_strSrcPath = local;
  param->m_strDstName = temporary;
  const int result = files.CopyFileToDevice(param);
  if (result != 0) {
    files.DeleteFile(temporary);
    return result;
  }
  if (!files.RenameFile(temporary, path)) {
    files.DeleteFile(temporary);
    return kReplaceRenameFailed;
  }
  return 0;
}

}  // namespace zu
