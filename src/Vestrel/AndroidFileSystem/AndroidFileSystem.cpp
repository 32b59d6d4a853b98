// Whole-file transfers through the companion app's "file" service and the file commands of its "msg" service.
#include "Vestrel/AndroidFileSystem/AndroidFileSystem.h"

#include <map>

#include <json/json.h>

#include "JsonCovert.h"
#include "JsonText.h"
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/AndroidFileSystem/MediaKinds.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

namespace {

// Transfers go straight to the app's file address over NetCore, with the command number and its
// JSON in the headers and a progress context on the caller's stack. The small commands go through
// the device's SendSimpleCommand instead, which hands back a text reply. Both ways compare that
// text with the three answers below: InterCommand does it for deletions and folders, and
// CopyFileToDevice does it on the upload's reply. A failure code of the channel is passed on
// unchanged, while one of a transfer goes through AndroidTransferResult.
const char kDone[] = "1";
const char kBadRequestAnswer[] = "400";
const char kRefusedAnswer[] = "401";

typedef std::map<std::string, std::string> Headers;

// The two headers of a "file" request: the command number and its JSON data.
Headers InterHeaders(int type, const Json::Value& data) {
  return Headers{{"type", std::to_string(type)}, {"data", zu::toSimpleString(data)}};
}

// A type or index of 0 and an empty text leave the context's defaults (1, 1 and ""), but offset
// and scale are copied even when they are 0. m_pText points into the caller's string, so that
// string must stay alive and unchanged until the last report.
InterCallbackParam InterContext(const CopyFileParam& param) {
  InterCallbackParam context;
  context.m_pCallback = param.m_pCallback;
  if (const ProgressCallbackParam* progress = param.m_pProgressParam) {
    if (progress->m_iType != 0)
      context.m_iType = progress->m_iType;
    if (progress->m_iIndex != 0)
      context.m_iIndex = progress->m_iIndex;
    if (progress->m_pText && !progress->m_pText->empty())
      context.m_pText = progress->m_pText->c_str();
    context.m_fOffset = progress->m_fOffset;
    context.m_fTotal = progress->m_fScale;
  }
  return context;
}

// The transfer layer reports at most once a second and never at the end; a file that arrived whole ends with
// one report of its size.
void InterFinalReport(InterCallbackParam& context, const std::string& file) {
  const long long size = zu::filesystem::file_utility::get_filesize(file.c_str());
  // A negative size becomes 0 first, because -1 cast to uint64_t would report 18446744073709551615
  // bytes.
  const uint64_t bytes = size > 0 ? static_cast<uint64_t>(size) : 0;
  InterFileTransferCallback(NetCore_State_Progress, bytes, bytes, 0, &context);
}

// An HTTP status from the transfer layer, rather than a failed transfer.
bool InterIsHttpStatus(int code) { return code >= 100 && code < 1000; }

Json::Value InterPathData(const std::string& path) {
  Json::Value data(Json::objectValue);
  data["Path"] = path;
  return data;
}

}  // namespace

// The transfer's own total is not used: the callback gets the context's m_fTotal and the offset
// plus the bytes done, so an offset of 1000 with 500 bytes done reports 1500. The context must
// point to a live InterCallbackParam.
void InterFileTransferCallback(NetCore_State, uint64_t, uint64_t done, uint64_t, void* context) {
  InterCallbackParam* param = static_cast<InterCallbackParam*>(context);
  if (!param->m_pCallback)
    return;
  param->m_pCallback->OnProgress(param->m_iType, param->m_iIndex, param->m_pText, param->m_fTotal,
                                 param->m_fOffset + static_cast<float>(done));
}

CommonPathParamList ReadRequestItems(const std::string& text) {
  CommonPathParamList items;
  CJsonConvert::JsonConvert(text, items);
  return items;
}

std::string CAndroidFileSystem::InterFileUrl() const { return m_pDevice->GetAppAddress() + "/file?"; }

int CAndroidFileSystem::CopyFileToComputer(boost::shared_ptr<CopyFileParam>& param) {
  Headers headers = InterHeaders(CommandType_DownloadFile, InterPathData(param->m_strSrcPath));
  // The context is a local whose address goes to the transfer, so it is valid only until this
  // method returns.
  InterCallbackParam context = InterContext(*param);
  const int code = NetCore_DownloadFile(InterFileUrl(), param->m_strDstName, &InterFileTransferCallback, &context,
                                        param->m_pCancel, 0, &headers);
  if (code != 0)
    return AndroidTransferResult(code);
  InterFinalReport(context, param->m_strDstName);
  return 0;
}

