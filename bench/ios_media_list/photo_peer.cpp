// The photo case's peer over libimobiledevice's AFC client: for every record of a file (photo_roll.py's lines) asks
// the phone for the file information of its path, as the listing does, and writes the listing's JSON array with
// jsoncpp. Prints the seconds these took (after the connection is made) and how many paths the phone has.
// Usage: photo_peer UDID RECORDS_FILE
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>

#include "common/afc_peer_connect.h"

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Seconds since 2001 as "YYYY/MM/DD hh:mm:ss" (UTC, the phone's offset 0).
std::string Time2001(double seconds) {
  const time_t at = static_cast<time_t>(978307200LL + static_cast<long long>(seconds));
  tm parts{};
  gmtime_r(&at, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts);
  return text;
}

int Rotation(int orientation) { return orientation == 3 ? 180 : orientation == 6 ? 90 : orientation == 8 ? 270 : 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s UDID RECORDS_FILE\n", argv[0]);
    return 2;
  }
  idevice_t dev = nullptr;
  afc_client_t afc = afc_peer_connect(argv[1], "photo_peer", &dev);
  if (!afc)
    return 1;
  std::ifstream records(argv[2]);
  if (!records)
    return 1;
  const double start = Now();
  Json::Value page(Json::arrayValue);
  long found = 0;
  for (std::string line; std::getline(records, line);) {
    std::istringstream fields(line);
    std::string id, path;
    double size = 0, created = 0, modified = 0, duration = 0;
    int width = 0, height = 0, orientation = 0;
    std::getline(fields, id, '\t');
    std::getline(fields, path, '\t');
    fields >> size >> created >> modified >> duration >> width >> height >> orientation;
    char** info = nullptr;
    const bool exists = afc_get_file_info(afc, path.c_str(), &info) == AFC_E_SUCCESS;
    afc_dictionary_free(info);
    found += exists ? 1 : 0;
    Json::Value photo(Json::objectValue);
    photo["CreateTime"] = Time2001(created);
    photo["Duration"] = duration * 1000;
    photo["Exist"] = exists ? 1 : 0;
    photo["Height"] = height;
    photo["ID"] = id;
    photo["ModifyTime"] = Time2001(modified);
    photo["Path"] = path;
    photo["Rotation"] = Rotation(orientation);
    photo["ShowName"] = path.substr(path.rfind('/') + 1);
    photo["Size"] = size;
    photo["Width"] = width;
    page.append(photo);
  }
  Json::FastWriter writer;
  const std::string json = writer.write(page);
  const double seconds = Now() - start;
  afc_client_free(afc);
  idevice_free(dev);
  std::printf("%.6f %ld %zu\n", seconds, found, json.size());
  return 0;
}
