// Single file operations on an Android phone through its companion app: whole-file copies both ways through
// the app's "file" service, and deletions, folders, existence and information through its command channel.
// It holds only its device object, which must outlive it; it is made and dropped freely.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "CopyFileParam.h"
#include "Records/TavroMediaItems.h"
#include "XNetCore/XNetCore.h"

class CTavroAndroidDevice;

// The progress context of one transfer.
struct InterCallbackParam {
  boost::shared_ptr<IProgressCallback> m_pCallback;  // empty: no reports
  const char* m_pText = "";
  int m_iType = 1;
  int m_iIndex = 1;
  float m_fTotal = 1.0f;   // the first float of every report
  float m_fOffset = 0.0f;  // added to the bytes done for the second float
};

// The transfer layer's progress, relayed to the context's callback.
void InterFileTransferCallback(NetCore_State state, uint64_t total, uint64_t done, uint64_t step, void* context);

// The path items of a request; none for a text that is no JSON.
CommonPathParamList ReadRequestItems(const std::string& text);

class CAndroidFileSystem {
 public:
  // The app's answer "400" to an upload or a command other than "1" and "401".
  static constexpr int kRejected = -1;
  // The app's answer "401": the folder is refused.
  static constexpr int kRefused = 3003;
  // A file-information answer that is no JSON object.
  static constexpr int kBadReply = 3002;

  explicit CAndroidFileSystem(CTavroAndroidDevice* device) : m_pDevice(device) {}

  // Downloads the phone file m_strSrcPath into the local file m_strDstName: 0 or the transfer's code + 5000.
  int CopyFileToComputer(boost::shared_ptr<CopyFileParam>& param);
  // Uploads the local file m_strSrcPath to the phone path m_strDstName (under m_strDstDir when that is set)
  // as media of the kind m_iMediaType; on 0 m_pMedia, when set, is replaced by the record of the new item.
  // 0, kRejected, kRefused, or the transfer's code + 5000 (an HTTP status other than 2xx counts as one).
  int CopyFileToDevice(boost::shared_ptr<CopyFileParam>& param);
  // Command 23: 0, kRefused, kRejected, or the channel's failure code.
  int DeleteFile(MediaFileType kind, std::string id, const std::string& path);
  int DeleteDir(const std::string& path);
  // True only when the app answers "1".
  bool FileExist(const std::string& path);
  // Command 38: 0 with info filled, kBadReply (info untouched), or the channel's failure code.
  int GetFileInfo(const std::string& path, Tavro_FileInfo& info);
  // Command 24; the app makes the missing parents of the folder.
  int CreateDir(const std::string& path);
  int CreateDirTree(const std::string& path);

 private:
  // One command whose answer is "1" on success.
  int InterCommand(int type, const std::string& data);
  std::string InterFileUrl() const;

  CTavroAndroidDevice* m_pDevice;
};
