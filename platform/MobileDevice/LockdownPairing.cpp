// Pairing: a new pair record (keys and certificates made with OpenSSL), the phone's consent, and the record
// saved at usbmuxd.
#include "MobileDevice/MobileDeviceInternal.h"

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <usbmuxd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

// Makes a pairing from nothing to a stored record. AMDInterPair fetches the phone's public key,
// AMDInterNewPairRecord creates the root and host keys and three certificates signed by the root,
// and the public part goes to the phone in a Pair request. The full record, with private keys and
// any escrow bag, is saved at usbmuxd once the phone has accepted. OpenSSL objects are held by
// InterFree owners, so early returns release them, while plist nodes are freed by hand.
constexpr int kKeyBits = 2048;
// Ten years of 365 days: 10 * 365 * 86400 = 315360000 seconds, which fits even a 32-bit long, the
// type X509_gmtime_adj takes.
constexpr long kValiditySeconds = 10L * 365 * 24 * 60 * 60;

// One deleter with an overload for each OpenSSL type, so the unique_ptr aliases below can share
// it.
struct InterFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* cert) const { X509_free(cert); }
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(OSSL_DECODER_CTX* ctx) const { OSSL_DECODER_CTX_free(ctx); }
};
using InterKey = std::unique_ptr<EVP_PKEY, InterFree>;
using InterCert = std::unique_ptr<X509, InterFree>;
using InterBio = std::unique_ptr<BIO, InterFree>;

