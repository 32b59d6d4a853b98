// AFC file service: the packet protocol over a started service connection.
#include "MobileDevice/MobileDeviceInternal.h"

#include <algorithm>
#include <cstring>

namespace {

// Speaks the AFC packet protocol for files, directories and device information. Most public
// functions check their arguments, build the header data, take the connection's lock and go
// through Call, which has Request do the exchange and turns status packets into result codes. The
// lock must be held around Call, because the packet counter and the byte stream are shared.
// Directory and info functions fetch the whole answer when opened; their read functions then hand
// out items from memory without using the connection.
const char kAFCMagic[8] = {'C', 'F', 'A', '6', 'L', 'P', 'A', 'A'};
constexpr size_t kAFCHeaderLength = 40;
// Largest reply accepted and largest piece read or written per request.
constexpr uint64_t kAFCMaxPacketLength = 64 * 1024 * 1024;
// Longer reads and writes are split: 2.5 MiB goes as requests of 1, 1 and 0.5 MiB.
constexpr uint64_t kAFCMaxTransfer = 1024 * 1024;

enum : uint64_t {
  kOpStatus = 0x01,
  kOpData = 0x02,
  kOpReadDir = 0x03,
  kOpRemovePath = 0x08,
  kOpMakeDir = 0x09,
  kOpGetFileInfo = 0x0A,
  kOpGetDeviceInfo = 0x0B,
  kOpFileOpen = 0x0D,
  kOpFileOpenResult = 0x0E,
  kOpFileRead = 0x0F,
  kOpFileWrite = 0x10,
  kOpFileSeek = 0x11,
  kOpFileTell = 0x12,
  kOpFileTellResult = 0x13,
  kOpFileClose = 0x14,
  kOpRenamePath = 0x18,
};
constexpr uint64_t kAFCErrorObjectNotFound = 8;

// Least significant byte first: 0x0102 goes out as 02 01 followed by six zero bytes.
void InterPut64(std::vector<char>& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t InterGet64(const char* p) {
  uint64_t value = 0;
  // The cast to unsigned char prevents sign extension; a byte of 0xFF would otherwise set all the
  // higher bits too.
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
  return value;
}

// Null-separated texts.
std::vector<std::string> InterSplit(const std::vector<char>& data) {
  std::vector<std::string> items;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    // Empty texts between two nulls are kept, so a key with an empty value does not shift the
    // pairs after it.
    if (data[i] != '\0') continue;
    items.emplace_back(data.data() + start, i - start);
    start = i + 1;
  }
  // The last text may come without its null.
  if (start < data.size()) items.emplace_back(data.data() + start, data.size() - start);
  return items;
}

// The terminating null is part of the result; AFCRenamePath relies on it to separate its two
// paths.
std::vector<char> InterPath(const char* path) { return std::vector<char>(path, path + strlen(path) + 1); }

}  // namespace

// The caller's memory that the payload of a data reply goes to directly, when it fits.
struct InterSink {
  char* at;
  size_t room;
  size_t got = 0;  // bytes placed there
};

struct afc_connection {
  explicit afc_connection(AMDInterServicePtr s) : service(std::move(s)) {}
  // Gives up the claim made in AFCConnectionOpen, so that the service can be opened for AFC again.
  ~afc_connection() { service->afcOpen = false; }

  // One request and its reply; the reply's operation and data (header data then payload). A data reply
  // without header data whose payload fits the sink goes there instead (reply then empty).
  int Request(uint64_t op, const std::vector<char>& header, const void* payload, size_t payloadLength,
              uint64_t* replyOp, std::vector<char>* reply, InterSink* sink = nullptr);
  // A request answered by a status packet (or, for `expected`, by that operation).
  int Call(uint64_t op, const std::vector<char>& header, const void* payload, size_t payloadLength, uint64_t expected,
           std::vector<char>* reply, InterSink* sink = nullptr);

  AMDInterServicePtr service;
  std::mutex lock;  // one request at a time
  uint64_t packetNumber = 0;
};

