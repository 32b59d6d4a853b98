// The probe device's relay road: a prepared relay archive.
#include "ProbeDevice.h"

#include <fstream>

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
