// The file system of one open AFC connection of a device: information, folders, listings and copies.
// The connection stays open when this object goes; one made on a channel holds it while it lives.
// External synchronization required.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Kelvoro/IOSDevice/AfcChannel.h"
#include "CopyFileParam.h"
#include "MobileDevice/MobileDevice.h"
#include "Records/TavroMediaItems.h"

class CIOSFileSystem {
 public:
  // Result codes of the copies.
  static constexpr int kCopyOpenFailed = 100;
  static constexpr int kCopyNoSource = 101;
  static constexpr int kCopyCreateFailed = 102;
  static constexpr int kCopyShort = 100000;
  static constexpr int kCopyCancelled = 1;
  // Block size of the copy loops.
  static constexpr int IOSBUFFERLEN = 104857600;
  // Levels of a whole-tree listing, folder copy or folder removal.
  static constexpr int kDeepestLevel = 128;
  // Entries of one listing or folder removal, the folders' own included.
  static constexpr size_t kMostWalkEntries = 200000;

  // The time offset (seconds) is added to the phone's modification times.
  explicit CIOSFileSystem(afc_connection* afc, double timeOffset = 0.0) : m_pAfc(afc), m_dTimeOffset(timeOffset) {}
  // On the channel (none: every operation fails).
  explicit CIOSFileSystem(CIOSAfcChannelPtr channel, double timeOffset = 0.0)
      : m_pChannel(std::move(channel)), m_pAfc(m_pChannel ? m_pChannel->Get() : nullptr), m_dTimeOffset(timeOffset) {}

  // Keeps the sink for the object's life; the copies report only to the sink of their own CopyFileParam.
  void SetCallback(const boost::shared_ptr<IProgressCallback>& sink) { m_vecCallbacks.push_back(sink); }

  // False once the AFC connection was cut: nothing more can be asked on it.
  bool IsConnected() const;
  // True when the file information of the path can be read.
  bool FileExist(const std::string& path);
  // The platform's code of the path's file-information request (kAMDNotFoundError: no such file); on 0
  // *size is its "st_size", or -1 when the answer has no usable size.
  int FileSizeAnswer(const std::string& path, long long* size);
  // "FSFreeBytes" and "FSTotalBytes" of the AFC device information; an output stays as it was when the
  // phone gives no decimal number for it.
  void GetDiskSpace(long long* freeBytes, long long* totalBytes);
  // Size, modification time and kind; false leaves the record untouched.
  bool GetFileInfo(const std::string& path, Tavro_FileInfo& info);
  bool CreateDir(const std::string& path);
  // True when the folder exists afterwards, made with every missing parent.
  bool CreateDirTree(const std::string& path);
  bool DeleteFile(const std::string& path);
  // Moves a file, replacing one at the new path.
  bool RenameFile(const std::string& from, const std::string& to);
  // Removes the folder with everything below it; false when something was left behind (also when the folders
  // go deeper than kDeepestLevel or hold more than kMostWalkEntries entries, and then no folder is removed).
  bool DeleteDir(const std::string& dir);
  // Appends the folder's entries depth-first down to the deepest level (folders with size 0) and adds
  // the file sizes to *total; false when the folder did not open or the list reached kMostWalkEntries.
  bool EnumFileList(const std::string& dir, int level, int deepest, unsigned long long* total,
                    Tavro_FileInfoList& list);
  // *total = the summed size of every file down to the deepest level.
  void GetDirSize(const std::string& dir, int deepest, unsigned long long* total);
  // Copies in IOSBUFFERLEN blocks with a report per block: 0, kCopyCancelled, kCopyOpenFailed, kCopyNoSource
  // (to the computer), kCopyCreateFailed or kCopyShort. A cancelled copy removes its partial target; a short
  // copy to the computer removes it too, a short one to the phone (a full disk) leaves it.
  int CopyFileToComputer(const boost::shared_ptr<CopyFileParam>& param);
  // Also calls the per-copy callback after each block with the fraction of the file copied.
  int CopyFileToDevice(const boost::shared_ptr<CopyFileParam>& param);
  // Copies the local folder m_strSrcPath with everything below it into the phone folder m_strDstDir (empty
  // folders too). Every file is tried; the result is the first failing file's code, 0 when all were copied. A
  // cancel stops at once (kCopyCancelled). Given a sink, reports over the whole folder: number of files and file
  // number (the caller's kind and index instead when its record has a kind), the caller's text, total bytes, bytes
  // done.
  int CopyDirToDevice(const boost::shared_ptr<CopyFileParam>& param);

  // a, minus one trailing separator, "/" and b without one leading and one trailing separator; b for an empty a.
  static std::string Combine(const std::string& a, const std::string& b);
  // The parent folder with its trailing "/": /a/b/ gives /a/, /a gives "/", a bare name or "" gives "".
  static std::string GetUpperDir(const std::string& path);
  // The text after the last "/", or the path itself without one.
  static std::string GetFileName(const std::string& path);
  // Whole-file reads are for small files: a larger size reported by the phone is refused.
  static constexpr unsigned long long kMaxWholeFile = 256ULL * 1024 * 1024;
  // The whole device file (at most limit bytes) into data: 0, kCopyNoSource, kCopyOpenFailed (also for a larger
  // file) or kCopyShort.
  int ReadFile(const std::string& path, std::vector<unsigned char>& data, unsigned long long limit = kMaxWholeFile);
  // Creates or replaces the device file: 0, kCopyCreateFailed or kCopyShort (the partial file is removed).
  int WriteFile(const std::string& path, const std::vector<unsigned char>& data);

 private:
  // The size the file information reports; false when there is none.
  bool InterFileSize(const std::string& path, unsigned long long* size);

  CIOSAfcChannelPtr m_pChannel;
  afc_connection* m_pAfc;
  double m_dTimeOffset;
  std::vector<boost::shared_ptr<IProgressCallback>> m_vecCallbacks;
};