struct afc_directory {
  std::vector<std::string> entries;
  size_t next = 0;
  // Copy of the entry handed out last; the caller's pointer leads into it.
  std::string current;
};

struct afc_dictionary {
  std::vector<std::string> items;  // key, value, key, value...
  size_t next = 0;
};

int afc_connection::Request(uint64_t op, const std::vector<char>& header, const void* payload, size_t payloadLength,
                            uint64_t* replyOp, std::vector<char>* reply, InterSink* sink) {
  std::vector<char> packet(kAFCMagic, kAFCMagic + 8);
  // Two lengths are sent: the whole packet, and the part before the payload. A write of 1000 bytes
  // has 8 bytes of header data, so they are 1048 and 48.
  uint64_t thisLength = kAFCHeaderLength + header.size();
  InterPut64(packet, thisLength + payloadLength);
  InterPut64(packet, thisLength);
  // The reply must carry the same number, which is how a reply to another request is noticed.
  const uint64_t number = packetNumber++;
  InterPut64(packet, number);
  InterPut64(packet, op);
  packet.insert(packet.end(), header.begin(), header.end());
  // The time allowed depends on all the bytes to send, payload included, though the payload is not
  // in `packet`.
  AMDInterExchange exchange(*service, AMDInterDeadlineMs(kAMDServiceExchangeMs, packet.size() + payloadLength));
  // A cut exchange leaves the stream unframed: the connection is over.
  auto failed = [this] {
    service->Shutdown();
    return service->TimedOut() ? kAMDTimeoutError : kAMDConnectionError;
  };
  // The payload goes out from the caller's memory, after the header.
  auto sendAll = [this](const char* at, size_t length) {
    // Send may take only part of the data, hence the loop. With a length of 0 the pointer is never
    // used, so a null payload is fine.
    for (size_t sent = 0; sent < length;) {
      int n = service->Send(at + sent, static_cast<uint32_t>(length - sent));
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  };
  if (!sendAll(packet.data(), packet.size()) || !sendAll(static_cast<const char*>(payload), payloadLength))
    return failed();
  char head[kAFCHeaderLength];
  if (!service->ReceiveAll(head, sizeof head)) return failed();
  // In the reply's header the magic is at 0, the whole length at 8, the length before the payload
  // at 16, the packet number at 24 and the operation at 32.
  uint64_t entire = InterGet64(head + 8);
  uint64_t own = InterGet64(head + 16);
  // These bounds come before any use of the lengths: `entire` of at least 40 keeps the subtraction
  // below from wrapping, and the upper limit keeps the body within the 32-bit lengths given to
  // ReceiveAll.
  if (memcmp(head, kAFCMagic, 8) != 0 || entire < kAFCHeaderLength || own < kAFCHeaderLength || own > entire ||
      entire > kAFCMaxPacketLength || InterGet64(head + 24) != number) {
    service->Shutdown();  // nothing after it can be framed, or every later reply would answer another request
    return kAMDMalformedReplyError;
  }
  *replyOp = InterGet64(head + 32);
  const uint64_t body = entire - kAFCHeaderLength;
  service->Arm(AMDInterDeadlineMs(kAMDServiceExchangeMs, body));  // the reply's body, by its size
  // Status packets, replies with header data and bodies larger than the room fail this test and go
  // into `reply` instead.
  if (sink && *replyOp == kOpData && own == kAFCHeaderLength && body <= sink->room) {
    // An empty `reply` with `got` set tells the caller that the data is already in its own memory.
    reply->clear();
    if (body && !service->ReceiveAll(sink->at, static_cast<uint32_t>(body))) return failed();
    sink->got = static_cast<size_t>(body);
    return kAMDSuccess;
  }
  reply->resize(static_cast<size_t>(body));
  if (!reply->empty() && !service->ReceiveAll(reply->data(), static_cast<uint32_t>(reply->size()))) return failed();
  return kAMDSuccess;
}

int afc_connection::Call(uint64_t op, const std::vector<char>& header, const void* payload, size_t payloadLength,
                         uint64_t expected, std::vector<char>* reply, InterSink* sink) {
  uint64_t replyOp = 0;
  std::vector<char> data;
  int result = Request(op, header, payload, payloadLength, &replyOp, &data, sink);
  if (result != kAMDSuccess) return result;
  if (replyOp == kOpStatus) {
    if (data.size() < 8) return kAMDMalformedReplyError;
    uint64_t status = InterGet64(data.data());
    // Status 0 counts as success even where another operation was expected; `reply` is then empty.
    // AFCFileRefOpen and AFCFileRefTell refuse that by their size check, while a read takes it as
    // the end of the file.
    if (status == 0) {
      if (reply) reply->clear();
      return kAMDSuccess;
    }
    return status == kAFCErrorObjectNotFound ? kAMDNotFoundError : kAMDAFCError;
  }
  // Callers that expect only a status pass kOpStatus, so any other operation ends up here as
  // malformed.
  if (replyOp != expected) return kAMDMalformedReplyError;
  if (reply) *reply = std::move(data);
  return kAMDSuccess;
}

int AFCConnectionOpen(int socket, uint32_t, afc_connection** connection) {
  if (!connection) return kAMDInvalidArgumentError;
  AMDInterServicePtr service = AMDInterFindServiceBySocket(socket);
  if (!service) return kAMDInvalidArgumentError;
  bool expected = false;
  // Claims the service in one atomic step: of two threads opening the same socket, one gets the
  // connection and the other an error.
  if (!service->afcOpen.compare_exchange_strong(expected, true)) return kAMDInvalidArgumentError;
  *connection = new afc_connection(std::move(service));
  return kAMDSuccess;
}

// Sends nothing to the device. No other call may be using the connection, since its lock is
// destroyed with it; open directories and dictionaries do not refer to it and can still be read
// and closed.
int AFCConnectionClose(afc_connection* connection) {
  if (!connection) return kAMDInvalidArgumentError;
  delete connection;
  return kAMDSuccess;
}

bool AFCConnectionIsValid(afc_connection* connection) { return connection && !connection->service->stopped; }

// The context is ignored.
int AFCConnectionSetSecureContext(afc_connection* connection, void*) {
  return connection ? kAMDSuccess : kAMDInvalidArgumentError;
}

int AFCFileRefOpen(afc_connection* connection, const char* path, uint64_t mode, AFCFileRef* ref) {
  if (!connection || !path || !ref) return kAMDInvalidArgumentError;
  std::vector<char> header;
  InterPut64(header, mode);
  std::vector<char> name = InterPath(path);
  // The mode comes first, then the path with its null: "/a" makes 11 bytes of header data.
  header.insert(header.end(), name.begin(), name.end());
  std::vector<char> reply;
  std::lock_guard<std::mutex> guard(connection->lock);
  int result = connection->Call(kOpFileOpen, header, nullptr, 0, kOpFileOpenResult, &reply);
  if (result != kAMDSuccess) return result;
  if (reply.size() < 8) return kAMDMalformedReplyError;
  *ref = InterGet64(reply.data());
  return kAMDSuccess;
}

int AFCFileRefRead(afc_connection* connection, AFCFileRef ref, void* buffer, uint64_t* length) {
  if (!connection || !buffer || !length) return kAMDInvalidArgumentError;
  // `length` is the room on entry and the bytes read on return. It is cleared first and raised
  // after each piece, so it holds the right count on errors too.
  uint64_t wanted = *length;
  uint64_t have = 0;
  *length = 0;
  std::lock_guard<std::mutex> guard(connection->lock);
  while (have < wanted) {
    uint64_t piece = std::min(wanted - have, kAFCMaxTransfer);
    std::vector<char> header;
    InterPut64(header, ref);
    InterPut64(header, piece);
    std::vector<char> reply;
    InterSink sink{static_cast<char*>(buffer) + have, static_cast<size_t>(piece)};
    int result = connection->Call(kOpFileRead, header, nullptr, 0, kOpData, &reply, &sink);
    // Once some data has arrived, a later failure is reported as a short read, so the caller still
    // learns of the bytes it has.
    if (result != kAMDSuccess) return have ? kAMDSuccess : result;
    // A body too large for the sink lands in `reply`; refusing it keeps the copy below within the
    // caller's buffer.
    if (reply.size() > piece) return kAMDMalformedReplyError;
    if (!reply.empty()) {  // data that came with header data
      memcpy(static_cast<char*>(buffer) + have, reply.data(), reply.size());
      sink.got = reply.size();
    }
    if (sink.got == 0) break;  // end of file
    have += sink.got;
    *length = have;
    // Saves a request: for a 1.5 MiB file and 2 MiB of room, the second piece brings only half of
    // what was asked and ends the loop.
    if (sink.got < piece) break;  // end of file
  }
  return kAMDSuccess;
}

int AFCFileRefWrite(afc_connection* connection, AFCFileRef ref, const void* data, uint32_t length) {
  if (!connection || (!data && length)) return kAMDInvalidArgumentError;
  // Held across all the pieces, so that no other request on this connection comes between them.
  std::lock_guard<std::mutex> guard(connection->lock);
  uint64_t done = 0;
  // The body runs at least once, so a write of length 0 still sends one request and reports the
  // device's answer.
  do {
    uint64_t piece = std::min<uint64_t>(length - done, kAFCMaxTransfer);
    std::vector<char> header;
    InterPut64(header, ref);
    int result = connection->Call(kOpFileWrite, header, static_cast<const char*>(data) + done,
                                  static_cast<size_t>(piece), kOpStatus, nullptr);
    if (result != kAMDSuccess) return result;
    done += piece;
  } while (done < length);
  return kAMDSuccess;
}

int AFCFileRefSeek(afc_connection* connection, AFCFileRef ref, int64_t offset, uint32_t origin) {
  if (!connection || origin > kAFCSeekEnd) return kAMDInvalidArgumentError;
  std::vector<char> header;
  InterPut64(header, ref);
  InterPut64(header, origin);
  // A negative offset travels as its two's complement: -1 becomes eight bytes of 0xFF.
  InterPut64(header, static_cast<uint64_t>(offset));
  std::lock_guard<std::mutex> guard(connection->lock);
  return connection->Call(kOpFileSeek, header, nullptr, 0, kOpStatus, nullptr);
}

int AFCFileRefTell(afc_connection* connection, AFCFileRef ref, uint64_t* position) {
  if (!connection || !position) return kAMDInvalidArgumentError;
  std::vector<char> header;
  InterPut64(header, ref);
  std::vector<char> reply;
  std::lock_guard<std::mutex> guard(connection->lock);
  int result = connection->Call(kOpFileTell, header, nullptr, 0, kOpFileTellResult, &reply);
  if (result != kAMDSuccess) return result;
  if (reply.size() < 8) return kAMDMalformedReplyError;
  *position = InterGet64(reply.data());
  return kAMDSuccess;
}

int AFCFileRefClose(afc_connection* connection, AFCFileRef ref) {
  if (!connection) return kAMDInvalidArgumentError;
  std::vector<char> header;
  InterPut64(header, ref);
  std::lock_guard<std::mutex> guard(connection->lock);
  return connection->Call(kOpFileClose, header, nullptr, 0, kOpStatus, nullptr);
}

namespace {

// A request with a path (or nothing) answered by a data packet of null-separated texts.
int InterReadTexts(afc_connection* connection, uint64_t op, const char* path, std::vector<std::string>* texts) {
  // AFCDeviceInfoOpen passes no path, and its request then has no header data at all.
  std::vector<char> header = path ? InterPath(path) : std::vector<char>();
  std::vector<char> reply;
  std::lock_guard<std::mutex> guard(connection->lock);
  int result = connection->Call(op, header, nullptr, 0, kOpData, &reply);
  if (result == kAMDSuccess) *texts = InterSplit(reply);
  return result;
}

int InterOpenInfo(afc_connection* connection, uint64_t op, const char* path, afc_dictionary** info) {
  // Owned here until success, so a failure frees it and leaves the caller's pointer untouched.
  auto dict = std::make_unique<afc_dictionary>();
  int result = InterReadTexts(connection, op, path, &dict->items);
  if (result != kAMDSuccess) return result;
  // Drops a last key without a value, for example the fifth of 5 texts, so that the items always
  // form pairs.
  if (dict->items.size() % 2) dict->items.pop_back();
  *info = dict.release();
  return kAMDSuccess;
}

// Shared by the calls that take one path and expect a bare status; the argument checks here serve
// AFCDirectoryCreate and AFCRemovePath.
int InterPathCall(afc_connection* connection, uint64_t op, const char* path) {
  if (!connection || !path) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(connection->lock);
  return connection->Call(op, InterPath(path), nullptr, 0, kOpStatus, nullptr);
}

}  // namespace

int AFCDirectoryOpen(afc_connection* connection, const char* path, afc_directory** directory) {
  if (!connection || !path || !directory) return kAMDInvalidArgumentError;
  auto dir = std::make_unique<afc_directory>();
  // The listing is a snapshot: later changes on the device show only after opening the directory
  // again.
  int result = InterReadTexts(connection, kOpReadDir, path, &dir->entries);
  if (result != kAMDSuccess) return result;
  *directory = dir.release();
  return kAMDSuccess;
}

int AFCDirectoryRead(afc_connection*, afc_directory* directory, char** name) {
  if (!directory || !name) return kAMDInvalidArgumentError;
  // The end is a null name with success, not an error, and further calls give the same.
  if (directory->next >= directory->entries.size()) {
    *name = nullptr;
    return kAMDSuccess;
  }
  // Overwrites the previous name, so a name is valid only until the next read or the close of this
  // directory.
  directory->current = directory->entries[directory->next++];
  *name = &directory->current[0];
  return kAMDSuccess;
}

int AFCDirectoryClose(afc_connection*, afc_directory* directory) {
  if (!directory) return kAMDInvalidArgumentError;
  delete directory;
  return kAMDSuccess;
}

int AFCDirectoryCreate(afc_connection* connection, const char* path) {
  return InterPathCall(connection, kOpMakeDir, path);
}

int AFCRemovePath(afc_connection* connection, const char* path) {
  return InterPathCall(connection, kOpRemovePath, path);
}

int AFCRenamePath(afc_connection* connection, const char* from, const char* to) {
  if (!connection || !from || !to) return kAMDInvalidArgumentError;
  std::vector<char> paths = InterPath(from);
  const std::vector<char> target = InterPath(to);
  // Both paths travel in one block, each with its null: "/a" and "/b" make 6 bytes.
  paths.insert(paths.end(), target.begin(), target.end());
  std::lock_guard<std::mutex> guard(connection->lock);
  return connection->Call(kOpRenamePath, paths, nullptr, 0, kOpStatus, nullptr);
}

int AFCFileInfoOpen(afc_connection* connection, const char* path, afc_dictionary** info) {
  if (!connection || !path || !info) return kAMDInvalidArgumentError;
  return InterOpenInfo(connection, kOpGetFileInfo, path, info);
}

int AFCDeviceInfoOpen(afc_connection* connection, afc_dictionary** info) {
  if (!connection || !info) return kAMDInvalidArgumentError;
  return InterOpenInfo(connection, kOpGetDeviceInfo, nullptr, info);
}

int AFCKeyValueRead(afc_dictionary* info, char** key, char** value) {
  if (!info || !key || !value) return kAMDInvalidArgumentError;
  // Like the directory's end, this is reported as success, with both pointers null.
  if (info->next + 1 >= info->items.size()) {
    *key = nullptr;
    *value = nullptr;
    return kAMDSuccess;
  }
  *key = &info->items[info->next][0];
  *value = &info->items[info->next + 1][0];
  // The pointers lead into `items`, which does not change after opening, so earlier keys and
  // values stay valid until AFCKeyValueClose.
  info->next += 2;
  return kAMDSuccess;
}

int AFCKeyValueClose(afc_dictionary* info) {
  if (!info) return kAMDInvalidArgumentError;
  delete info;
  return kAMDSuccess;
}
