// File access of the backup reader.
#include "Vestrel/AndroidFileSystem/BackupFiles.h"

#include <dirent.h>

#include <fstream>

void ReadBackupLines(const std::string& path, const std::function<void(const std::string&)>& read) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line))
    read(line);
}

bool IsListableFolder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr)
    return false;
  closedir(dir);
  return true;
}
