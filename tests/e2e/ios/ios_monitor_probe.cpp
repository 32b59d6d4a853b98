// Runs the iOS monitor with a sink that prints each change (UDID, mode, HTTP port, device id) and, with
// "--delete-in-sink", asks the monitor to delete every attached device from inside the sink. Standard
// input carries monitor requests, one JSON text a line; each answer is printed as one JSON line.
#include <iostream>
#include <mutex>
#include <string>

#include <json/json.h>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/Kelvoro.h"
#include "LoggedDevice.h"

namespace {

std::mutex gPrintLock;

void Print(const Json::Value& line) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::lock_guard<std::mutex> guard(gPrintLock);
  std::cout << Json::writeString(builder, line) << std::endl;
}

class CPrintingSink : public ITavroDeviceEvent {
 public:
  CPrintingSink(CKelvoro& monitor, bool deleteInSink) : m_monitor(monitor), m_bDeleteInSink(deleteInSink) {}

  int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) override {
    auto* ios = dynamic_cast<CIOSDevice*>(dynamic_cast<CLoggedDevice&>(*device).Inner().get());
    Json::Value line;
    line["event"] = change == Tavro_DeviceChange_Attached ? "attached" : "detached";
    line["id"] = ios->m_strUDID;
    line["port"] = ios->m_nHttpPort;
    line["deviceId"] = ios->m_nDeviceId;
    Tavro_ConnectMode mode;
    device->GetConnectMode(mode);
    line["mode"] = static_cast<int>(mode);
    if (m_bDeleteInSink && change == Tavro_DeviceChange_Attached) {
      std::string request = "{\"Msg\":\"DeleteDevice\",\"DevID\":\"" + ios->m_strUDID + "\"}";
      std::string result;
      line["deleted"] = m_monitor.MonitorInvoke(request, result);
    }
    Print(line);
    return 0;
  }

 private:
  CKelvoro& m_monitor;
  bool m_bDeleteInSink;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: ios_monitor_probe WORKDIR [--delete-in-sink]\n";
    return 2;
  }
  const bool deleteInSink = argc > 2 && std::string(argv[2]) == "--delete-in-sink";
  CKelvoro monitor;
  boost::shared_ptr<ITavroDeviceEvent> sink(new CPrintingSink(monitor, deleteInSink));
  Json::Value start;
  start["init"] = monitor.Init(0, argv[1], sink);
  start["again"] = monitor.Init(0, argv[1], sink);
  start["listen"] = monitor.StartListen();
  Print(start);
  std::string request;
  while (std::getline(std::cin, request)) {
    std::string result = "untouched";
    Json::Value line;
    line["code"] = monitor.MonitorInvoke(request, result);
    line["result"] = result;
    Print(line);
  }
  return 0;
}
