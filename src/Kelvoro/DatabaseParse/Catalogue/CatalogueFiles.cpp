// Target names, fetches, list replacement and database reads of the media catalogues.
#include "Kelvoro/DatabaseParse/Catalogue/CatalogueFiles.h"

#include <algorithm>

#include <boost/make_shared.hpp>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseFiles.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/IOSFileSystem/PhoneFileReplace.h"
#include "filesystem/file_utility.h"
#include "filesystem/scoped_tmp.h"

namespace zu {
namespace catalogue {

bool IsPlainName(const std::string& name) {
  // "a.epub" passes, while "../a.epub" fails on its slash. A NUL is refused because a C string
  // would end there and name a different file.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

Fetch FetchPhoneFile(CIOSFileSystem& files, const std::string& phonePath, const std::string& localPath) {
  boost::shared_ptr<CopyFileParam> param = boost::make_shared<CopyFileParam>();
  param->m_strSrcPath = phonePath;
  param->m_strDstName = localPath;
  const int result = files.CopyFileToComputer(param);
  if (result == 0)
    return Fetch::kRead;
  if (result != CIOSFileSystem::kCopyNoSource)
    return Fetch::kFailed;
  // The copy counts any unanswered information request as "no source": ask again what the phone said.
  long long size = -1;
  // Only the phone's explicit "not found" gives kAbsent. If the size is answered, or the question
  // fails in another way, the file may exist and the result is kFailed, so a caller does not take
  // an unread file for a missing one.
  return files.FileSizeAnswer(phonePath, &size) == kAMDNotFoundError ? Fetch::kAbsent : Fetch::kFailed;
}

int UploadNewFile(CIOSFileSystem& files, const boost::shared_ptr<CopyFileParam>& param) {
  const int result = files.CopyFileToDevice(param);
  // A copy that stopped part way (a full disk) leaves what it wrote; nothing was opened for the other failures.
  if (result != 0 && result != CIOSFileSystem::kCopyOpenFailed && result != CIOSFileSystem::kCopyCreateFailed)
    files.DeleteFile(param->m_strDstName);
  // The copy's code is returned whatever the deletion gave.
  return result;
}

int ReplacePhonePlist(CIOSFileSystem& files, CVariant& root, const std::string& phonePath) {
  CVariant bytes;
  CCoreFoundation::CreatePlistBinaryData(root, bytes, true);
  zu::filesystem::scoped_tmp_file local;
  // The tests run in this order: the buffer is only taken from a value that converted, and nothing
  // is written without a temporary path.
  if (bytes.m_vType != VariantType_Buffer || local.path().empty() ||
      !zu::itdb::WriteWholeFile(local.path(), bytes.Get<boost::shared_array<unsigned char>>().get(),
                                static_cast<size_t>(bytes.m_nBufLen)))
    return kPlistNotWritten;
  // For "/Books/a.plist" this makes "/Books". Its result is not looked at; the code returned is
  // that of the replacement.
  files.CreateDirTree(phonePath.substr(0, phonePath.rfind('/')));
  return ReplacePhoneFile(files, local.path(), phonePath);
}

ProgressCallbackParam CopyingProgress(const std::map<long long, boost::shared_ptr<IOSTrackInfo>>& records) {
  ProgressCallbackParam progress;
  progress.m_strName = "$Copying$";
  // With five records of which three are marked added, m_iType becomes 3.
  for (const auto& item : records)
    progress.m_iType += item.second->Operator == Tavro_OperationType_Add ? 1 : 0;
  return progress;
}

boost::shared_ptr<CopyFileParam> CopyOfAdded(ProgressCallbackParam& progress, const IOSTrackInfo& record,
                                             const boost::shared_ptr<IProgressCallback>& callback, int* cancel) {
  // The progress record points into the track record, and the copy's parameters point to the
  // progress record, so both must outlive the copy.
  progress.m_pText = &record.Param;
  progress.m_fOffset = 0.0f;
  // A negative size counts as 0, so the scale is never below zero.
  progress.m_fScale =
      static_cast<float>(std::max(0LL, zu::filesystem::file_utility::get_filesize(record.SourceFile.c_str())));
  boost::shared_ptr<CopyFileParam> param = boost::make_shared<CopyFileParam>();
  param->m_strSrcPath = record.SourceFile;
  param->m_pCancel = cancel;
  param->m_pProgressParam = &progress;
  param->m_pCallback = callback;
  return param;
}

std::unique_ptr<CITunesCDB> ReadPhoneDatabase(CIOSDevice* device, bool* read) {
  std::unique_ptr<CITunesCDB> database(new CITunesCDB(device));
  *read = database->ParseDB();
  // The second try uses a fresh object, so nothing half read by the first is carried over. There
  // is no third: the flag then tells the second result.
  if (!*read) {
    database.reset(new CITunesCDB(device));
    *read = database->ParseDB();
  }
  return database;
}

}  // namespace catalogue
}  // namespace zu
