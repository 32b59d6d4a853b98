// The host's side of the contract: the device sink and the list and progress callbacks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroCallback.h"
#include "Ostrana/ITavroDevice.h"
#include "Ostrana/ITavroMonitorAddin.h"

namespace host {

// Prints each attach and detach and queues attached devices for the main thread, which runs the
// requested calls there (never on the monitor's thread, which holds the monitor's locks).
class CDeviceSink : public ITavroDeviceEvent {
 public:
  int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) override;

  // The next attached device, or an empty pointer when none came before the deadline.
  boost::shared_ptr<ITavroDevice> WaitAttached(std::chrono::steady_clock::time_point deadline);
  int AttachedCount();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<boost::shared_ptr<ITavroDevice>> m_queue;
  int m_nAttached = 0;
};

// Prints every list a device operation hands back.
class CListPrinter : public IGetInfoListCallback {
 public:
  explicit CListPrinter(std::string call) : m_strCall(std::move(call)) {}
  int OnGetInfoList(std::string& json, std::string& userText) override;

 private:
  std::string m_strCall;
};

// Prints one progress line per report: the numbers as reported, and under "labels" with the legend's names (the
// exact byte count of the files sent, when known, for the rounded total).
class CProgressPrinter : public IProgressCallback {
 public:
  CProgressPrinter(std::string call, long long sentBytes) : m_strCall(std::move(call)), m_nSentBytes(sentBytes) {}
  int OnProgress(int kind, int step, const char* text, float first, float second) override;

 private:
  std::string m_strCall;
  long long m_nSentBytes;
};

}  // namespace host
