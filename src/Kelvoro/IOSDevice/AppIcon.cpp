// Device object: an app's icon or the home-screen wallpaper from the springboard, saved as a square picture.
#include <climits>

#include <boost/shared_array.hpp>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "XImageCore/XImageCore.h"
#include "filesystem/dir_utility.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

using namespace ios_result;

namespace {

constexpr int kResampleMode = 1;
constexpr unsigned short kFolderMode = 0755;

// Makes the missing folders above the path; false when one cannot be made.
bool InterMakeParents(const std::string& path) {
  const std::string parent = zu::filesystem::path_utility::get_upper_dir(path.c_str());
  // The parent ends with "/", which gives its last folder the same mode as the others.
  return parent.empty() || zu::filesystem::dir_utility::make_dir_tree(parent.c_str(), kFolderMode) == 0;
}

}  // namespace

int CIOSDevice::GetAPPIcon(std::string& appId, int width, std::string& picture) {
  // The phone's PNG and its scaled copy live in one private folder, removed on every path.
  zu::filesystem::scoped_tmp_dir folder;
  if (folder.path().empty())
    return kFileFailed;
  const std::string png = folder.path() + "icon.png";
  const int code = InterGPNGIcon(appId, png);
  if (code != 0)
    return code;
  if (width % 2 != 0 && width < INT_MAX)
    ++width;
  // Scaled in the private folder first: a failure leaves the output path as it was.
  const std::string scaled = folder.path() + "scaled." + zu::filesystem::path_utility::get_file_ext(picture.c_str());
  if (!ImageCore_ZoomPic(png, scaled, width, width, kResampleMode) || !InterMakeParents(picture) ||
      !zu::filesystem::file_utility::copy_file_replacing(scaled.c_str(), picture.c_str()))
    return kFileFailed;
  return 0;
}

int CIOSDevice::InterGPNGIcon(const std::string& bundleId, const std::string& png) {
  boost::mutex::scoped_lock guard(m_mutexApp);
  CIOSServiceHandle connection;
  if (!connection.Start(*this, "com.apple.springboardservices"))
    return kServiceNotStarted;
  CVariant request;
  if (bundleId.empty()) {
    request.Add("command", CVariant("getHomeScreenWallpaperPNGData"));
  } else {
    request.Add("command", CVariant("getIconPNGData"));
    request.Add("bundleId", CVariant(bundleId));
  }
  if (!AMDSendMessage(connection.Get(), request))
    return kSendFailed;
  CVariant reply;
  if (!AMDRecvMessage(connection.Get(), reply))
    return kReceiveFailed;
  const CVariant* data = zu::VariantEntry(reply, "pngData", VariantType_Buffer);
  const auto* bytes = data ? data->GetP<boost::shared_array<unsigned char>>() : nullptr;
  if (!bytes || data->m_nBufLen < 0)
    return kBadReply;
  if (!InterMakeParents(png) || !zu::filesystem::file_utility::write_file_replacing(
                                    png.c_str(), bytes->get(), static_cast<size_t>(data->m_nBufLen)))
    return kFileFailed;
  return 0;
}
