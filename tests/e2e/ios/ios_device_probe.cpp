// Drives one CIOSDevice against a phone by commands read from standard input, one JSON line per answer.
// Commands: wait UDID [USB|Network], connect, disconnect, get KEY DOMAIN, set KEY DOMAIN TEXT (a "-"
// stands for the empty text), start NAME, echo TEXT, dlversion MAJOR MINOR, dlstatus, dldisconnect
// [REASON], close, state, disk, counts, release, quit, and those of DeviceCommands.h, SyncCommand.h,
// FileSystemCommands.h, PhotoCommands.h, ContactCommands.h, MediaLibraryCommands.h, MessageCommands.h,
// MediaDbCommands.h, NotesCommands.h, AfcCommands.h, AppCommands.h, CatalogueCommands.h and AtcCommands.h. The
// device is a CProbeDevice.
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <boost/shared_array.hpp>
#include <usbmuxd.h>
#include <json/json.h>

#include "AfcCommands.h"
#include "AppCommands.h"
#include "AtcCommands.h"
#include "BackupCommands.h"
#include "CoreFoundation/CoreFoundation.h"
#include "CatalogueCommands.h"
#include "ContactCommands.h"
#include "DeviceCommands.h"
#include "DeviceOpCommands.h"
#include "FileSystemCommands.h"
#include "MediaDbCommands.h"
#include "MediaLibraryCommands.h"
#include "MessageCommands.h"
#include "NotesCommands.h"
#include "PhotoCommands.h"
#include "ProbeDevice.h"
#include "ProbeKit.h"
#include "SyncCommand.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"

namespace {

// Reads commands line by line and answers from one device object and one service handle that the
// commands share. A detached thread listens for arrivals and files them in a map under a lock;
// "wait" takes an entry from there and builds the device from it. Commands that need a device are
// refused until a wait has succeeded, and the service commands work on the handle the last "start"
// left. Values read from the phone pass through ToJson, which descends into arrays and
// dictionaries.
Json::Value ToJson(const CVariant& value) {
  switch (value.m_vType) {
    case VariantType_String:
      return value.Get();
    case VariantType_UInt8:
    case VariantType_Int16:
    case VariantType_Int32:
    case VariantType_Int64:
      return Json::Int64(value.ToInt());
    case VariantType_Bool:
      return value.Get<bool>();
    case VariantType_Double:
      return value.Get<double>();
    case VariantType_Array: {
      Json::Value out(Json::arrayValue);
      for (const CVariant& item : *value.GetP<std::vector<CVariant>>())
        out.append(ToJson(item));
      return out;
    }
    case VariantType_Dict: {
      Json::Value out(Json::objectValue);
      for (const auto& entry : *value.GetP<std::map<std::string, CVariant>>())
        out[entry.first] = ToJson(entry.second);
      return out;
    }
    // The length comes from m_nBufLen, so zero bytes inside the buffer do not cut the text short.
    case VariantType_Buffer:
      return std::string(reinterpret_cast<const char*>(value.GetP<boost::shared_array<unsigned char>>()->get()),
                         value.m_nBufLen);
    default:
      return Json::Value();
  }
}

using probe::CountEntries;
using probe::Print;

// Takes one word up to white space, so a text with spaces yields only its first word. A missing
// word gives the empty text, just as "-" does.
std::string Arg(std::istringstream& in) {
  std::string word;
  in >> word;
  return word == "-" ? std::string() : word;
}

// Device arrivals on a listen thread of its own.
struct Arrivals {
  std::mutex lock;
  std::condition_variable changed;
  // Keyed by UDID and link, 1 for USB and 2 for other interfaces, so a phone reachable both ways
  // has two entries.
  std::map<std::pair<std::string, int>, am_device*> devices;

  static void OnNotify(am_device_notification_callback_info* info, void* self) {
    auto* arrivals = static_cast<Arrivals*>(self);
    if (info->msg != ADNCI_MSG_CONNECTED)
      return;
    CMobileExportFun* fun = CMobileExportFun::get_instance();
    CVariant udid;
    CFTypeRef text = fun->AMDeviceCopyDeviceIdentifier(info->dev);
    CCoreFoundation::ManagedTypeFromCFType(text, &udid);
    // The Copy call hands its reference to the caller, so it is released here, after the
    // conversion has read it.
    fun->CFRelease(text);
    // The notification runs on the listen thread while Wait reads the map on the main one.
    std::lock_guard<std::mutex> guard(arrivals->lock);
    arrivals->devices[{udid.Get(), fun->AMDeviceGetInterfaceType(info->dev) == 1 ? 1 : 2}] = info->dev;
    arrivals->changed.notify_all();
  }

  am_device* Wait(const std::string& udid, int type) {
    std::unique_lock<std::mutex> guard(lock);
    // The condition is tested before sleeping, so a phone that arrived earlier is found at once.
    // After 15 seconds without it the lookup below yields null.
    changed.wait_for(guard, std::chrono::seconds(15), [&] { return devices.count({udid, type}) > 0; });
    auto it = devices.find({udid, type});
    return it == devices.end() ? nullptr : it->second;
  }
};

}  // namespace

