// Drives Android device objects, made from USB device records as the monitor makes them, by commands read from
// standard input. Each command prints its JSON lines (progress and lists included), then {"done":true}.
//   module DIR EDITION     the working folder and the edition, as the monitor's Init stores them, with the host
//                          name, the log beside the folder and the alias store in it
//   usb SERIAL [INSTANCE]  a new device object for a USB phone (serial number, location id text)
//   wifi ADDRESS           a new device object for a Wi-Fi phone
//   use N                  makes the N-th device object (from 0) the current one
//   call NAME [JSON]       the host's device operation of that name on the current object
//   post TYPE TIMEOUT [DATA]        one command through the channel: its code and reply
//   posts COUNT TYPE [DATA]         the same command from COUNT threads at once
//   state                  the current object's ports, mode and adb serial
//   serial                 the serial number of the current object's record
//   update NAME PREFIX ITEMS  the change operation of that name (UpdateSMS, UpdateCallhistroy, UpdateNotes or
//                          UpdateBookmark) with its answer text starting as PREFIX: its code and answer
//   import KIND AT ITEMS   an upload of the items as media of the kind, whose cancel flag is set by the first
//                          progress report of item AT (before the upload for 0): its code and result text
//   backup AT FOLDER       a backup into the folder whose cancel flag is set by the first progress report of stage
//                          AT (before the backup for 0, never for 6): its code
//   adb LINE               one adb command line
//   threads                the process's thread count
//   quit
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "AdbLib/ExecuteADBCommand.h"
#include "DeviceCalls.h"
#include "GUIDHelp.h"
#include "HostOutput.h"
#include "ProbeKit.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/SqliteManager2.h"
#include "Vestrel/VestrelModule.h"
#include "WriteLog.h"
#include "XNetCore/XNetCore.h"

namespace {

using probe::Rest;

Json::Value State(CTavroAndroidDevice& device) {
  Json::Value out;
  Tavro_ConnectMode mode = Tavro_ConnectMode_USB;
  device.GetConnectMode(mode);
  out["CommandPort"] = device.GetCommandPort();
  out["SecondPort"] = device.GetSecondPort();
  out["ConnectMode"] = static_cast<int>(mode);
  out["AdbSerial"] = device.GetUsbDevice()->GetAdbSerial();
  return out;
}

// Reports each upload's or backup's progress and sets the cancel flag once item or stage `at` reports.
class CCancellingProgress : public IProgressCallback {
 public:
  CCancellingProgress(int at, int* cancel) : m_nAt(at), m_pCancel(cancel) {}
  int OnProgress(int kind, int step, const char* text, float first, float second) override {
    Json::Value line;
    line["progress"]["kind"] = kind;
    line["progress"]["step"] = step;
    line["progress"]["text"] = text ? text : "";
    line["progress"]["first"] = first;
    line["progress"]["second"] = second;
    host::PrintLine(line);
    if (step >= m_nAt)
      __atomic_store_n(m_pCancel, 1, __ATOMIC_RELAXED);
    return 0;
  }

 private:
  int m_nAt;
  int* m_pCancel;
};

}  // namespace

