// Line reading of the backup folder's text files.
#include "Vestrel/AndroidFileSystem/BackupLines.h"

#include <fstream>

void ReadBackupLines(const std::string& path, const std::function<void(const std::string&)>& read) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line))
    read(line);
}
