// Probe commands for the message and call-history operations of the device object.
#include "MessageCommands.h"

#include "ProbeDevice.h"
#include "ProbeText.h"
#include "filesystem/scoped_tmp.h"

using probe::CListKeeper;

// Fetches messages or call history into a CListKeeper, or has a relay source written to a
// temporary file, and reports the code under the command's name. The relayarchive command works
// only on a CProbeDevice, whose archive path it sets.
bool RunMessageCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  // Null for another kind of device; relayarchive then falls through to false like an unknown
  // command.
  CProbeDevice* probeDevice = dynamic_cast<CProbeDevice*>(&device);
  std::string user = "probe";
  if (command == "sms" || command == "calls") {
    boost::shared_ptr<CListKeeper> keeper(new CListKeeper);
    out[command] =
        command == "sms" ? device.GetSMS(keeper, TavroProgress(), user) : device.GetCallhistroy(keeper, user);
    out["list"] = keeper->m_list;
  } else if (command == "filerelay") {
    std::string source;
    in >> source;
    zu::filesystem::scoped_tmp_file file;
    // The file goes when this branch ends, so only the code is reported.
    out["filerelay"] = device.GetFileReplay(source, file.path());
  } else if (command == "relayarchive" && probeDevice) {
    std::string path;
    in >> path;
    probeDevice->m_strRelayArchive = path == "-" ? std::string() : path;
    out["relayarchive"] = probeDevice->m_strRelayArchive;
  } else {
    return false;
  }
  return true;
}
