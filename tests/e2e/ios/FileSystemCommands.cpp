// Probe commands for the file-system objects a device hands out.
#include "FileSystemCommands.h"

#include <map>

#include "JsonText.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Ostrana/ITavroFileSystem.h"
#include "ProbeText.h"
#include "ProgressRecorder.h"

namespace {

using probe::Parsed;
using probe::Rest;

// Holds the file systems got from a device, keyed by the root text, and runs listing, query,
// create, delete and copy commands on them. "fs" has to fetch a root before the other commands can
// use it, and the entry stays until "fsdrop" or ReleaseFileSystems removes it. Word reads the
// plain arguments and Rest the trailing JSON.
std::map<std::string, boost::shared_ptr<ITavroFileSystem>> g_fileSystems;

std::string Word(std::istringstream& in) {
  std::string word;
  in >> word;
  return word == "-" ? std::string() : word;
}

}  // namespace

void ReleaseFileSystems() { g_fileSystems.clear(); }

bool RunFileSystemCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  // Short commands are fine here: compare takes the characters there are, so "f" or an empty text
  // is simply unequal.
  if (command.compare(0, 2, "fs") != 0)
    return false;
  const std::string root = Word(in);
  if (command == "fs") {
    // Asking for the same root again replaces the held object with the new one.
    g_fileSystems[root] = device.GetFileSystemInstance(root);
    out["fs"] = static_cast<bool>(g_fileSystems[root]);
    return true;
  }
  if (command == "fsdrop") {
    out["fsdrop"] = g_fileSystems.erase(root) == 1;
    return true;
  }
  auto found = g_fileSystems.find(root);
  // This test runs before the command name is checked, so an unknown fs command on a root not held
  // gets this error and true, while on a held root it gets false.
  if (found == g_fileSystems.end()) {
    out["error"] = "no file system";
    return true;
  }
  ITavroFileSystem& files = *found->second;
  std::string answer = "unchanged";
  auto progress = boost::shared_ptr<CRecordProgress>(new CRecordProgress);
  if (command == "fslist") {
    std::string dir = Word(in);
    int recursive = 0;
    in >> recursive;
    out["rc"] = files.GetFileList(dir, recursive, answer);
  } else if (command == "fstype") {
    std::string path = Word(in);
    // Not a value the call is expected to give, so a -1 in "type" means GetFileType left it alone.
    Tavro_FileType type = static_cast<Tavro_FileType>(-1);
    out["rc"] = files.GetFileType(path, &type);
    out["type"] = static_cast<int>(type);
    return true;
  } else if (command == "fsinfo") {
    std::string path = Word(in);
    out["rc"] = files.GetFileInfo(path, answer);
  } else if (command == "fsmkdir") {
    std::string parent = Word(in);
    std::string name = Word(in);
    out["rc"] = files.CreateDir(parent, name, answer);
  } else if (command == "fsdel") {
    std::string path = Word(in);
    out["rc"] = files.DeleteFile(path);
    // Returns early because there is no answer text, and the shared ending would add the
    // "unchanged" seed as "json". fstype and fsget do the same.
    return true;
  } else if (command == "fsput") {
    std::string target = Word(in);
    int cancel = 0;
    in >> cancel;
    // The JSON is taken last, once the folder and the cancel number are off the stream.
    std::string items = Rest(in);
    out["rc"] = files.CopyFileToDevice(items, target, answer, &cancel, progress);
    out["progress"] = progress->m_reports;
  } else if (command == "fsget") {
    int cancel = 0;
    in >> cancel;
    std::string items = Rest(in);
    out["rc"] = files.CopyFileToLocal(items, &cancel, progress);
    out["progress"] = progress->m_reports;
    return true;
  } else {
    return false;
  }
  out["json"] = Parsed(answer);
  return true;
}