int main() {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  fun->Init();
  Arrivals arrivals;
  // CFRunLoopRun serves the loop of the thread that calls it, so subscribing and running share
  // this thread and the main one stays free to read commands.
  std::thread([&arrivals, fun] {
    am_device_notification* subscription = nullptr;
    fun->AMDeviceNotificationSubscribe(&Arrivals::OnNotify, 0, 0, &arrivals, &subscription);
    CFRunLoopRun();
  }).detach();

  boost::shared_ptr<CIOSDevice> device;
  // Set by "start" and used by the echo, dl and close commands; 0 means no service.
  long long service = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    Json::Value out;
    if (command == "quit")
      break;
    if (command == "release" || command == "wait")
      ReleaseFileSystems();  // before the device they were got from goes
    if (command == "counts") {
      out["fds"] = CountEntries("/proc/self/fd");
      out["threads"] = CountEntries("/proc/self/task");
      Print(out);
      continue;
    }
    if (command == "wait") {
      std::string udid = Arg(in);
      std::string kind = Arg(in);
      // A missing or unknown kind counts as USB.
      am_device* dev = arrivals.Wait(udid, kind == "Network" ? 2 : 1);
      // When the wait times out, the device from an earlier wait stays in use.
      if (dev) {
        device.reset(new CProbeDevice(dev));
        device->m_strUDID = udid;
        device->SetMode(kind == "Network" ? Tavro_ConnectMode_Network : Tavro_ConnectMode_USB);
        usbmuxd_device_info_t info{};  // the usbmux id the monitor gives its devices
        // A positive result means the device was found; otherwise m_nDeviceId keeps the value it
        // was constructed with.
        if (usbmuxd_get_device(udid.c_str(), &info, kind == "Network" ? DEVICE_LOOKUP_NETWORK : DEVICE_LOOKUP_USBMUX) >
            0)
          device->m_nDeviceId = info.handle;
      }
      out["wait"] = dev != nullptr;
      Print(out);
      continue;
    }
    if (RunMonitorCommand(command, in, out)) {
      Print(out);
      continue;
    }
    // True before the first successful wait and again after "release"; the branches below
    // dereference the pointer.
    if (!device) {
      out["error"] = "no device";
      Print(out);
      continue;
    }
    if (command == "connect") {
      std::string text;
      out["connect"] = device->ConnectToDevice(TavroProgress(), text);
    } else if (command == "disconnect") {
      out["disconnect"] = device->DisConnectDevice();
    } else if (command == "get") {
      std::string key = Arg(in);
      std::string domain = Arg(in);
      CVariant value;
      out["get"] = device->GetVariantKeyValue(key, domain, &value);
      out["value"] = ToJson(value);
    } else if (command == "set") {
      std::string key = Arg(in);
      std::string domain = Arg(in);
      out["set"] = device->SetVariantKeyValue(key, domain, CVariant(Arg(in)));
    } else if (command == "start") {
      // Cleared first so that "handle" reports this start and not an earlier one.
      service = 0;
      out["start"] = device->SecureStartService(Arg(in), &service);
      out["handle"] = service != 0;
    } else if (command == "echo") {
      CVariant message;
      message.Add("Text", CVariant(Arg(in)));
      out["sent"] = CIOSDevice::AMDSendMessage(service, message);
      CVariant reply;
      // Receives whatever the send returned, so the answer shows both results.
      out["received"] = CIOSDevice::AMDRecvMessage(service, reply);
      out["reply"] = ToJson(reply);
    } else if (command == "dlversion") {
      int major = 0, minor = 0;
      in >> major >> minor;
      out["dlversion"] = CIOSDevice::DLVersionExchange(service, major, minor);
    } else if (command == "dlstatus") {
      out["sent"] = CIOSDevice::AMDSendMessageStatusResponse(service, 0, "", CVariant());
      CVariant reply;
      out["received"] = CIOSDevice::AMDRecvMessage(service, reply);
      out["reply"] = ToJson(reply);
    } else if (command == "dldisconnect") {
      // The handle is kept here, so a following "close" still gets it.
      out["dldisconnect"] = CIOSDevice::DisconnectService(service, Arg(in));
    } else if (command == "close") {
      CIOSDevice::SecureCloseService(service);
      // Keeps later commands from using the closed handle.
      service = 0;
      out["close"] = true;
    } else if (command == "state") {
      out["connected"] = device->IsConnected();
      out["session"] = device->InSession();
    } else if (command == "disk") {
      long long freeBytes = 0, totalBytes = 0;
      device->GetDiskSpace(&freeBytes, &totalBytes);
      // long long need not be the type behind Json::Int64, and the cast settles which Json::Value
      // constructor is used.
      out["free"] = Json::Int64(freeBytes);
      out["total"] = Json::Int64(totalBytes);
    } else if (command == "release") {
      device.reset();
      out["release"] = true;
    } else if (!RunDeviceCommand(*device, command, in, out) && !RunSyncCommand(*device, command, in, out) &&
               !RunFileSystemCommand(*device, command, in, out) && !RunPhotoCommand(*device, command, in, out) &&
               !RunContactCommand(*device, command, in, out) && !RunMediaLibraryCommand(*device, command, in, out) &&
               !RunMessageCommand(*device, command, in, out) && !RunMediaDbCommand(*device, command, in, out) &&
               !RunNotesCommand(*device, command, in, out) && !RunAfcCommand(*device, command, in, out) &&
               !RunAppCommand(*device, command, in, out) && !RunCatalogueCommand(*device, command, in, out) &&
               !RunEBookCommand(*device, command, in, out) && !RunAtcCommand(*device, command, in, out) &&
               !RunBackupCommand(*device, command, in, out) && !RunDeviceOpCommand(*device, command, in, out)) {
      // Reached only after every handler has returned false. They are tried in turn on the same
      // stream until one accepts, so a handler that declines must leave the arguments unread for
      // the next.
      out["error"] = "unknown command";
    }
    Print(out);
  }
  // Runs after "quit" and at end of input alike, before the device is destroyed on leaving main.
  ReleaseFileSystems();
  return 0;
}
