// Probe commands for the backup engine.
#include "BackupCommands.h"

#include <map>
#include <vector>

#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "ProgressRecorder.h"

namespace {

Json::Value FilesJson(const std::map<std::string, std::string>& files) {
  // Starts as an object so that an empty map is answered as {} and not as null.
  Json::Value json(Json::objectValue);
  for (const auto& entry : files)
    json[entry.first] = entry.second;
  return json;
}

std::map<std::string, std::string> Keys(std::istringstream& in) {
  std::map<std::string, std::string> files;
  std::string key;
  while (in >> key) {
    // Indexing creates the key with an empty value, so a repeated key counts once. "-" adds
    // nothing, which makes "capture -" an explicitly empty request.
    if (key != "-")
      files[key];
  }
  return files;
}

}  // namespace

bool RunBackupCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  char user[] = "probe";  // handed to the progress sink as its text
  if (command == "capture") {
    std::map<std::string, std::string> files = Keys(in);
    // The same map is request and answer: the keys go in, and whatever values the call leaves
    // there are reported, also when it fails.
    out["capture"] = device.GetFilByBackup(files, TavroProgress());
    out["files"] = FilesJson(files);
  } else if (command == "backup") {
    std::string folder;
    int withProgress = 0;
    int cancelAt = 0;
    in >> folder >> withProgress >> cancelAt;
    // Without a sink no report can raise the flag, so "backup DIR 0 1" sets it beforehand. "backup
    // DIR 1 3" starts at 0 and leaves it to the recorder at report 3.
    int cancel = !withProgress && cancelAt > 0 ? 1 : 0;
    boost::shared_ptr<CRecordProgress> progress(new CRecordProgress(&cancel, cancelAt));
    CIOSBackup engine(&device);
    // The recorder exists either way but reaches the engine only when asked for; otherwise its
    // reports are answered as they stand.
    out["backup"] = engine.Backup(folder, withProgress ? progress : TavroProgress(), &cancel, user, nullptr);
    out["progress"] = progress->m_reports;
  } else {
    return false;
  }
  return true;
}
