// TLS on a phone connection's socket with the pair record's host certificate (OpenSSL), written without SIGPIPE.
#include "MobileDevice/MobileDeviceInternal.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

using InterClock = std::chrono::steady_clock;

struct AMDInterTls {
  AMDInterTls(SSL_CTX* context, int socketFd) : ctx(context), fd(socketFd) {}
  ~AMDInterTls() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
  SSL_CTX* ctx;
  SSL* ssl = nullptr;
  const int fd;
  // One OpenSSL call at a time: a notification listener receives while another thread sends. The wait for
  // data comes before it, so a waiting receive does not hold up a send.
  std::mutex sslLock;
  // A receive gives up here: the rest of a record that stops coming fails like a silent phone.
  InterClock::time_point readUntil = InterClock::time_point::max();
};

namespace {

struct InterSslFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  void operator()(X509* cert) const { X509_free(cert); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};

AMDInterTls& InterTls(BIO* bio) { return *static_cast<AMDInterTls*>(BIO_get_data(bio)); }

// The socket is non-blocking (libimobiledevice's): a read or write that would block waits until it can go on
// or `until` passes (errno ETIMEDOUT). A cut connection (the deadline's shutdown) wakes the wait.
bool InterWait(int fd, short events, InterClock::time_point until) {
  if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
  int ms = -1;
  if (until != InterClock::time_point::max()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - InterClock::now()).count();
    ms = static_cast<int>(std::max<long long>(0, left));
  }
  pollfd wait{fd, events, 0};
  const int ready = poll(&wait, 1, ms);
  if (ready == 0) errno = ETIMEDOUT;
  return ready > 0 || (ready < 0 && errno == EINTR);
}

int InterBioWrite(BIO* bio, const char* data, int length) {
  return AMDInterSocketSend(InterTls(bio).fd, data, static_cast<uint32_t>(length));
}

int InterBioRead(BIO* bio, char* buffer, int length) {
  const AMDInterTls& tls = InterTls(bio);
  ssize_t n;
  do {
    n = recv(tls.fd, buffer, static_cast<size_t>(length), 0);
  } while (n < 0 && InterWait(tls.fd, POLLIN, tls.readUntil));
  return static_cast<int>(n);
}

long InterBioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* InterSocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "phone socket");
    if (m) {
      BIO_meth_set_write(m, InterBioWrite);
      BIO_meth_set_read(m, InterBioRead);
      BIO_meth_set_ctrl(m, InterBioCtrl);
    }
    return m;
  }();
  return method;
}

template <typename T>
std::unique_ptr<T, InterSslFree> InterReadPem(const std::string& pem, T* (*read)(BIO*, T**, pem_password_cb*, void*)) {
  std::unique_ptr<BIO, InterSslFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return std::unique_ptr<T, InterSslFree>(bio ? read(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// A client context with the record's host certificate and key; the phone checks them, so a record without
// them still tries (and the phone refuses it).
std::unique_ptr<SSL_CTX, InterSslFree> InterContext(plist_t record) {
  std::unique_ptr<SSL_CTX, InterSslFree> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return nullptr;
  // Current phones take TLS 1.2 and later, phones before iOS 10 TLS 1.0 (which OpenSSL offers at level 0
  // only); the handshake's Finished messages keep a peer in between from lowering the version.
  SSL_CTX_set_security_level(ctx.get(), 0);
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_VERSION);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  auto cert = InterReadPem(AMDInterDataItem(record, "HostCertificate"), PEM_read_bio_X509);
  auto key = InterReadPem(AMDInterDataItem(record, "HostPrivateKey"), PEM_read_bio_PrivateKey);
  if (cert && key &&
      (SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1))
    return nullptr;
  return ctx;
}

}  // namespace

int AMDInterSocketSend(int fd, const void* data, uint32_t length) {
  ssize_t n;
  do {
    n = send(fd, data, length, MSG_NOSIGNAL);
  } while (n < 0 && InterWait(fd, POLLOUT, InterClock::time_point::max()));
  return n < 0 ? -1 : static_cast<int>(n);
}

void AMDInterTlsFree::operator()(AMDInterTls* tls) const { delete tls; }

AMDInterTlsPtr AMDInterTlsStart(int fd, plist_t record) {
  if (fd < 0 || !InterSocketMethod()) return nullptr;
  auto ctx = InterContext(record);
  if (!ctx) return nullptr;
  AMDInterTlsPtr tls(new AMDInterTls(ctx.release(), fd));
  tls->ssl = SSL_new(tls->ctx);
  BIO* bio = tls->ssl ? BIO_new(InterSocketMethod()) : nullptr;
  if (!bio) return nullptr;
  BIO_set_data(bio, tls.get());
  BIO_set_init(bio, 1);
  SSL_set_bio(tls->ssl, bio, bio);
  const int rc = SSL_connect(tls->ssl);
  ERR_clear_error();
  return rc == 1 ? std::move(tls) : nullptr;
}

int AMDInterTlsSend(AMDInterTls& tls, const void* data, uint32_t length) {
  if (length == 0) return 0;
  std::lock_guard<std::mutex> guard(tls.sslLock);
  const int n = SSL_write(tls.ssl, data, static_cast<int>(length));
  if (n <= 0) ERR_clear_error();
  return n > 0 ? n : -1;
}

int AMDInterTlsReceive(AMDInterTls& tls, void* buffer, uint32_t length, unsigned int timeoutMs) {
  const auto until = InterClock::now() + std::chrono::milliseconds(timeoutMs);
  bool pending;
  {
    std::lock_guard<std::mutex> guard(tls.sslLock);
    pending = SSL_pending(tls.ssl) > 0;
  }
  if (!pending) {
    errno = EAGAIN;
    if (!InterWait(tls.fd, POLLIN, until)) return errno == ETIMEDOUT ? 0 : -1;
  }
  std::lock_guard<std::mutex> guard(tls.sslLock);
  tls.readUntil = until;
  const int n = SSL_read(tls.ssl, buffer, static_cast<int>(length));
  tls.readUntil = InterClock::time_point::max();
  if (n > 0) return n;
  ERR_clear_error();
  return -1;
}

bool AMDInterTlsPending(AMDInterTls& tls) {
  std::lock_guard<std::mutex> guard(tls.sslLock);
  return SSL_pending(tls.ssl) > 0;
}

void AMDInterTlsStop(AMDInterTls& tls) {
  // The close_notify only; the phone goes on in plain text without answering it.
  std::lock_guard<std::mutex> guard(tls.sslLock);
  SSL_shutdown(tls.ssl);
  ERR_clear_error();
}
