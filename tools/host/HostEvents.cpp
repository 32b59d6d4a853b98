// The host's device sink and callbacks.
#include "HostEvents.h"

#include "HostOutput.h"
#include "ProgressLabels.h"

namespace host {

// Prints device and progress callbacks as JSON lines and hands attached devices to the thread that
// runs the calls. NotifyDeviceChange prints the event first, so the "attached" line precedes the
// output of that device's calls, then queues the device under m_mutex and wakes WaitAttached,
// which pops in arrival order. A detach is printed but leaves the queue and the count as they are.
// The two printers share no state with the sink and take no lock of their own, since PrintLine
// serialises the output.
int CDeviceSink::NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) {
  Json::Value line;
  line["event"] = change == Tavro_DeviceChange_Attached ? "attached" : "detached";
  if (device) {
    std::string id;
    Tavro_ConnectMode mode = Tavro_ConnectMode_USB;
    Tavro_DevicePlatform platform = Tavro_DevicePlatform_IOS;
    device->GetIdentify(id);
    device->GetConnectMode(mode);
    device->GetPlatform(platform);
    line["id"] = id;
    line["mode"] = static_cast<int>(mode);
    line["platform"] = static_cast<int>(platform);
  }
  PrintLine(line);
  if (change == Tavro_DeviceChange_Attached && device) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(device);
    ++m_nAttached;
    m_cond.notify_all();
  }
  return 0;
}

boost::shared_ptr<ITavroDevice> CDeviceSink::WaitAttached(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate is tested before any waiting, so a queued device is returned even when the
  // deadline has passed; WatchDevices relies on this when it passes the current time to drain the
  // queue.
  if (!m_cond.wait_until(lock, deadline, [this] { return !m_queue.empty(); }))
    return boost::shared_ptr<ITavroDevice>();
  boost::shared_ptr<ITavroDevice> device = m_queue.front();
  m_queue.pop_front();
  return device;
}

int CDeviceSink::AttachedCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counts attach events, not devices present now: it never goes down, and a phone attached twice
  // counts two.
  return m_nAttached;
}

int CListPrinter::OnGetInfoList(std::string& json, std::string& userText) {
  Json::Value line;
  line["call"] = m_strCall;
  line["list"] = JsonOrText(json);
  line["user"] = userText;
  PrintLine(line);
  return 0;
}

int CProgressPrinter::OnProgress(int kind, int step, const char* text, float first, float second) {
  Json::Value line;
  line["call"] = m_strCall;
  Json::Value& progress = line["progress"];
  progress["kind"] = kind;
  progress["step"] = step;
  progress["text"] = text ? text : "";
  progress["first"] = first;
  progress["second"] = second;
  // Null for an operation without a legend, and the line then carries the raw numbers alone.
  const Json::Value labels = ProgressLabels(m_strCall, kind, step, first, second, m_nSentBytes);
  if (!labels.isNull())
    line["labels"] = labels;
  PrintLine(line);
  return 0;
}

}  // namespace host
