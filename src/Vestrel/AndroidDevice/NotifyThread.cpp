// The notification thread: the companion app's "notify" long poll, and the phone-gone event it reports.
#include <chrono>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "JsonText.h"
#include "Vestrel/VestrelModule.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "WriteLog.h"
#include "XNetCore/XNetCore.h"

namespace {

constexpr int kPhoneGoneEvent = 99;
constexpr int kPost = 1;
// A long poll the app leaves unanswered this long ends and the next one starts.
constexpr int kNotifyPollSeconds = 120;
// Least time from one poll's start to the next one's, however quickly the app answers.
constexpr std::chrono::milliseconds kNotifyPollInterval(200);
constexpr int kTimedOut = 28;  // the transfer layer's time-out

void InterLog(const std::string& text) { CWriteLog::Get()->WriteAndroidLog(text.c_str()); }

bool InterIsPhoneGone(const Json::Value& root) {
  if (!root.isObject())
    return false;
  const Json::Value& type = root["MsgType"];
  return type.isNumeric() && type.asDouble() == kPhoneGoneEvent;
}

}  // namespace

int CTavroAndroidDevice::RegisterAutoNotifyEvent(boost::shared_ptr<ITavroDeviceEvent> sink) {
  boost::shared_ptr<CTavroAndroidDevice> self = weak_from_this().lock();  // not const: the thread moves it
  if (!self) {
    InterLog("RegisterAutoNotifyEvent: the device object has no owner");
    std::lock_guard<std::mutex> guard(m_notifyMutex);
    m_pNotifySink = sink;
    return 0;
  }
  while (true) {
    InterJoinNotifyThread(InterStopNotifyThread());
    std::lock_guard<std::mutex> guard(m_notifyMutex);
    if (!m_bNotifyFinished)
      continue;  // another registration started one meanwhile
    // Set with the new thread: the old one lets go of its sink as it ends.
    m_pNotifySink = sink;
    m_bNotifyFinished = false;
    m_pNotifyThread.reset(new boost::thread([self]() mutable {
      // The thread's reference goes when the thread ends, whoever else still holds the object.
      const boost::shared_ptr<CTavroAndroidDevice> device = std::move(self);
      device->AutoNotifySendMsg();
    }));
    return 0;
  }
}

boost::shared_ptr<boost::thread> CTavroAndroidDevice::InterStopNotifyThread() {
  std::lock_guard<std::mutex> guard(m_notifyMutex);
  if (!m_pNotifyThread || m_bNotifyFinished)
    return boost::shared_ptr<boost::thread>();
  m_bNotifyFinished = true;
  m_pNotifyThread->interrupt();
  return m_pNotifyThread;
}

void CTavroAndroidDevice::InterJoinNotifyThread(const boost::shared_ptr<boost::thread>& thread) {
  if (thread && thread->get_id() != boost::this_thread::get_id())
    thread->join();
}

void CTavroAndroidDevice::AutoNotifySendMsg() {
  InterLog("AutoNotifySendMsg begin");
  std::string id;
  GetIdentify(id);
  InterLog(id);
  while (true) {
    InterLog("AutoNotifySendMsg begin interruption");
    try {
      boost::this_thread::interruption_point();
    } catch (const boost::thread_interrupted&) {
      break;
    }
    InterLog("AutoNotifySendMsg after interruption");
    const std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now() + kNotifyPollInterval;
    std::string reply;
    const int timeout = TestWaitSeconds(kNotifyPollSeconds);
    const int code = NetCore_HttpRequest(GetAppAddress() + "/notify", std::string(), reply, nullptr, kPost, timeout);
    Json::Value root;
    if (zu::ParseJson(reply, root)) {
      if (InterIsPhoneGone(root))
        m_nPhoneGone = 1;
      InterLog(reply);
      if (m_nPhoneGone) {
        boost::shared_ptr<ITavroDeviceEvent> sink;
        {
          std::lock_guard<std::mutex> guard(m_notifyMutex);
          sink = m_pNotifySink;
        }
        if (sink)
          sink->NotifyDeviceChange(shared_from_this(), Tavro_DeviceChange_Detached);
        InterLog("autoNotifyThread PhoneDisConnect");
        break;
      }
    }
    if (code != 0 && code != kTimedOut) {
      InterLog(reply);
      break;
    }
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    try {
      if (rest.count() > 0)
        boost::this_thread::sleep(boost::posix_time::milliseconds(rest.count()));
    } catch (const boost::thread_interrupted&) {
      break;
    }
  }
  InterLog("autoNotifyThread exit");
  // Only this thread reports to the sink: once it ends the object lets go of it (a sink that keeps its
  // devices would otherwise keep this one for good).
  std::lock_guard<std::mutex> guard(m_notifyMutex);
  if (m_pNotifyThread && m_pNotifyThread->get_id() == boost::this_thread::get_id()) {
    m_bNotifyFinished = true;
    m_pNotifySink.reset();
  }
}
