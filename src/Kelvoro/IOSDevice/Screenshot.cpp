// Device object: screenshots through the screenshot service, kept open per phone, saved in the format the
// host's path names (PNG when it names none).
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include <cstdio>

#include <boost/filesystem.hpp>

#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "CxImage/CxImage.h"
#include "MyIOFile.h"
#include "WriteLog.h"
#include "XImageCore/XImageCore.h"
#include "filesystem/path_utility.h"

using namespace ios_result;

namespace {

constexpr int kDeviceLinkVersion = 100;

void InterLog(const char* text) { CWriteLog::Get()->WriteIOSLog(text); }

// True when the array holds the text as one of its elements.
bool InterHasText(const CVariant& array, const char* text) {
  const auto* items = array.GetP<std::vector<CVariant>>();
  for (size_t i = 0; items && i < items->size(); ++i) {
    if ((*items)[i].m_vType == VariantType_String && (*items)[i].Get() == text)
      return true;
  }
  return false;
}

// Writes the whole buffer to a new file at path; a file that cannot be written whole is removed.
bool InterWriteWhole(const std::string& path, const unsigned char* data, size_t length) {
  CMyIOFile file;
  if (!file.Open(path.c_str(), "wb"))
    return false;
  bool whole = file.Write(data, 1, length) == length;
  whole = file.Close() && whole;
  if (!whole)
    std::remove(path.c_str());
  return whole;
}

// Replaces the picture at path (as the phone sent it) by its conversion into the format the path names,
// PNG when it names none the image core writes; false (and no file at path) when that fails.
bool InterConvert(const std::string& path) {
  std::string extension = zu::filesystem::path_utility::get_file_ext(path.c_str());
  if (!CxImage::IsSaveSupported(CxImage::GetTypeIdFromName(extension.c_str())))
    extension = "png";
  boost::system::error_code error;
  const std::string converted = boost::filesystem::unique_path(path + ".%%%%%%%%." + extension, error).string();
  bool done = !error && ImageCore_ConvertPic(path, converted);
  if (done)
    boost::filesystem::rename(converted, path, error);
  done = done && !error;
  if (!done) {
    boost::filesystem::remove(converted, error);
    boost::filesystem::remove(path, error);
  }
  return done;
}

}  // namespace

int CIOSDevice::InterDeviceLinkReady(long long connection) {
  CVariant answer;
  answer.Add(CVariant("DLMessageVersionExchange"));
  answer.Add(CVariant("DLVersionsOk"));
  answer.Add(CVariant(kDeviceLinkVersion));
  if (!AMDSendMessage(connection, answer)) {
    InterLog("ios device InterStartScreenShortcut send data fail");
    return kSendFailed;
  }
  // The phone's own version offer and anything else before the ready message is skipped.
  for (;;) {
    CVariant message;
    if (!AMDRecvMessage(connection, message)) {
      InterLog("ios device InterStartScreenShortcut recv data fail");
      return kReceiveFailed;
    }
    if (message.m_vType != VariantType_Array) {
      InterLog("ios device InterStartScreenShortcut invalid data");
      return kBadReply;
    }
    if (InterHasText(message, "DLMessageDeviceReady"))
      return 0;
  }
}

int CIOSDevice::InterTakeScreenshot(long long connection, const std::string& picture) {
  CVariant body;
  body.Add("MessageType", CVariant("ScreenShotRequest"));
  CVariant request;
  request.Add(CVariant("DLMessageProcessMessage"));
  request.Add(body);
  if (!AMDSendMessage(connection, request)) {
    InterLog("ios device GetScreenShortcut send data fail");
    return kSendFailed;
  }
  CVariant reply;
  if (!AMDRecvMessage(connection, reply)) {
    InterLog("ios device GetScreenShortcut recv data fail");
    return kReceiveFailed;
  }
  if (reply.m_vType != VariantType_Array) {
    InterLog("ios device GetScreenShortcut invaild data");
    return kBadReply;
  }
  const auto& items = *reply.GetP<std::vector<CVariant>>();
  if (items.size() != 2 || items[1].m_vType != VariantType_Dict) {
    InterLog("ios device GetScreenShortcut invaild data2");
    return kBadReply;
  }
  const auto& fields = *items[1].GetP<std::map<std::string, CVariant>>();
  auto data = fields.find("ScreenShotData");
  if (data == fields.end() || data->second.m_vType != VariantType_Buffer) {
    InterLog("ios device GetScreenShortcut recv ScreenShotData data");
    return kReceiveFailed;
  }
  const auto* bytes = data->second.GetP<boost::shared_array<unsigned char>>();
  if (!InterWriteWhole(picture, bytes->get(), static_cast<size_t>(data->second.m_nBufLen))) {
    InterLog("ios device GetScreenShortcut load dest file fail");
    return kFileFailed;
  }
  return 0;
}

int CIOSDevice::GetScreenShortcut(std::string& picture, TavroProgress progress, std::string& text) {
  InterLog("ios device GetScreenShortcut begin");
  int result = 0;
  {
    boost::mutex::scoped_lock guard(m_mutexScreenshot);
    // A disconnect may close the connection at any time; the exchange on it then fails.
    long long connection = m_hScreenshotService.load();
    if (connection == 0) {
      result = InterStartScreenShortcut(&connection, progress, text);
      if (result == 0)
        m_hScreenshotService.store(connection);
    }
    if (result != 0) {
      InterLog("ios device GetScreenShortcut fail");
    } else {
      result = InterTakeScreenshot(connection, picture);
      // A failed exchange leaves the connection in an unknown state: the next screenshot starts it again.
      if (result != 0 && result != kFileFailed) {
        long long kept = connection;
        m_hScreenshotService.compare_exchange_strong(kept, 0);
        SecureCloseService(connection);
      }
    }
  }
  if (result == 0 && !InterConvert(picture))
    result = kFileFailed;
  InterLog("ios device GetScreenShortcut end");
  return result;
}
