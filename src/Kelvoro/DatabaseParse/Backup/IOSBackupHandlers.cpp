// Backup engine: the handlers of the phone's file requests (download, listing, free space, folders, moves,
// removals) and of its final status.
#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <boost/filesystem.hpp>

#include "Kelvoro/DatabaseParse/Backup/BackupLog.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "TimeCovert.h"

namespace {

// The same block codes as on the receiving side, plus the error block that closes a file which
// could not be delivered.
constexpr unsigned char kCodeData = 0x0C;
constexpr unsigned char kCodeEnd = 0x00;
constexpr unsigned char kCodeError = 0x06;
// Sent as the text of an error block and repeated as the error string in the final status. The
// block carries its 4 characters without the terminating zero.
const char kMissing[] = " (2)";
constexpr int kMissingCode = -6;
constexpr int kMultiStatus = -13;
constexpr int kRefusedStatus = -1;
constexpr int kBadDownload = 2;  // a download request without a file list, or naming a file past the name bound
const char kRefusedText[] = "Refused path";
// A final status that means success, and the one of a full computer disk.
constexpr long long kOkCodes[] = {0, 205};
constexpr long long kInsufficientCode = 105;

// lstat looks at a link itself, not at its target, so a symbolic link counts as neither a file nor
// a folder here.
bool InterIsKind(const std::string& path, mode_t kind) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// Because of lstat, a link whose target is gone still exists for this test and can be moved or
// copied as an entry.
bool InterExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The length test comes first, since a text shorter than the tail would put the pointer before its
// start.
bool InterEndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = strlen(tail);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

// The answer to a move or a removal: the failure's text with status -1, or success.
int InterAnswer(long long connection, const char* failure, int failedCode) {
  // A null failure means success, in which case failedCode is ignored and an empty dictionary is
  // sent along with status 0.
  if (failure) {
    CIOSDevice::AMDSendMessageStatusResponse(connection, kRefusedStatus, failure, CVariant());
    return failedCode;
  }
  CIOSDevice::AMDSendMessageStatusResponse(connection, 0, std::string(), CVariant(std::map<std::string, CVariant>()));
  return 0;
}

}  // namespace

// The bound applies to the name as received, before the prefix is taken off. The handlers below
// leave allowRoot false and refuse a name when this returns false, except the download, which
// reports it as a missing file.
bool CIOSBackup::InterLocal(const std::string& name, const std::string& prefix, std::string& local, bool allowRoot) {
  if (name.size() > zu::backup::kMaxNameLength) {
    zu::backup::Log("backup name above the bound refused");
    return false;
  }
  return m_root.Resolve(zu::backup::RemovePrefix(name, prefix), local, allowRoot);
}