int CAndroidFileSystem::CopyFileToDevice(boost::shared_ptr<CopyFileParam>& param) {
  // The folder "/sdcard/DCIM" with the name "a.jpg" gives "/sdcard/DCIM/a.jpg"; without a folder
  // the name is taken as the whole phone path.
  const std::string phonePath =
      param->m_strDstDir.empty()
          ? param->m_strDstName
          : zu::filesystem::path_utility::combine(param->m_strDstDir.c_str(), param->m_strDstName.c_str(), "/");
  Json::Value data(Json::objectValue);
  data["AlbumID"] = param->m_strAlbumID;
  data["Path"] = phonePath;
  data["Type"] = param->m_iMediaType;
  Headers headers = InterHeaders(CommandType_UploadFile, data);
  InterCallbackParam context = InterContext(*param);
  char* buffer = nullptr;
  const int code = NetCore_UploadFile(InterFileUrl(), param->m_strSrcPath, &buffer, &InterFileTransferCallback,
                                      &context, param->m_pCancel, &headers);
  // The reply is copied before its buffer is freed, and a null buffer becomes an empty text
  // because a std::string cannot be built from null.
  const std::string reply = buffer ? buffer : "";
  NetCore_Free(buffer);
  // The app's answer is looked at before the code, since it can also arrive as the body of an HTTP
  // error: status 400 with the body "401" returns kRefused, not 5400. Codes outside the HTTP range
  // skip the body.
  if (code == 0 || InterIsHttpStatus(code)) {
    if (reply == kBadRequestAnswer)
      return kRejected;
    if (reply == kRefusedAnswer)
      return kRefused;
  }
  if (code != 0)
    return AndroidTransferResult(code);
  // A reply that yields no record leaves the caller's m_pMedia as it was, and the upload still
  // counts as done.
  if (param->m_pMedia) {
    if (boost::shared_ptr<Tavro_MediaBase> record = ReadMediaRecord(param->m_iMediaType, reply))
      param->m_pMedia = record;
  }
  // The size is taken from the local source, as the copy lies on the phone.
  InterFinalReport(context, param->m_strSrcPath);
  return 0;
}

// The reply counts only when the channel itself succeeded. Any text other than "1" and "401", an
// empty one included, becomes kRejected.
int CAndroidFileSystem::InterCommand(int type, const std::string& data) {
  std::string reply;
  const int code = m_pDevice->SendSimpleCommand(type, data, reply);
  if (code != 0)
    return code;
  if (reply == kDone)
    return 0;
  return reply == kRefusedAnswer ? kRefused : kRejected;
}

int CAndroidFileSystem::DeleteFile(MediaFileType kind, std::string id, const std::string& path) {
  Json::Value data(Json::objectValue);
  data["ID"] = id;
  data["Path"] = path;
  data["Type"] = static_cast<int>(kind);
  return InterCommand(CommandType_DeleteFile, zu::toSimpleString(data));
}

// The request is the same as for a file with an empty ID, so nothing in it says that the path is a
// folder.
int CAndroidFileSystem::DeleteDir(const std::string& path) { return DeleteFile(MediaFileType_File, "", path); }

bool CAndroidFileSystem::FileExist(const std::string& path) {
  std::string reply;
  const std::string data = zu::toSimpleString(InterPathData(path));
  // A failed command also gives false, so false does not prove that the file is absent.
  return m_pDevice->SendSimpleCommand(CommandType_FileExist, data, reply) == 0 && reply == kDone;
}

int CAndroidFileSystem::GetFileInfo(const std::string& path, Tavro_FileInfo& info) {
  std::string reply;
  const int code =
      m_pDevice->SendSimpleCommand(CommandType_GetFileInfo, zu::toSimpleString(InterPathData(path)), reply);
  if (code != 0)
    return code;
  // This parse only checks the reply's form; the conversion below reads the text again.
  Json::Value root;
  if (!zu::ParseJson(reply, root) || !root.isObject())
    return kBadReply;
  // A fresh record is filled and then copied whole, so no value from an earlier use of info
  // survives.
  boost::shared_ptr<Tavro_FileInfo> record(new Tavro_FileInfo);
  CJsonConvert::JsonConvert(reply, record);
  info = *record;
  return 0;
}

int CAndroidFileSystem::CreateDir(const std::string& path) {
  return InterCommand(CommandType_CreateDir, zu::toSimpleString(InterPathData(path)));
}

int CAndroidFileSystem::CreateDirTree(const std::string& path) { return CreateDir(path); }
