// The objects behind the IOKit layer's handles: services, iterators, interest notifications and ports.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IOKit/IOKitLib.h"
#include "IOKit/UsbBus.h"

struct IOKitObject {
  enum Kind { kService, kIterator, kInterest };
  explicit IOKitObject(Kind k) : kind(k) {}
  virtual ~IOKitObject() = default;
  IOKitObject(const IOKitObject&) = delete;
  IOKitObject& operator=(const IOKitObject&) = delete;

  const Kind kind;
  std::atomic<int> refs{1};
};

struct InterService : IOKitObject {
  explicit InterService(UsbBusDevice d) : IOKitObject(kService), device(std::move(d)) {}
  const UsbBusDevice device;
};

// Services not yet taken; it owns one reference of each.
struct InterIterator : IOKitObject {
  InterIterator() : IOKitObject(kIterator) {}
  ~InterIterator() override;
  std::mutex lock;
  std::deque<InterService*> pending;
};

struct InterInterest : IOKitObject {
  InterInterest(IONotificationPort* p, InterService* s, IOServiceInterestCallback c, void* r);
  ~InterInterest() override;
  IONotificationPort* port;  // null once the port is gone
  InterService* service;     // retained
  IOServiceInterestCallback callback;
  void* refCon;
};

// A port: the bus it watches, the events read from it on its reader thread, and the registrations that
// the events are delivered to on the loop its source was added to.
struct IONotificationPort {
  IONotificationPort();
  ~IONotificationPort();

  // Starts and ends the reader thread (the source's schedule and cancel).
  void StartReading(CFRunLoopRef loop);
  void StopReading();
  // Delivers the events read so far (the source's perform, on the loop's thread).
  void Deliver();
  void Forget(InterInterest* interest);

  std::unique_ptr<IUsbBus> bus;
  CFRunLoopSourceRef source = nullptr;

  std::mutex lock;  // guards what follows
  std::deque<UsbBusEvent> events;
  IOServiceMatchingCallback matchCallback = nullptr;
  void* matchRefCon = nullptr;
  InterIterator* iterator = nullptr;  // retained
  std::multimap<std::string, InterInterest*> interests;
  CFRunLoopRef loop = nullptr;  // where the source was added; retained

  // Starts the reader once the source is on a loop and the bus is open. Lock held.
  void InterStartReader();

 private:
  void InterRead();

  std::thread m_reader;
  int m_wakeFd = -1;
};

// Takes one more reference of an object.
void InterRetain(IOKitObject* object);
