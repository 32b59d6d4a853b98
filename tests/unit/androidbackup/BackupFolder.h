// A backup folder in a fresh temporary place, with files the test names, removed with the fixture.
#pragma once

#include <fstream>
#include <string>

#include <boost/filesystem.hpp>

class BackupFolder {
 public:
  BackupFolder() : root_(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("bk-%%%%%%%%")) {
    boost::filesystem::create_directories(root_);
  }
  ~BackupFolder() { boost::filesystem::remove_all(root_); }
  BackupFolder(const BackupFolder&) = delete;
  BackupFolder& operator=(const BackupFolder&) = delete;

  std::string Path() const { return root_.string(); }
  // Writes the file at the relative path, making its folders.
  void Write(const std::string& relative, const std::string& content) const {
    const boost::filesystem::path file = root_ / relative;
    boost::filesystem::create_directories(file.parent_path());
    std::ofstream(file.string(), std::ios::binary) << content;
  }
  void Folder(const std::string& relative) const { boost::filesystem::create_directories(root_ / relative); }
  void Remove(const std::string& relative) const { boost::filesystem::remove_all(root_ / relative); }

 private:
  boost::filesystem::path root_;
};
