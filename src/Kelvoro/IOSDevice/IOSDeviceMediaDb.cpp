// Device object: places the bundle's blank iTunes database on a phone that has none or an empty one.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "Kelvoro/MobileExportFun.h"
#include "filesystem/bundle_utility.h"

namespace {

const char kMediaDbPath[] = "/iTunes_Control/iTunes/iTunesCDB";
// Bytes written to the phone per AFC write.
constexpr size_t kUploadPiece = 100000;
// True when the phone has the file with at least one byte in it.
bool InterHasContent(afc_connection* afc, const char* path) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  afc_dictionary* info = nullptr;
  if (fun->AFCFileInfoOpen(afc, path, &info) != 0 || !info)
    return false;
  bool content = false;
  char* key = nullptr;
  char* value = nullptr;
  while (fun->AFCKeyValueRead(info, &key, &value) == 0 && key && value) {
    if (strcmp(key, "st_size") == 0)
      content = strtoull(value, nullptr, 10) > 0;
  }
  fun->AFCKeyValueClose(info);
  return content;
}

// Copies the local file to the phone path; a failed write leaves no partial file behind.
bool InterUpload(afc_connection* afc, const std::string& local, const char* path) {
  std::ifstream in(local, std::ios::binary);
  if (!in)
    return false;
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  AFCFileRef ref = 0;
  if (fun->AFCFileRefOpen(afc, path, kAFCModeWriteTruncate, &ref) != 0)
    return false;
  std::vector<char> piece(kUploadPiece);
  bool ok = true;
  while (ok && in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::streamsize n = in.gcount();
    if (n > 0)
      ok = fun->AFCFileRefWrite(afc, ref, piece.data(), static_cast<uint32_t>(n)) == 0;
  }
  fun->AFCFileRefClose(afc, ref);
  if (!ok)
    fun->AFCRemovePath(afc, path);
  return ok;
}

}  // namespace

void CIOSDevice::InterUploadBlankMediaDb() {
  afc_connection* afc = m_mediaAfc.Get();
  if (!afc || InterHasContent(afc, kMediaDbPath))
    return;
  std::string local = zu::filesystem::bundle_utility::get_resource_path("iTunesCDB");
  if (!local.empty())
    InterUpload(afc, local, kMediaDbPath);
}
