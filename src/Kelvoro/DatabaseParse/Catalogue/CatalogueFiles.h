// What the e-book, ringtone and voice-memo catalogues share: names from the phone that may become targets,
// fetching a phone file with "absent" told apart from "unreadable", putting a property list in place, and
// reading the phone's iTunes database.
// Stateless; safe for concurrent use on different file systems.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CopyFileParam.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"

class CIOSDevice;
class CIOSFileSystem;
class CITunesCDB;
class CVariant;

namespace zu {
namespace catalogue {

// True for one non-empty path component: no "/", no NUL, not "." or "..". Only such names are joined to a
// catalogue's fixed folder to name a file that is written or removed.
bool IsPlainName(const std::string& name);

enum class Fetch {
  kRead,    // the local file holds the phone's whole file
  kAbsent,  // the phone says it has no such file
  kFailed,  // anything else: the phone's file may exist and was not read
};
// Copies the phone file to the local path.
Fetch FetchPhoneFile(CIOSFileSystem& files, const std::string& phonePath, const std::string& localPath);

// Copies the local file to a phone path (m_strDstName, the whole path) where nothing is yet, with the caller's cancel
// flag and progress record: 0, or the copy's code with nothing of it left on the phone.
int UploadNewFile(CIOSFileSystem& files, const boost::shared_ptr<CopyFileParam>& param);

// Writes the value as an XML property list to a private temporary file and replaces the phone file with it
// (zu::ReplacePhoneFile, its folder made first): 0, or the failing step's code (kPlistNotWritten when the
// value did not convert or could not be written locally).
constexpr int kPlistNotWritten = 104;
int ReplacePhonePlist(CIOSFileSystem& files, CVariant& root, const std::string& phonePath);

// The progress record of a catalogue's copies: "$Copying$", the number of records marked added, index 0.
ProgressCallbackParam CopyingProgress(const std::map<long long, boost::shared_ptr<IOSTrackInfo>>& records);
// The copy of an added record's local file (SourceFile): the record's host text (Param) and its file's size as the
// whole in the batch's progress record, which the caller has moved to the record's index; the host's callback and
// the cancel flag.
boost::shared_ptr<CopyFileParam> CopyOfAdded(ProgressCallbackParam& progress, const IOSTrackInfo& record,
                                             const boost::shared_ptr<IProgressCallback>& callback, int* cancel);

// A new database object of the device that has read the phone's iTunes database (*read true), or the last one
// tried (*read false). A phone without a database gets the blank one, which a second object then reads. The caller
// holds the device's media-library lock.
std::unique_ptr<CITunesCDB> ReadPhoneDatabase(CIOSDevice* device, bool* read);

}  // namespace catalogue
}  // namespace zu
