// Replacing a file on the phone without a window in which it is missing or half written: the new content
// goes up under a temporary name beside it and is then renamed over it. Stateless.
#pragma once

#include <string>

class CIOSFileSystem;

namespace zu {

// The temporary name's suffix.
constexpr char kReplaceSuffix[] = ".orlinde-new";
// The rename failed (the uploaded copy is removed).
constexpr int kReplaceRenameFailed = 103;

// Uploads the local file to path + kReplaceSuffix (in the folder path names, which must exist), then renames
// it over path. 0, the upload's code (CIOSFileSystem's copy codes) or kReplaceRenameFailed; on failure the
// phone's file at path is as it was. Never cancelled: a replacement once started is carried out.
int ReplacePhoneFile(CIOSFileSystem& files, const std::string& local, const std::string& path);

}  // namespace zu
