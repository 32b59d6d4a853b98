// Notification ports: a reader thread watches the bus and wakes the loop, which delivers arrivals to the
// matching registration and removals and changes to the interest registrations of the device.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "IOKit/IOKitObjects.h"

namespace {

// Carries USB events from a reader thread to callbacks on a run loop, and counts the references of
// the handles involved. The reader waits on the bus, queues what it reads under the port's lock
// and signals the source; the loop then drains the queue and runs the callbacks with that lock
// released. Reading needs both a matching registration, which opens the bus, and a source added to
// a loop, and these may come in either order. Cancelling the source stops and joins the reader.
void InterSchedule(void* info, CFRunLoopRef loop, CFStringRef) {
  static_cast<IONotificationPort*>(info)->StartReading(loop);
}
void InterCancel(void* info, CFRunLoopRef, CFStringRef) { static_cast<IONotificationPort*>(info)->StopReading(); }
void InterPerform(void* info) { static_cast<IONotificationPort*>(info)->Deliver(); }

// True only if the provider class is a string equal to "IOUSBDevice". The value stays owned by the
// dictionary, so it is not released here; a name too long for the buffer fails the conversion and
// so does not match.
bool InterMatchesUsbDevices(CFDictionaryRef matching) {
  char name[sizeof(io_name_t)] = {};
  auto value = static_cast<CFStringRef>(CFDictionaryGetValue(matching, CFSTR(kIOProviderClassKey)));
  return value && CFGetTypeID(value) == CFStringGetTypeID() &&
         CFStringGetCString(value, name, sizeof name, kCFStringEncodingUTF8) &&
         strcmp(name, kIOUSBDeviceClassName) == 0;
}

}  // namespace

void InterRetain(IOKitObject* object) {
  if (object)
    ++object->refs;
}

// Services still pending were never handed out, so the iterator's reference of each is dropped
// here.
InterIterator::~InterIterator() {
  for (InterService* service : pending)
    IOObjectRelease(service);
}

InterInterest::InterInterest(IONotificationPort* p, InterService* s, IOServiceInterestCallback c, void* r)
    : IOKitObject(kInterest), port(p), service(s), callback(c), refCon(r) {
  // Keeps the device key readable for as long as the registration lives: Forget looks the entry up
  // by it.
  InterRetain(service);
}

InterInterest::~InterInterest() {
  // Must come before the service is released, since Forget reads the service's key. The port is
  // null when it was destroyed first.
  if (port)
    port->Forget(this);
  IOObjectRelease(service);
}

IONotificationPort::IONotificationPort() : bus(CreateUsbBus()) {
  CFRunLoopSourceContext context = {0, this, &InterSchedule, &InterCancel, &InterPerform};
  source = CFRunLoopSourceCreate(nullptr, 0, &context);
  // Non-blocking, so that clearing a counter that is already zero returns at once instead of
  // hanging StopReading.
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

IONotificationPort::~IONotificationPort() {
  CFRunLoopSourceInvalidate(source);  // stops the reader
  CFRelease(source);
  StopReading();
  if (m_wakeFd >= 0)
    close(m_wakeFd);
  std::lock_guard<std::mutex> guard(lock);
  // Registrations may outlive the port; without this their destructor would call Forget on freed
  // memory.
  for (auto& entry : interests)
    entry.second->port = nullptr;
  // Drops the port's reference only; an iterator the caller still holds stays valid.
  if (iterator)
    IOObjectRelease(iterator);
}

void IONotificationPort::StartReading(CFRunLoopRef target) {
  std::lock_guard<std::mutex> guard(lock);
  // The first loop is kept; adding the source to another one changes nothing until StopReading
  // clears it.
  if (loop)
    return;
  loop = target;
  CFRetain(loop);
  InterStartReader();
}

void IONotificationPort::InterStartReader() {
  // The joinable test matters: assigning to a std::thread that is still running ends the process.
  if (loop && !m_reader.joinable() && bus && bus->Fd() >= 0 && m_wakeFd >= 0)
    m_reader = std::thread(&IONotificationPort::InterRead, this);
}

void IONotificationPort::StopReading() {
  std::thread reader;
  CFRunLoopRef was = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    // The thread is taken out under the lock but joined outside it, because the reader takes the
    // same lock to queue events and a join under it could wait forever.
    reader.swap(m_reader);
    was = loop;
    loop = nullptr;
  }
  if (reader.joinable()) {
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof one) < 0) {
      // A counter that is already set wakes the reader as well.
    }
    reader.join();
    // The reader leaves without reading the counter, so it is reset here; left at 1, it would end
    // the next reader at its first poll.
    uint64_t count = 0;
    if (read(m_wakeFd, &count, sizeof count) < 0) {
      // Nothing was left to clear.
    }
  }
  CFRelease(was);
}

