// Device object: framed property-list messages, raw blocks and the DeviceLink control messages.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include <cstdint>
#include <vector>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/MobileExportFun.h"

namespace {

// Fills a slot that has no value, so the elements after it keep their positions.
const char kEmptyParameter[] = "___EmptyParameterString___";
const char kVersionExchange[] = "DLMessageVersionExchange";

// True when the message is an array holding the string `name` at any position.
bool InterHasName(const CVariant& message, const char* name) {
  // GetP gives null when the message is not an array, so an empty or differently typed reply
  // counts as not holding the name.
  const auto* items = message.GetP<std::vector<CVariant>>();
  if (!items)
    return false;
  for (const CVariant& item : *items) {
    if (item.m_vType == VariantType_String && item.Get() == name)
      return true;
  }
  return false;
}

}  // namespace

// One receive may deliver less than was asked for, so the loop continues behind what has arrived.
// For length 10, a first receive of 4 is followed by a request for 6 at buffer + 4. A closed or
// failed connection gives false, with the buffer possibly filled in part.
bool CIOSDevice::AMDRecvBytes(long long connection, unsigned char* buffer, int length) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  int received = 0;
  while (received < length) {
    int n = fun->AMDServiceConnectionReceive(connection, buffer + received, static_cast<uint32_t>(length - received));
    if (n <= 0)
      return false;
    received += n;
  }
  return true;
}

// Counterpart of AMDRecvBytes: a send may take only part of the data, and the rest is offered
// again from the new position. True only when all bytes were taken.
bool CIOSDevice::AMDSendBufferData(long long connection, const unsigned char* data, int length) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  int position = 0;
  while (position < length) {
    int n = fun->AMDServiceConnectionSend(connection, data + position, static_cast<uint32_t>(length - position));
    if (n <= 0)
      break;
    position += n;
  }
  return position >= length;
}

// Reads the four-byte big-endian length ahead of each message: 00 00 01 2C gives 300. Both a
// broken connection and a length above kMaxFrameLength give -1, while 0 is a valid empty frame.
int CIOSDevice::AMDRecvBufferLength(long long connection) {
  unsigned char bytes[4];
  if (!AMDRecvBytes(connection, bytes, 4))
    return -1;
  // The bytes are widened to uint32_t first, because a top byte of 0x80 or more shifted as int
  // would run into the sign bit.
  uint32_t length = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  // Compared unsigned, before the cast, so a huge length is refused instead of turning into a
  // negative int.
  if (length > static_cast<uint32_t>(kMaxFrameLength))
    return -1;
  return static_cast<int>(length);
}

// Checks the range again, since the length sizes an allocation and callers may pass one that did
// not come from AMDRecvBufferLength. Zero is refused here; AMDRecvMessage deals with empty frames
// beforehand.
bool CIOSDevice::AMDRecvBufferByLength(long long connection, int length, CVariant& buffer) {
  if (length <= 0 || length > kMaxFrameLength)
    return false;
  std::vector<unsigned char> storage(static_cast<size_t>(length));
  if (!AMDRecvBytes(connection, storage.data(), length))
    return false;
  buffer.SetBuffer(storage.data(), length);
  return true;
}

// Sends one frame: the length of the serialised property list in four bytes, then the list itself.
// The two parts are separate sends, so callers must not let two threads send on one connection at
// the same time.
bool CIOSDevice::AMDSendMessage(long long connection, CVariant message) {
  CVariant body;
  CCoreFoundation::CreatePlistBinaryData(message, body, false);
  const auto* bytes = body.GetP<boost::shared_array<unsigned char>>();
  // A value that cannot be serialised sends nothing.
  if (!bytes || body.m_nBufLen <= 0)
    return false;
  const uint32_t length = static_cast<uint32_t>(body.m_nBufLen);
  // Most significant byte first, as AMDRecvBufferLength reads it: a body of 300 bytes gets the
  // header 00 00 01 2C.
  const unsigned char header[4] = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                                   static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  if (!AMDSendBufferData(connection, header, 4))
    return false;
  return AMDSendBufferData(connection, bytes->get(), body.m_nBufLen);
}

// Pass in an empty variant: success is judged by the type that message has at the end, so an old
// value in it would look like a received one.
bool CIOSDevice::AMDRecvMessage(long long connection, CVariant& message) {
  int length = AMDRecvBufferLength(connection);
  if (length < 0)
    return false;
  // An empty frame counts as received and leaves message as it was, so callers still have to check
  // the type before they read elements.
  if (length == 0)
    return true;
  CVariant body;
  if (AMDRecvBufferByLength(connection, length, body)) {
    const auto* bytes = body.GetP<boost::shared_array<unsigned char>>();
    CCoreFoundation::ManagedPropertyListFromXMLData(bytes->get(), body.m_nBufLen, &message);
  }
  return message.m_vType != VariantType_Empty;
}

bool CIOSDevice::AMDSendMessageStatusResponse(long long connection, int status, const std::string& description,
                                              CVariant reply) {
  CVariant message;
  message.Add(CVariant("DLMessageStatusResponse"));
  message.Add(CVariant(status));
  message.Add(description.empty() ? CVariant(kEmptyParameter) : CVariant(description));
  // Add leaves an empty value out, so an empty reply is replaced by the placeholder to keep the
  // message at four elements.
  message.Add(reply.m_vType == VariantType_Empty ? CVariant(kEmptyParameter) : reply);
  return AMDSendMessage(connection, message);
}

// Here the phone speaks first: its offer is read, the answer is sent, and the next message has to
// announce that the device is ready. InterSendVersionsOK is the variant in which the computer
// begins.
bool CIOSDevice::DLVersionExchange(long long connection, int major, int minor) {
  CVariant offer;
  if (!AMDRecvMessage(connection, offer) || !InterHasName(offer, kVersionExchange))
    return false;
  // InterHasName has already shown that the offer is an array, so the pointer cannot be null here.
  const auto& items = *offer.GetP<std::vector<CVariant>>();
  int phoneMajor = 0;
  int phoneMinor = 0;
  if (items.size() < 3 || !zu::VariantInteger(items[1], &phoneMajor) || !zu::VariantInteger(items[2], &phoneMinor))
    return false;
  // Against a caller's 300.0, an offer of 300.1 gets the "Greater" answer, 299.5 gets DLVersionsOk
  // with 300, and 310.0 gets DLVersionsOk with 310.
  const char* answer = "DLVersionsOk";
  if (phoneMajor > major)
    major = phoneMajor;
  else if (phoneMajor == major && phoneMinor > minor)
    answer = "DLErrorAcceptingDeviceLinkGreater";
  CVariant reply;
  reply.Add(CVariant(kVersionExchange));
  reply.Add(CVariant(answer));
  reply.Add(CVariant(major));
  if (!AMDSendMessage(connection, reply))
    return false;
  CVariant ready;
  return AMDRecvMessage(connection, ready) && InterHasName(ready, "DLMessageDeviceReady");
}

// Only announces the end to the phone; the connection itself stays open until SecureCloseService
// is called.
bool CIOSDevice::DisconnectService(long long connection, const std::string& reason) {
  if (connection == 0)
    return false;
  CVariant message;
  message.Add(CVariant("DLMessageDisconnect"));
  message.Add(CVariant(reason));
  return AMDSendMessage(connection, message);
}
