// The scripted fetch roads of the message tests' device object.
#include "FetchDevice.h"

#include <fstream>

#include <boost/filesystem.hpp>

#include "filesystem/path_utility.h"

// Both methods record the request and then play what the test scripted. The relay writes its bytes
// only for code 0; the backup copies the files found in delivers and puts each copy's path into
// the caller's map, leaving other entries unchanged. The backup's code does not depend on what was
// copied.
int FetchDevice::GetFileReplay(const std::string& sources, const std::string& file) {
  relaySources.push_back(sources);
  relayFile = file;
  if (relayCode == 0)
    std::ofstream(file, std::ios::binary) << relayBytes;
  return relayCode;
}

int FetchDevice::GetFilByBackup(std::map<std::string, std::string>& files, TavroProgress progress) {
  backupProgress = progress;
  std::vector<std::string> keys;
  for (const auto& entry : files)
    keys.push_back(entry.first);
  backupKeys.push_back(keys);
  backupFolder = zu::filesystem::path_utility::get_tmpdata_dir();
  int copied = 0;
  for (auto& entry : files) {
    auto source = delivers.find(entry.first);
    if (source == delivers.end())
      continue;
    // Every copy has the same file name, so the counter gives each its own folder, such as
    // udid/2/copy for the second.
    const std::string copy = backupFolder + "udid/" + std::to_string(++copied) + "/copy";
    boost::filesystem::create_directories(backupFolder + "udid/" + std::to_string(copied));
    boost::filesystem::copy_file(source->second, copy);
    entry.second = copy;
  }
  if (copied == 0)
    boost::filesystem::remove_all(backupFolder);  // a fetch without copies leaves no folder
  return backupCode;
}