// The phone's key, sent as a PEM "RSA PUBLIC KEY" (PKCS#1).
InterKey InterReadPublicKey(const std::string& pem) {
  // Stays a raw pointer because the decoder writes through its address; ownership passes to
  // InterKey once decoding succeeds.
  EVP_PKEY* key = nullptr;
  std::unique_ptr<OSSL_DECODER_CTX, InterFree> decoder(
      OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
  if (!decoder) return nullptr;
  const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
  size_t length = pem.size();
  if (!OSSL_DECODER_from_data(decoder.get(), &data, &length)) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return InterKey(key);
}

// The certificate's public key must be set before this is called, because the "hash" subject key
// identifier is computed from it. X509_add_ext stores a copy, so the extension is freed whether or
// not it was added; -1 appends it.
bool InterAddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!extension) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `subjectKey`, signed by the root key; the root's own when `issuer` is null.
InterCert InterCertificate(EVP_PKEY* subjectKey, EVP_PKEY* rootKey, X509* issuer) {
  InterCert cert(X509_new());
  // Version numbers count from zero, so 2 means X.509 v3, which extensions require.
  if (!cert || !X509_set_version(cert.get(), 2) || !ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 0) ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds) || !X509_set_pubkey(cert.get(), subjectKey))
    return nullptr;
  // A root is its own issuer, so the extension context points back at the certificate being built.
  X509* signer = issuer ? issuer : cert.get();
  const bool extensions =
      issuer ? InterAddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                   InterAddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
                   InterAddExtension(cert.get(), signer, NID_subject_key_identifier, "hash")
             : InterAddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
  // Signing comes last because the signature covers the fields and extensions set above. X509_sign
  // returns the signature size, or 0 on failure.
  if (!extensions || X509_sign(cert.get(), rootKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

std::string InterBioText(BIO* bio) {
  char* data = nullptr;
  // The memory belongs to the BIO and has no terminating zero, so it is copied out by length.
  // Empty text means failure here and in the PEM helpers that use it.
  long length = BIO_get_mem_data(bio, &data);
  return length > 0 && data ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::string InterCertPem(X509* cert) {
  InterBio bio(BIO_new(BIO_s_mem()));
  return bio && PEM_write_bio_X509(bio.get(), cert) ? InterBioText(bio.get()) : std::string();
}

// Private keys are kept in the traditional "RSA PRIVATE KEY" form, as pair records hold them.
std::string InterKeyPem(EVP_PKEY* key) {
  InterBio bio(BIO_new(BIO_s_mem()));
  return bio && PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
             ? InterBioText(bio.get())
             : std::string();
}

std::string InterNewHostId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
  // The low four bits stay random and the high four become 4, so 0xAB turns into 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // a random (version 4) UUID
  // Sets the top two bits to 10, the UUID variant: 0x12 becomes 0x92 and 0xFF becomes 0xBF.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminating zero.
  char text[37];
  snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
           bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
           bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

void InterSetData(plist_t dict, const char* key, const std::string& bytes) {
  plist_dict_set_item(dict, key, plist_new_data(bytes.data(), bytes.size()));
}

// The value of a top-level lockdown key on the open connection; empty when the phone gave none.
plist_t InterValue(AMDInterService& lockdown, const char* key) {
  plist_t request = AMDInterLockdownRequest("GetValue");
  plist_dict_set_item(request, "Key", plist_new_string(key));
  plist_t reply = nullptr;
  if (AMDInterLockdownCall(lockdown, request, &reply) != kAMDSuccess) return nullptr;
  plist_t value = plist_dict_get_item(reply, "Value");
  // `value` is part of the reply and goes with it, so the caller gets a copy to free.
  plist_t copy = value ? plist_copy(value) : nullptr;
  plist_free(reply);
  return copy;
}

}  // namespace

plist_t AMDInterNewPairRecord(const std::string& devicePublicKeyPem, const std::string& systemBuid) {
  InterKey deviceKey = InterReadPublicKey(devicePublicKeyPem);
  InterKey rootKey(EVP_RSA_gen(kKeyBits));
  InterKey hostKey(EVP_RSA_gen(kKeyBits));
  if (!deviceKey || !rootKey || !hostKey) return nullptr;
  InterCert root = InterCertificate(rootKey.get(), rootKey.get(), nullptr);
  // `root` is tested first because a null issuer would make InterCertificate build a CA
  // certificate instead.
  InterCert host = root ? InterCertificate(hostKey.get(), rootKey.get(), root.get()) : nullptr;
  // Certifies the phone's own public key; the matching private key is not in the record.
  InterCert device = root ? InterCertificate(deviceKey.get(), rootKey.get(), root.get()) : nullptr;
  const std::string hostId = InterNewHostId();
  if (!host || !device || hostId.empty()) return nullptr;
  // The order matters: the indexes used below pick each part by position.
  const std::string parts[] = {InterCertPem(device.get()), InterCertPem(host.get()), InterKeyPem(hostKey.get()),
                               InterCertPem(root.get()), InterKeyPem(rootKey.get())};
  for (const std::string& part : parts)
    if (part.empty()) return nullptr;
  plist_t record = plist_new_dict();
  InterSetData(record, "DeviceCertificate", parts[0]);
  InterSetData(record, "HostCertificate", parts[1]);
  InterSetData(record, "HostPrivateKey", parts[2]);
  InterSetData(record, "RootCertificate", parts[3]);
  InterSetData(record, "RootPrivateKey", parts[4]);
  plist_dict_set_item(record, "HostID", plist_new_string(hostId.c_str()));
  plist_dict_set_item(record, "SystemBUID", plist_new_string(systemBuid.c_str()));
  return record;
}

int AMDInterPair(const am_device* device, AMDInterService& lockdown) {
  plist_t publicKey = InterValue(lockdown, "DevicePublicKey");
  std::string pem;
  if (publicKey && plist_get_node_type(publicKey) == PLIST_DATA) {
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(publicKey, &length);
    pem.assign(bytes ? bytes : "", bytes ? length : 0);
  }
  plist_free(publicKey);
  // InterValue returns null for any failure; `stopped` tells a lost connection from a phone that
  // answered without a usable key.
  if (pem.empty()) return lockdown.stopped ? kAMDConnectionError : kAMDMalformedReplyError;
  char* buid = nullptr;
  if (usbmuxd_read_buid(&buid) < 0 || !buid) {
    free(buid);
    return kAMDUndefinedError;
  }
  plist_t record = AMDInterNewPairRecord(pem, buid);
  free(buid);
  if (!record) return kAMDMalformedReplyError;

  plist_t request = AMDInterLockdownRequest("Pair");
  plist_dict_set_item(request, "PairRecord", AMDInterPublicPairRecord(record));
  plist_dict_set_item(request, "ProtocolVersion", plist_new_string("2"));
  plist_t reply = nullptr;
  int rc = AMDInterLockdownCall(lockdown, request, &reply);
  // Nothing is saved unless the phone accepts. While its trust dialog is open this returns
  // kAMDPairingDialogPendingError, and a further call starts over with new keys.
  if (rc != kAMDSuccess) {
    plist_free(record);
    return rc;
  }
  plist_t bag = plist_dict_get_item(reply, "EscrowBag");
  // Copied because the reply is freed next. Pairing goes on without an escrow bag, but
  // AMDeviceSecureStartService then fails when asked to send one.
  if (bag && plist_get_node_type(bag) == PLIST_DATA) plist_dict_set_item(record, "EscrowBag", plist_copy(bag));
  plist_free(reply);
  plist_t wifi = InterValue(lockdown, "WiFiAddress");
  // The address is optional. As a string it passes into the record, which then owns it; otherwise
  // it is freed here.
  if (wifi && plist_get_node_type(wifi) == PLIST_STRING)
    plist_dict_set_item(record, "WiFiMACAddress", wifi);
  else
    plist_free(wifi);

  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(record, &xml, &length);
  plist_free(record);
  usbmuxd_device_info_t info{};
  // The lookup returns a positive number when the device is found; otherwise the record is saved
  // with device id 0.
  const uint32_t muxId = usbmuxd_get_device_by_udid(device->udid.c_str(), &info) > 0 ? info.handle : 0;
  const int saved = xml ? usbmuxd_save_pair_record_with_device_id(device->udid.c_str(), muxId, xml, length) : -1;
  plist_to_xml_free(xml);
  // A failed save is reported although the phone has already accepted the pairing.
  return saved < 0 ? kAMDUndefinedError : kAMDSuccess;
}