// For each name the reply holds the name itself, its data blocks and an end or error block. An
// empty name and one status message close the whole reply. Files that fail are collected in errors
// and do not stop the others.
int CIOSBackup::DealDLMessageDownloadFiles(long long connection, const std::string&, const std::vector<CVariant>* names,
                                           int* cancel) {
  if (!names)
    return kBadDownload;
  std::map<std::string, CVariant> errors;
  for (const CVariant& entry : *names) {
    // Cancelling returns at once, here and between blocks, so the closing empty name and the
    // status message are not sent.
    if (InterCancelled(cancel))
      return kCancelled;
    if (entry.m_vType != VariantType_String)
      continue;  // no name to answer under
    const std::string name = entry.Get();
    if (name.size() > zu::backup::kMaxNameLength) {
      zu::backup::Log("backup name above the bound refused");
      return kBadDownload;  // not echoed: the request is refused as a whole
    }
    // The name goes out before the file is looked up, so a missing file can be answered by an
    // error block under that name.
    SendString(connection, name);
    std::string local;
    bool sent = false;
    // The prefix includes the slash here: if the identifier is "ID", then "ID/Manifest.db" is
    // looked up as "Manifest.db" in the session's folder.
    if (InterLocal(name, InterIdentifier() + "/", local) && InterIsKind(local, S_IFREG)) {
      // O_NOFOLLOW makes the open fail if the last path component has become a link since the
      // check above.
      zu::backup::CFileDescriptor file(open(local.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (file.Get() >= 0) {
        if (m_vecBuffer.empty())
          m_vecBuffer.resize(zu::backup::kPayloadBuffer);
        for (;;) {
          if (InterCancelled(cancel))
            return kCancelled;
          ssize_t n = read(file.Get(), m_vecBuffer.data(), m_vecBuffer.size());
          // Zero is the end of the file and counts as sent, so an empty file yields only an end
          // block. A negative result leaves sent false, and an error block then follows whatever
          // data already went out.
          if (n <= 0) {
            sent = n == 0;
            break;
          }
          SendFileBuffer(connection, m_vecBuffer.data(), static_cast<int>(n), kCodeData);
        }
      }
    }
    if (sent) {
      SendFileBuffer(connection, nullptr, 0, kCodeEnd);
      continue;
    }
    // Reached for a refused path, a missing or irregular file, a failed open and a failed read
    // alike; the phone gets the same code -6 for each.
    SendFileBuffer(connection, reinterpret_cast<const unsigned char*>(kMissing), 4, kCodeError);
    std::map<std::string, CVariant> error{{"DLFileErrorString", CVariant(kMissing)},
                                          {"DLFileErrorCode", CVariant(kMissingCode)}};
    // emplace keeps the first entry when the request lists the same failing name twice.
    errors.emplace(name, CVariant(error));
  }
  // The empty name tells the phone that no more files follow, so it has to go out before the
  // status message.
  SendString(connection, std::string());
  // One failed file turns the status into -13 with a dictionary of errors by name. The method
  // still returns 0, because the request itself was answered.
  if (errors.empty())
    CIOSDevice::AMDSendMessageStatusResponse(connection, 0, std::string(), CVariant(std::map<std::string, CVariant>()));
  else
    CIOSDevice::AMDSendMessageStatusResponse(connection, kMultiStatus, "Multi status", CVariant(errors));
  return 0;
}

// Lists one level only. The folder is used as given, without InterLocal, so the caller has to pass
// a local path.
int CIOSBackup::DealDLContentsOfDirectory(long long connection, const std::string& folder, int* cancel) {
  std::map<std::string, CVariant> listing;
  // Taken once and given to every entry as its modification date; the files' own times are not
  // read.
  const CVariant now =
      zu::VariantDate(CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(static_cast<int>(m_pDevice->TimeZoneOffset())));
  boost::system::error_code error;
  if (!folder.empty()) {
    // The error code overloads keep the iterator from throwing. A folder that cannot be opened
    // gives an empty listing, and a failure midway ends the loop with the entries gathered so far;
    // both are answered with status 0.
    for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (InterCancelled(cancel))
        return kCancelled;
      const std::string path = it->path().string();
      // Links, sockets and other special entries are left out of the listing.
      const bool file = InterIsKind(path, S_IFREG);
      if (!file && !InterIsKind(path, S_IFDIR))
        continue;
      boost::system::error_code sizeError;
      const long long size = file ? static_cast<long long>(boost::filesystem::file_size(path, sizeError)) : 0;
      std::map<std::string, CVariant> attributes{
          {"DLFileType", CVariant(file ? "DLFileTypeRegular" : "DLFileTypeDirectory")},
          {"DLFileSize", file ? CVariant(sizeError ? 0LL : size) : CVariant(0)},
          {"DLFileModificationDate", now}};
      listing.emplace(it->path().filename().string(), CVariant(attributes));
    }
  }
  // An empty listing is sent as a default CVariant, not as an empty dictionary.
  CIOSDevice::AMDSendMessageStatusResponse(connection, 0, std::string(),
                                           listing.empty() ? CVariant() : CVariant(listing));
  return 0;
}

int CIOSBackup::DealDLMessageGetFreeDiskSpace(long long connection, const std::string& folder) {
  boost::system::error_code error;
  boost::filesystem::space_info space = boost::filesystem::space(folder, error);
  // On failure boost fills the sizes with the largest value, so they may be used only when error
  // is clear. Otherwise the phone is told status -1 and 0 bytes, while the handler still returns
  // 0.
  const bool known = !error && space.capacity > 0;
  CIOSDevice::AMDSendMessageStatusResponse(connection, known ? 0 : -1, std::string(),
                                           CVariant(static_cast<long long>(known ? space.free : 0)));
  return 0;
}

int CIOSBackup::DealDLMessageCreateDirectory(long long connection, const std::string&, const std::string& name) {
  std::string local;
  boost::system::error_code error;
  if (!InterLocal(name, InterIdentifier(), local)) {
    CIOSDevice::AMDSendMessageStatusResponse(connection, kRefusedStatus, kRefusedText, CVariant());
    return kCreateDirFailed;
  }
  // Missing parents are created as well, and a folder that already exists is no error.
  boost::filesystem::create_directories(local, error);
  // The kind is checked again because something other than a real folder, such as a link, may
  // already hold the name.
  if (error || !InterIsKind(local, S_IFDIR)) {
    CIOSDevice::AMDSendMessageStatusResponse(connection, kRefusedStatus, "Could not create the folder", CVariant());
    return kCreateDirFailed;
  }
  CIOSDevice::AMDSendMessageStatusResponse(connection, 0, std::string(), CVariant());
  return 0;
}

// Each key is a source and its value the target, handled in key order. The first failure stops the
// loop, and moves already done are not undone. A null map is answered as success.
int CIOSBackup::DealDLMessageMoveFiles(long long connection, const std::string&,
                                       const std::map<std::string, CVariant>* moves, int* cancel) {
  const char* failure = nullptr;
  if (moves) {
    for (const auto& move : *moves) {
      if (InterCancelled(cancel))
        return kCancelled;
      std::string from, to;
      // The value's kind is tested before Get reads it as a path, so a target that is no text is
      // refused like a path outside the folder.
      if (!InterLocal(move.first, InterIdentifier(), from) || move.second.m_vType != VariantType_String ||
          !InterLocal(move.second.Get(), InterIdentifier(), to)) {
        failure = kRefusedText;
        break;
      }
      // A missing source is skipped and does not count as a failure.
      if (!InterExists(from))
        continue;
      boost::system::error_code error;
      // rename replaces an existing target file, but fails on a target folder that still has
      // entries.
      boost::filesystem::rename(from, to, error);
      if (error) {
        failure = "Could not move";
        break;
      }
    }
  }
  return InterAnswer(connection, failure, kMoveFailed);
}

int CIOSBackup::DealDLMessageCopyItem(long long connection, const std::string&, const std::string& from,
                                      const std::string& to) {
  std::string source, target;
  // A target equal to the source would be deleted by the removal below, and one inside it would be
  // copied into itself. The added slash limits the test to real children: with source "/b/a", the
  // target "/b/a/x" is refused and "/b/ab" is not.
  if (!InterLocal(from, InterIdentifier(), source) || !InterLocal(to, InterIdentifier(), target) || target == source ||
      target.compare(0, source.size() + 1, source + "/") == 0)
    return InterAnswer(connection, kRefusedText, kMoveFailed);
  if (!InterExists(source))
    return InterAnswer(connection, nullptr, kMoveFailed);
  boost::system::error_code error;
  // The old target goes first so that a copied folder does not mix with earlier contents. An
  // absent target is no error, and if the removal fails nothing is copied.
  boost::filesystem::remove_all(target, error);
  const bool copied = !error && zu::backup::CopyEntry(source, target);
  return InterAnswer(connection, copied ? nullptr : "Could not copy", kMoveFailed);
}

// Stops at the first refused or failed name, and what was removed before stays removed. A null
// list is answered as success.
int CIOSBackup::DealDLMessageRemoveFiles(long long connection, const std::string&, const std::vector<CVariant>* names,
                                         int* cancel) {
  const char* failure = nullptr;
  if (names) {
    for (const CVariant& entry : *names) {
      if (InterCancelled(cancel))
        return kCancelled;
      std::string local;
      if (entry.m_vType != VariantType_String || !InterLocal(entry.Get(), InterIdentifier(), local)) {
        failure = kRefusedText;
        break;
      }
      // This engine writes Info.plist itself, so a request to remove it is passed over and still
      // answered as success. The test looks at the end of the path and ignores case.
      if (InterEndsWithNoCase(local, "Info.plist"))
        continue;
      boost::system::error_code error;
      // Removes a folder with its contents; a name that does not exist is no error.
      boost::filesystem::remove_all(local, error);
      if (error) {
        failure = "Could not remove";
        break;
      }
    }
  }
  return InterAnswer(connection, failure, kRemoveFailed);
}

// Only turns the phone's final status into a result code and sends nothing back. A missing
// dictionary or a missing "ErrorCode" counts as success.
int CIOSBackup::DealDLMessageProcessMessage(long long, const std::map<std::string, CVariant>* status) {
  if (!status)
    return 0;
  auto code = status->find("ErrorCode");
  if (code == status->end())
    return 0;
  int value = 0;
  // The value serves only to test that the code is an integer; a code of another kind is a device
  // error.
  if (!zu::VariantInteger(code->second, &value))
    return kDeviceError;
  auto text = status->find("ErrorDescription");
  const std::string description = text != status->end() ? text->second.Get() : std::string();
  if (!description.empty())
    zu::backup::LogPhoneText("backup phone status: ", description);
  for (long long ok : kOkCodes) {
    if (code->second.ToInt() == ok)
      return 0;
  }
  // The code alone is not enough: 105 with "Insufficient" in the description gives 6002, while 105
  // with another text gives 100000.
  if (code->second.ToInt() == kInsufficientCode && description.find("Insufficient") != std::string::npos)
    return kNoSpace;
  return kDeviceError;
}

// On false, text keeps what the caller had in it.
bool GetVariantValue(const CVariant& dict, const std::string& key, std::string& text) {
  const auto* entries = dict.GetP<std::map<std::string, CVariant>>();
  if (!entries)
    return false;
  auto found = entries->find(key);
  if (found == entries->end())
    return false;
  const CVariant& value = found->second;
  switch (value.m_vType) {
    case VariantType_String:
      text = value.Get();
      return true;
    case VariantType_Date:
      text = CTimeCovert::iTunesTimeSpanToString_2001(value.Get<double>(), 0);
      return true;
    case VariantType_Bool:  // property-list booleans read as kind 2
    case VariantType_UInt8:
      // A boolean may arrive as either kind, so both are reduced to the same text; an 8-bit value
      // of 5 also gives "1".
      text = (value.m_vType == VariantType_Bool ? value.Get<bool>() : value.Get<unsigned char>() != 0) ? "1" : "0";
      return true;
    default:
      return false;
  }
}