int main() {
  NetCore_Init();
  std::vector<boost::shared_ptr<CTavroAndroidDevice>> devices;
  boost::shared_ptr<CTavroAndroidDevice> current;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    Json::Value out;
    if (command == "quit")
      break;
    if (command == "module") {
      int edition = 0;
      in >> _AtlModuleAndroid.m_strAppDir >> edition;
      _AtlModuleAndroid.m_nEdition = edition;
      _AtlModuleAndroid.Init();
      char hostName[256] = {};
      gethostname(hostName, sizeof hostName - 1);
      _AtlModuleAndroid.m_strHostName = hostName;
      std::filesystem::create_directories(_AtlModuleAndroid.m_strAppDir + "/../log");
      CWriteLog::Get()->InitLog((_AtlModuleAndroid.m_strAppDir + "/../log/TavroVestrel.log").c_str(), 1);
      CSqliteManager2::get_instance()->Init();
      out["module"] = _AtlModuleAndroid.m_strPackage;
    } else if (command == "usb" || command == "wifi") {
      auto record = boost::make_shared<USBDevice>();
      std::string first, instance;
      in >> first >> instance;
      if (command == "usb") {
        record->SetSerialNumber(first);
        record->InstanceID = instance.empty() ? "14100000" : instance;
      } else {
        record->WifiIP = first;
        record->InstanceID = CGUIDHelp::CreateGUID_N();
      }
      current = MakeAndroidDevice(record);
      devices.push_back(current);
      current->GetIdentify(line);
      out["device"] = line;
    } else if (command == "use") {
      size_t n = 0;
      in >> n;
      if (n < devices.size())
        current = devices[n];
      out["use"] = n < devices.size();
    } else if (!current && command != "adb" && command != "threads") {
      out["error"] = "no device object";
    } else if (command == "call") {
      std::string name;
      in >> name;
      host::RunDeviceCall(current, name, Rest(in));
    } else if (command == "post") {
      int type = 0, timeout = -1;
      in >> type >> timeout;
      std::string reply;
      out["code"] = current->InterHttpPost(type, Rest(in), reply, timeout);
      out["reply"] = reply;
    } else if (command == "posts") {
      int count = 0, type = 0;
      in >> count >> type;
      const std::string data = Rest(in);
      std::vector<int> codes(count);
      std::vector<std::string> replies(count);
      std::vector<std::thread> threads;
      for (int n = 0; n < count; ++n)
        threads.emplace_back([&, n] { codes[n] = current->SendSimpleCommand(type, data, replies[n]); });
      for (auto& thread : threads)
        thread.join();
      for (int n = 0; n < count; ++n) {
        out["codes"].append(codes[n]);
        out["replies"].append(replies[n]);
      }
    } else if (command == "import") {
      int kind = 0, at = 0, cancel = 0;
      in >> kind >> at;
      if (at == 0)
        cancel = 1;
      std::string result;
      boost::shared_ptr<IProgressCallback> progress(new CCancellingProgress(at, &cancel));
      out["code"] =
          current->InterImportFile(static_cast<MediaFileType>(kind), Rest(in), "", progress, &cancel, result, "");
      out["result"] = result;
    } else if (command == "backup") {
      int at = 0, cancel = 0;
      in >> at;
      if (at == 0)
        cancel = 1;
      std::string folder = Rest(in);
      boost::shared_ptr<IProgressCallback> progress(new CCancellingProgress(at, &cancel));
      out["code"] = current->Backup(folder, progress, &cancel, nullptr);
    } else if (command == "update") {
      // update NAME PREFIX ITEMS: one of the change operations whose answer text starts as PREFIX
      std::string name, result, text;
      in >> name >> result;
      std::string items = Rest(in);
      TavroProgress none;
      const int code = name == "UpdateSMS"           ? current->UpdateSMS(items, none, text, result)
                       : name == "UpdateCallhistroy" ? current->UpdateCallhistroy(items, none, text, result)
                       : name == "UpdateNotes"       ? current->UpdateNotes(items, none, text, result)
                                                     : current->UpdateBookmark(items, none, text, result);
      out["code"] = code;
      out["result"] = result;
    } else if (command == "serial") {
      out["SerialNumber"] = current->GetUsbDevice()->GetSerialNumber();
    } else if (command == "state") {
      out = State(*current);
    } else if (command == "threads") {
      out["threads"] = probe::CountEntries("/proc/self/task");
    } else if (command == "adb") {
      std::string output;
      ExecuteADBCommand(Rest(in), output);
      out["out"] = output;
    } else {
      out["error"] = "unknown command";
    }
    if (!out.isNull())
      host::PrintLine(out);
    Json::Value done;
    done["done"] = true;
    host::PrintLine(done);
  }
  return 0;
}