void IONotificationPort::InterRead() {
  pollfd fds[2] = {{bus->Fd(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
  for (;;) {
    // Waits without a time limit; only the bus, the wake counter or a signal ends the wait.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    // Tested before the bus, so a stop request wins over events that are ready at the same moment.
    if (fds[1].revents)
      return;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
      return;
    std::vector<UsbBusEvent> read;
    bus->Read(read);
    if (read.empty())
      continue;
    CFRunLoopRef target = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock);
      for (UsbBusEvent& event : read)
        events.push_back(std::move(event));
      target = loop;
    }
    // Signalled after the events are queued, so the delivery it triggers finds them; the wake-up
    // is for a loop that is asleep.
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(target);
  }
}

// One call empties the queue, however many signals led to it. The lock is taken afresh for each
// event and is free during callbacks, so these may add or release registrations. A callback must
// not destroy the port, as the loop returns to its lock afterwards.
void IONotificationPort::Deliver() {
  for (;;) {
    UsbBusEvent event{UsbBusEvent::kChange, UsbBusDevice()};
    IOServiceMatchingCallback match = nullptr;
    void* refCon = nullptr;
    InterIterator* matched = nullptr;
    std::vector<InterInterest*> told;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (events.empty())
        return;
      event = std::move(events.front());
      events.pop_front();
      if (event.kind == UsbBusEvent::kArrival) {
        // Arrivals are dropped when the registration was made without a callback.
        if (!iterator || !matchCallback)
          continue;
        match = matchCallback;
        refCon = matchRefCon;
        matched = iterator;
        InterRetain(matched);
      } else {
        auto range = interests.equal_range(event.device.key);
        for (auto it = range.first; it != range.second; ++it) {
          // The extra reference keeps the registration alive through its callback, even if the
          // callback releases it.
          InterRetain(it->second);
          told.push_back(it->second);
        }
      }
    }
    if (matched) {
      {
        std::lock_guard<std::mutex> guard(matched->lock);
        // The iterator's lock ends before the callback runs, because the callback is expected to
        // call IOIteratorNext, which takes it again.
        matched->pending.push_back(new InterService(std::move(event.device)));
      }
      match(refCon, matched);
      IOObjectRelease(matched);
    }
    // Only the event's device may have been moved from, so its kind is still good. For an arrival
    // the list is empty and the message goes unused.
    const uint32_t message =
        event.kind == UsbBusEvent::kRemoval ? kIOMessageServiceIsTerminated : kIOMessageServiceBusyStateChange;
    for (InterInterest* interest : told) {
      interest->callback(interest->refCon, interest->service, message, nullptr);
      IOObjectRelease(interest);
    }
  }
}

void IONotificationPort::Forget(InterInterest* interest) {
  std::lock_guard<std::mutex> guard(lock);
  auto range = interests.equal_range(interest->service->device.key);
  for (auto it = range.first; it != range.second; ++it) {
    // Several registrations can share one device key, so the entry is picked by its address.
    if (it->second == interest) {
      interests.erase(it);
      return;
    }
  }
}

CFMutableDictionaryRef IOServiceMatching(const char* name) {
  if (!name)
    return nullptr;
  CFMutableDictionaryRef matching =
      CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef value = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
  CFDictionarySetValue(matching, CFSTR(kIOProviderClassKey), value);
  // The dictionary retains the value, so the creating reference is given up.
  CFRelease(value);
  return matching;
}

IONotificationPortRef IONotificationPortCreate(mach_port_t) { return new IONotificationPort(); }

void IONotificationPortDestroy(IONotificationPortRef notify) { delete notify; }

CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify) {
  return notify ? notify->source : nullptr;
}

kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification) {
  // Worked out before the release below, which happens on every path because the call consumes the
  // reference even when it fails.
  const bool usable = matching && InterMatchesUsbDevices(matching);
  CFRelease(matching);
  if (!notifyPort || !notification || !notificationType || strcmp(notificationType, kIOFirstMatchNotification) != 0)
    return kIOReturnBadArgument;
  *notification = nullptr;
  if (!usable)
    return kIOReturnUnsupported;
  std::lock_guard<std::mutex> guard(notifyPort->lock);
  if (notifyPort->iterator)
    return kIOReturnUnsupported;  // one matching registration per port
  std::vector<UsbBusDevice> present;
  // A failed open leaves the port without an iterator, so it does not use up the single
  // registration.
  if (!notifyPort->bus || !notifyPort->bus->Open(present))
    return kIOReturnNoDevice;
  // Devices already present are only listed, not announced: the caller has to drain the iterator
  // once itself.
  auto* iterator = new InterIterator();
  for (UsbBusDevice& device : present)
    iterator->pending.push_back(new InterService(std::move(device)));
  notifyPort->matchCallback = callback;
  notifyPort->matchRefCon = refCon;
  notifyPort->iterator = iterator;
  notifyPort->InterStartReader();  // when the source was added to a loop already
  // The count goes from 1 to 2: one reference for the port, one for the caller.
  InterRetain(iterator);
  *notification = iterator;
  return KERN_SUCCESS;
}

kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification) {
  if (!notifyPort || !service || service->kind != IOKitObject::kService || !callback || !notification ||
      !interestType || strcmp(interestType, kIOGeneralInterest) != 0)
    return kIOReturnBadArgument;
  auto* device = static_cast<InterService*>(service);
  if (device->device.fail == "IOServiceAddInterestNotification")
    return kIOReturnNotResponding;
  // Its single reference belongs to the caller. The map holds a bare pointer, which the destructor
  // removes through Forget.
  auto* interest = new InterInterest(notifyPort, device, callback, refCon);
  {
    std::lock_guard<std::mutex> guard(notifyPort->lock);
    notifyPort->interests.emplace(device->device.key, interest);
  }
  *notification = interest;
  return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t iterator) {
  if (!iterator || iterator->kind != IOKitObject::kIterator)
    return nullptr;
  auto* it = static_cast<InterIterator*>(iterator);
  std::lock_guard<std::mutex> guard(it->lock);
  if (it->pending.empty())
    return nullptr;
  // The iterator's reference passes to the caller, so the count does not change.
  InterService* next = it->pending.front();
  it->pending.pop_front();
  return next;
}

kern_return_t IOObjectRelease(io_object_t object) {
  if (!object)
    return kIOReturnBadArgument;
  // The decrement is atomic, so just one caller sees zero. Deleting a registration takes its
  // port's lock, so the last reference of one must not be dropped while holding it.
  if (--object->refs == 0)
    delete object;
  return KERN_SUCCESS;
}
