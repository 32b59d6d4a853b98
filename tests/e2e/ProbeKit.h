// Shared by the end-to-end probes: JSON lines on standard output, command words, /proc counts and waited reports.
#pragma once

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include <json/json.h>

namespace probe {

// One compact JSON line on standard output.
inline void Print(const Json::Value& line) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::cout << Json::writeString(builder, line) << std::endl;
}

// The rest of the command line after the words read so far.
inline std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

// Entries of a /proc folder, "." and ".." left out.
inline int CountEntries(const char* folder) {
  int count = 0;
  if (DIR* dir = opendir(folder)) {
    while (const dirent* entry = readdir(dir))
      count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// Reports other threads add, read or waited for by the command loop.
class CReports {
 public:
  void Add(const Json::Value& report) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reports.append(report);
    m_changed.notify_all();
  }

  Json::Value All() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_reports;
  }

  // Waits (up to the limit) until `count` reports have come; how many there are.
  int Wait(unsigned count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_changed.wait_for(guard, limit, [&] { return m_reports.size() >= count; });
    return static_cast<int>(m_reports.size());
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  Json::Value m_reports{Json::arrayValue};
};

}  // namespace probe
