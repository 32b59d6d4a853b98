// mediadb: reads, prints, makes and writes back pieces of iTunes databases, for developers and tests.
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"
#include "MediaDb.h"

namespace mediadb {

// Runs one command per process: main finds the first word in the command table, passes the
// remaining words to its function and returns the code it gives. JSON lines go to standard output
// and the usage text to standard error, so the two do not mix. The commands share the printing,
// the number parsing and the one device object defined here.
void Print(const Json::Value& line) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  std::cout << Json::writeString(builder, line) << "\n";
}

int Fail(const std::string& text) {
  Json::Value line;
  line["error"] = text;
  Print(line);
  return 1;
}

// Base 0 lets the prefix choose: "0x20" is 32, while a leading zero means octal, so "010" is 8.
// Trailing text and overflow are refused, but value may have been changed by then.
bool ParseNumber(const std::string& text, long long& value) {
  if (text.empty())
    return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 0);
  return errno == 0 && end && *end == '\0';
}

// Created on the first call and kept until the process ends, so ids counted on it run on through a
// command.
CIOSDevice* Device() {
  static CIOSDevice device(nullptr);
  return &device;
}

}  // namespace mediadb

namespace {

struct Command {
  int (*run)(const mediadb::Args&);
  const char* usage;
};

const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> commands = {
      {"objects", {mediadb::Objects, "objects FILE [OUT]   list the data objects of FILE, write them back to OUT"}},
      {"make",
       {mediadb::Make, "make TABLE OUT       a body made from a JSON table of tracks, playlists, albums, artists"}},
      {"dump", {mediadb::Dump, "dump FILE            the records of a database or a body as JSON lines"}},
      {"blank", {mediadb::Blank, "blank OUT            the blank database"}},
      {"import",
       {mediadb::Import, "import DB FILE TYPE OUT [PLAYLIST]  DB with FILE imported as a track of TYPE, unsigned"}},
      {"resave", {mediadb::Resave, "resave BODY OUT      a body read and written back"}},
      {"path", {mediadb::Path, "path TYPE EXT        a new device path for a media type"}},
      {"kind", {mediadb::Kind, "kind TYPE            the stored kind and format text of a media type"}},
  };
  return commands;
}

int Usage() {
  std::cerr << "usage: mediadb COMMAND ...\n";
  for (const auto& command : Commands())
    std::cerr << "  mediadb " << command.second.usage << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return Usage();
  auto found = Commands().find(argv[1]);
  if (found == Commands().end())
    return Usage();
  CMobileExportFun::get_instance()->Init();  // the property-list reading of book metadata goes through it
  mediadb::Args args(argv + 2, argv + argc);
  // A command returns 2 for wrong words without printing anything itself; the usage text is added
  // here.
  int rc = found->second.run(args);
  return rc == 2 ? Usage() : rc;
}
