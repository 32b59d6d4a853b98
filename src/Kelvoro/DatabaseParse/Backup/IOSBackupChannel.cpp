// Backup engine: the raw stream of names and file blocks between the DeviceLink messages.
#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"

namespace {

// Block codes on the file stream. A block is a 4-byte length, one code byte and the payload, and
// the length counts the code byte too. Data blocks repeat until an end block closes the file.
constexpr unsigned char kCodeData = 0x0C;
constexpr unsigned char kCodeEnd = 0x00;
// Stands in for a code byte that did not arrive. It matches neither data nor end, so
// InterReceiveFile treats the file as failed.
constexpr unsigned char kNoCode = 0xFF;

void InterPutLength(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

// The next 4-byte big-endian length; false when it did not arrive.
bool InterRecvLength(long long connection, uint32_t& value) {
  unsigned char bytes[4];
  if (!CIOSDevice::AMDRecvBytes(connection, bytes, 4))
    return false;
  // Each byte is widened to uint32_t first, because shifting a plain byte of 0x80 or more left by
  // 24 would overflow a signed int.
  value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  return true;
}

// write may take fewer bytes than asked, so the loop advances past what was taken until nothing is
// left.
bool InterWriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// An empty text sends just four zero bytes, which DealDLMessageDownloadFiles uses to close its
// list of files.
int CIOSBackup::SendString(long long connection, const std::string& text) {
  unsigned char header[4];
  InterPutLength(header, static_cast<uint32_t>(text.size()));
  CIOSDevice::AMDSendBufferData(connection, header, 4);
  if (!text.empty())
    CIOSDevice::AMDSendBufferData(connection, reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
  return 0;
}

int CIOSBackup::SendFileBuffer(long long connection, const unsigned char* data, int length, unsigned char code) {
  unsigned char header[5];
  // The extra 1 is the code byte: an end block without payload goes out as 00 00 00 01 00, and 4
  // bytes of payload give a length of 5.
  InterPutLength(header, static_cast<uint32_t>(length) + 1);
  header[4] = code;
  CIOSDevice::AMDSendBufferData(connection, header, 5);
  if (length > 0)
    CIOSDevice::AMDSendBufferData(connection, data, length);
  return 0;
}

std::string CIOSBackup::RecvString(long long connection) {
  uint32_t length = 0;
  if (!InterRecvLength(connection, length) || length == 0)
    return std::string();
  if (length > zu::backup::kMaxNameLength) {
    // The name's bytes stay unread, so nothing after this point can be parsed. The flag lets a
    // caller tell this case from a plain empty name or a failed read.
    m_bMalformedName = true;
    return std::string();
  }
  std::string text(length, '\0');
  if (!CIOSDevice::AMDRecvBytes(connection, reinterpret_cast<unsigned char*>(&text[0]), static_cast<int>(length)))
    return std::string();
  return text;
}

unsigned char CIOSBackup::AMDRecv1ByteLength(long long connection) {
  unsigned char code = kNoCode;
  return CMobileExportFun::get_instance()->AMDServiceConnectionReceive(connection, &code, 1) == 1 ? code : kNoCode;
}

bool CIOSBackup::InterReceiveFile(long long connection, int fd, int* cancel, bool& cancelled, bool& writeFailed) {
  if (m_vecBuffer.empty())
    m_vecBuffer.resize(zu::backup::kPayloadBuffer);
  for (;;) {
    if (InterCancelled(cancel)) {
      cancelled = true;
      return false;
    }
    uint32_t length = 0;
    // A length of 0 has no room for the code byte and would make the subtraction below wrap to
    // 0xFFFFFFFF.
    if (!InterRecvLength(connection, length) || length == 0 || length > 0x7FFFFFFFu)
      return false;  // a cut stream
    const unsigned char code = AMDRecv1ByteLength(connection);
    if (code == kCodeEnd)
      return true;
    // The payload passes the buffer piece by piece; an error block's text is dropped.
    uint32_t rest = length - 1;
    while (rest > 0) {
      const uint32_t piece = std::min<uint32_t>(rest, static_cast<uint32_t>(m_vecBuffer.size()));
      if (!CIOSDevice::AMDRecvBytes(connection, m_vecBuffer.data(), static_cast<int>(piece)))
        return false;
      // After a refused write the remaining blocks are still read and dropped, which keeps the
      // stream in step. The method can therefore return true with writeFailed set, so a caller has
      // to look at both.
      if (code == kCodeData && fd >= 0 && !writeFailed && !InterWriteAll(fd, m_vecBuffer.data(), piece))
        writeFailed = true;
      rest -= piece;
    }
    if (code != kCodeData)
      return false;
  }
}
