// The probe device's fetch roads: a backup by afc2 copies and a prepared relay archive.
#include "ProbeDevice.h"

#include <fstream>

#include <boost/filesystem.hpp>

#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "filesystem/path_utility.h"

namespace {

constexpr int kAllArrived = 2010;
constexpr int kNoConnection = 3000;

}  // namespace

int CProbeDevice::GetFileReplay(const std::string& sources, const std::string& file) {
  if (m_strRelayArchive.empty())
    return CIOSDevice::GetFileReplay(sources, file);
  // Copied by streams: the archive may lie on another file system than the temporary area.
  std::ifstream in(m_strRelayArchive, std::ios::binary);
  std::ofstream out(file, std::ios::binary);
  if (!in.is_open() || !out.is_open())
    return 103;
  out << in.rdbuf();
  out.flush();
  return out.bad() ? 103 : 0;
}

int CProbeDevice::GetFilByBackup(std::map<std::string, std::string>& files, TavroProgress progress) {
  if (!m_bBackupByAfc2)
    return CIOSDevice::GetFilByBackup(files, progress);
  afc_connection* afc = nullptr;
  if (OpenVendContainerFileSystem("SYSTEM", &afc) != 0 || !afc)
    return kNoConnection;
  CIOSFileSystem phone(afc);
  const std::string folder = zu::filesystem::path_utility::get_tmpdata_dir();
  size_t arrived = 0;
  for (auto& entry : files) {
    std::vector<unsigned char> data;
    if (phone.ReadFile(entry.first, data) != 0)
      continue;
    const std::string copy = folder + std::to_string(++arrived);
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    entry.second = copy;
  }
  if (arrived == 0)
    boost::filesystem::remove_all(folder);
  return arrived == files.size() ? kAllArrived : 0;
}
