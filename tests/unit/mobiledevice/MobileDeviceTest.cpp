// MobileDevice layer end to end against simulated iPhones: notifications, lockdown, pairing,
// services, AFC and the notification proxy.
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/MobileExportFun.h"
#include "MobileDevice/MobileDeviceInternal.h"
#include "SimPhone.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

namespace {

// The first four phones are started with the suite. kLate joins only in the test that adds it.
const char kPaired[] = "00008030-00000000000000A1";
const char kFresh[] = "00008030-00000000000000B2";
const char kRefusing[] = "00008030-00000000000000C3";
const char kWireless[] = "00008030-00000000000000D4";
const char kLate[] = "00008030-00000000000000F6";

// Turns a CF string into text that EXPECT_EQ can compare and print. A wrong type or a text over
// 511 bytes of UTF-8 gives a marker, so the comparison fails visibly. It makes no null check, and
// it doesn't release the value: the caller still owns it.
std::string Text(CFTypeRef value) {
  if (CFGetTypeID(value) != CFStringGetTypeID()) return "<not a string>";
  char buffer[512];
  return CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8)
             ? buffer
             : "<too long>";
}

// All tests share one simulator and one watcher, so what a test changes on a phone stays for the
// ones after it: kFresh ends up paired, kPaired is renamed, and its /Books/hello.txt is moved
// away. A new test should not count on those starting values.
class MobileDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CMobileExportFun::get_instance()->Init();
    SimScenario paired, fresh, refusing, wireless;
    paired.udid = kPaired;
    paired.paired = true;
    paired.files = {{"/Books/hello.txt", "hello phone"}, {"/Books/sub/x.bin", "x"}};
    paired.appFiles["com.example.notes/Documents/note.txt"] = "in the container";
    // Notifications over TLS too: the listener receives while the test observes and posts.
    paired.flags["TLSServices"] = CVariant(std::vector<CVariant>{CVariant("com.apple.mobile.notification_proxy"),
                                                                 CVariant("com.apple.mobile.diagnostics_relay")});
    fresh.udid = kFresh;
    refusing.udid = kRefusing;
    // Makes the phone turn pairing down with this error, which the refusal test expects to see as
    // kAMDPairingRefusedError.
    refusing.refusePairing = "UserDeniedPairing";
    wireless.udid = kWireless;
    wireless.paired = true;
    // With USB off and Wi-Fi on, the network is the only way to this phone.
    wireless.usb = false;
    wireless.wifi = true;
    s_sim = new CSimProcess();
    ASSERT_TRUE(s_sim->Start({paired, fresh, refusing, wireless}));
    s_watcher = new CDeviceWatcher();
    s_watcher->Start();
  }
  static void TearDownTestSuite() {
    // The watcher stops first, while the simulator it listens to is still running.
    s_watcher->Stop();
    delete s_watcher;
    s_sim->Stop();
    delete s_sim;
  }

  // A phone that doesn't turn up is recorded as a failure but the test goes on, so callers have to
  // check for null before using the result.
  static am_device* Device(const char* udid) {
    am_device* device = s_watcher->WaitAttached(udid);
    EXPECT_NE(device, nullptr) << udid;
    return device;
  }

  // Connects and starts a session on the paired phone.
  static am_device* Session(const char* udid = kPaired) {
    am_device* device = Device(udid);
    if (!device) return nullptr;
    // These checks don't stop the test: a device is returned even if the connect or session
    // failed, and the later steps then fail as well.
    EXPECT_EQ(AMDeviceConnect(device), kAMDSuccess);
    EXPECT_EQ(AMDeviceStartSession(device), kAMDSuccess);
    return device;
  }
  // Ends only the lockdown side. Service connections started earlier stay open and are invalidated
  // separately.
  static void EndSession(am_device* device) {
    AMDeviceStopSession(device);
    AMDeviceDisconnect(device);
  }

  static AMDServiceConnectionRef Start(am_device* device, const char* service) {
    AMDServiceConnectionRef connection = 0;
    // CFSTR is given a run-time string here, not a literal. If the start fails, the failure is
    // recorded under the service's name and the caller gets whatever the call left in connection,
    // which begins as 0.
    EXPECT_EQ(AMDeviceSecureStartService(device, CFSTR(service), nullptr, &connection), kAMDSuccess) << service;
    return connection;
  }

  static CSimProcess* s_sim;
  static CDeviceWatcher* s_watcher;
};

// The saved pair record: the phone's and the host's certificates are signed by the record's root, the phone's
// carries the phone's own key, and each private key belongs to its certificate.
void ExpectRecordChainsToItsRoot(const char* udid) {
  char* bytes = nullptr;
  uint32_t length = 0;
  // The call allocates the bytes and the caller frees them. The parsed list keeps its own copy, so
  // they can go right after parsing.
  ASSERT_GE(usbmuxd_read_pair_record(udid, &bytes, &length), 0);
  plist_t record = nullptr;
  plist_from_xml(bytes, length, &record);
  free(bytes);
  ASSERT_NE(record, nullptr);
  // The BIO reads straight from the memory of the record and copies nothing, so record must stay
  // alive until the key or certificate is parsed. A missing entry gives null, which passes through
  // cert and privateKey and is caught by the one assertion after them.
  auto pem = [&](const char* key) {
    plist_t item = plist_dict_get_item(record, key);
    uint64_t size = 0;
    const char* data = item ? plist_get_data_ptr(item, &size) : nullptr;
    return data ? BIO_new_mem_buf(data, static_cast<int>(size)) : nullptr;
  };
  auto cert = [&](const char* key) {
    BIO* bio = pem(key);
    X509* x = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    // BIO_free accepts null, so a missing entry needs no branch of its own.
    BIO_free(bio);
    return x;
  };
  auto privateKey = [&](const char* key) {
    BIO* bio = pem(key);
    EVP_PKEY* k = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return k;
  };
  X509* root = cert("RootCertificate");
  X509* host = cert("HostCertificate");
  X509* phone = cert("DeviceCertificate");
  EVP_PKEY* hostKey = privateKey("HostPrivateKey");
  EVP_PKEY* rootKey = privateKey("RootPrivateKey");
  ASSERT_TRUE(root && host && phone && hostKey && rootKey);
  // Borrowed from root: it must not be freed and is valid only as long as root is.
  EVP_PKEY* rootPublic = X509_get0_pubkey(root);
  // X509_verify checks the signature alone, not dates or names. It returns 1 for a match, 0 for a
  // mismatch and a negative number on error, hence the comparison with 1. The root has to verify
  // with its own key, being self-signed.
  EXPECT_EQ(X509_verify(root, rootPublic), 1);
  EXPECT_EQ(X509_verify(host, rootPublic), 1);
  EXPECT_EQ(X509_verify(phone, rootPublic), 1);
  // Compares the public half in the certificate with the private key, so a record that mixes up
  // the two key pairs fails here.
  EXPECT_EQ(X509_check_private_key(host, hostKey), 1);
  EXPECT_EQ(X509_check_private_key(root, rootKey), 1);
  FILE* fixture = fopen(TAVRO_IOS_SIM_FIXTURES "/device_public_key.pem", "r");
  ASSERT_NE(fixture, nullptr);
  // Reads the PKCS#1 form, "RSA PUBLIC KEY"; a file in the more general "PUBLIC KEY" form would
  // give null.
  RSA* phoneKey = PEM_read_RSAPublicKey(fixture, nullptr, nullptr, nullptr);
  fclose(fixture);
  ASSERT_NE(phoneKey, nullptr);
  EVP_PKEY* expected = EVP_PKEY_new();
  // Ownership of phoneKey passes to expected, so freeing expected frees both and phoneKey must not
  // be freed separately.
  EVP_PKEY_assign_RSA(expected, phoneKey);
  // Shows that the device certificate was made for the phone's own key and not for one generated
  // on the host.
  EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(phone), expected), 1);
  EXPECT_FALSE(std::string(plist_get_string_ptr(plist_dict_get_item(record, "HostID"), nullptr)).empty());
  EXPECT_NE(plist_dict_get_item(record, "EscrowBag"), nullptr);
  EVP_PKEY_free(expected);
  EVP_PKEY_free(hostKey);
  EVP_PKEY_free(rootKey);
  X509_free(root);
  X509_free(host);
  X509_free(phone);
  plist_free(record);
}

CSimProcess* MobileDeviceTest::s_sim = nullptr;
CDeviceWatcher* MobileDeviceTest::s_watcher = nullptr;

}  // namespace

TEST_F(MobileDeviceTest, NotificationsAttachAndDetachOnTheRunLoopThread) {
  // Waiting for every phone first means all the arrivals are already in the event list when its
  // size is taken below. The next two events can then only be the detach and attach of kFresh.
  for (const char* udid : {kPaired, kRefusing, kWireless}) ASSERT_NE(Device(udid), nullptr);
  am_device* device = Device(kFresh);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(AMDeviceGetInterfaceType(device), kAMDInterfaceUSB);
  size_t before = s_watcher->Events().size();
  ASSERT_EQ(AMDeviceConnect(device), kAMDSuccess);  // left connected across the unplug

  ASSERT_EQ(s_sim->Command(std::string("detach ") + kFresh).substr(0, 2), "OK");
  ASSERT_TRUE(s_watcher->WaitEvents(before + 1));
  ASSERT_EQ(s_sim->Command(std::string("attach ") + kFresh + " USB").substr(0, 2), "OK");
  ASSERT_TRUE(s_watcher->WaitEvents(before + 2));
  // Compares pointers, not identifiers: a caller may keep the handle across an unplug.
  EXPECT_EQ(s_watcher->WaitAttached(kFresh), device);  // the same phone comes back as the same device
  // The connection made before the unplug is gone, so the device needs a new connect, and that
  // must work without an explicit disconnect in between.
  ASSERT_EQ(AMDeviceConnect(device), kAMDSuccess);
  CFTypeRef type = AMDeviceCopyValue(device, nullptr, CFSTR("ProductType"));
  EXPECT_EQ(Text(type), "iPhone8,1");
  CFRelease(type);
  AMDeviceDisconnect(device);

  std::vector<CDeviceWatcher::Event> events = s_watcher->Events();
  EXPECT_EQ(events[before].udid, kFresh);
  EXPECT_EQ(events[before].msg, ADNCI_MSG_DISCONNECTED);
  EXPECT_EQ(events[before + 1].msg, ADNCI_MSG_CONNECTED);
  std::set<std::string> attached;
  for (auto& e : events) {
    // Covers the whole history of the watcher, the first arrivals included, not just the two
    // events made here.
    EXPECT_TRUE(e.onLoopThread);
    if (e.msg == ADNCI_MSG_CONNECTED) attached.insert(e.udid);
  }
  // The set must match exactly, and kLate isn't in it, so the test that adds that phone has to run
  // after this one.
  EXPECT_EQ(attached, (std::set<std::string>{kPaired, kFresh, kRefusing, kWireless}));
}

// usbmuxd lists a phone a moment after announcing it: a connect in that moment waits for the look-up, one to a
// phone that has gone fails at once.
TEST_F(MobileDeviceTest, ConnectRightAfterAnArrivalWaitsUntilTheLookUpFindsThePhone) {
  SimScenario late;
  late.udid = kLate;
  late.paired = true;
  // Holds the phone back from look-ups for a while after its arrival is announced, which opens the
  // gap this test connects in.
  late.flags["LookupDelay"] = CVariant(0.5);
  ASSERT_EQ(s_sim->Add(late).substr(0, 2), "OK");
  am_device* device = Device(kLate);
  ASSERT_NE(device, nullptr);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(AMDeviceConnect(device), kAMDSuccess);
  // Success has to come before the retry window closes; the phone becomes findable well inside it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kAMDLookupRetryMs));
  AMDeviceDisconnect(device);

  size_t before = s_watcher->Events().size();
  ASSERT_EQ(s_sim->Command(std::string("detach ") + kLate).substr(0, 2), "OK");
  ASSERT_TRUE(s_watcher->WaitEvents(before + 1));
  started = std::chrono::steady_clock::now();
  // The handle is still usable after the phone left, but the connect has to fail. Finishing inside
  // the retry window shows that it didn't keep looking for a phone known to be gone.
  EXPECT_NE(AMDeviceConnect(device), kAMDSuccess);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kAMDLookupRetryMs));
}

TEST_F(MobileDeviceTest, WirelessPhoneIsReachedOverTheNetwork) {
  am_device* device = Device(kWireless);
  ASSERT_NE(device, nullptr);
  // The kind of interface must come from how the phone arrived, as callers have no other way here
  // to tell it from a cabled one.
  EXPECT_EQ(AMDeviceGetInterfaceType(device), kAMDInterfaceNetwork);
  ASSERT_EQ(AMDeviceConnect(device), kAMDSuccess);
  ASSERT_EQ(AMDeviceStartSession(device), kAMDSuccess);
  CFTypeRef name = AMDeviceCopyValue(device, nullptr, CFSTR("DeviceName"));
  EXPECT_EQ(Text(name), "Sim iPhone");
  CFRelease(name);
  AMDServiceConnectionRef connection = Start(device, "com.apple.afc");
  EndSession(device);
  afc_connection* afc = nullptr;
  ASSERT_EQ(AFCConnectionOpen(AMDServiceConnectionGetSocket(connection), 0, &afc), kAMDSuccess);
  EXPECT_EQ(AFCDirectoryCreate(afc, "/OverWiFi"), kAMDSuccess);
  // AFC runs over the socket of the service connection, so it is closed before that connection is
  // invalidated.
  AFCConnectionClose(afc);
  AMDServiceConnectionInvalidate(connection);
}

TEST_F(MobileDeviceTest, UnsubscribedCallbacksStopAndASecondSubscriberSeesEveryPhone) {
  am_device* paired = Device(kPaired);
  ASSERT_NE(paired, nullptr);
  ASSERT_EQ(AMDeviceConnect(paired), kAMDSuccess);
  CDeviceWatcher second;
  second.Start();
  // A late subscriber is told of phones that arrived before it, and gets the same device object as
  // the first one did.
  EXPECT_EQ(second.WaitAttached(kPaired), paired);
  EXPECT_NE(second.WaitAttached(kRefusing), nullptr);
  second.Stop();
  // Stopping one subscriber must not disconnect devices that others are using; the value can only
  // be read if the connection made above survived.
  CFTypeRef type = AMDeviceCopyValue(paired, nullptr, CFSTR("ProductType"));  // still connected
  EXPECT_EQ(Text(type), "iPhone8,1");
  CFRelease(type);
  AMDeviceDisconnect(paired);
  // Taken after the stop, so any later growth means a callback reached a subscriber that had left.
  size_t seen = second.Events().size();
  size_t before = s_watcher->Events().size();
  s_sim->Command(std::string("detach ") + kRefusing);
  // The shared watcher is still subscribed: once it has seen both events, they have been sent out
  // and the count of the stopped one can be compared. Re-attaching also leaves kRefusing in place
  // for later tests.
  ASSERT_TRUE(s_watcher->WaitEvents(before + 1));
  s_sim->Command(std::string("attach ") + kRefusing + " USB");
  ASSERT_TRUE(s_watcher->WaitEvents(before + 2));
  EXPECT_EQ(second.Events().size(), seen);
}

TEST_F(MobileDeviceTest, CopyAndSetValues) {
  am_device* device = Device(kPaired);
  ASSERT_NE(device, nullptr);
  // Copy functions hand over a reference, so each result here is released once it has been
  // compared.
  CFStringRef id = AMDeviceCopyDeviceIdentifier(device);
  EXPECT_EQ(Text(id), kPaired);
  CFRelease(id);
  EXPECT_EQ(AMDeviceCopyValue(device, nullptr, CFSTR("ProductType")), nullptr);  // not connected

  ASSERT_EQ(AMDeviceConnect(device), kAMDSuccess);
  CFTypeRef type = AMDeviceCopyValue(device, nullptr, CFSTR("ProductType"));  // public before a session
  EXPECT_EQ(Text(type), "iPhone8,1");
  CFRelease(type);
  ASSERT_EQ(AMDeviceStartSession(device), kAMDSuccess);

  // A null key asks for the whole domain, which comes back as a dictionary.
  CFTypeRef battery = AMDeviceCopyValue(device, CFSTR("com.apple.mobile.battery"), nullptr);
  ASSERT_EQ(CFGetTypeID(battery), CFDictionaryGetTypeID());
  // The number is borrowed from the dictionary, so it must be read before battery is released.
  auto capacity = static_cast<CFNumberRef>(
      CFDictionaryGetValue(static_cast<CFDictionaryRef>(battery), CFSTR("BatteryCurrentCapacity")));
  EXPECT_EQ(CFNumberGetType(capacity), kCFNumberSInt64Type);
  long long value = 0;
  CFNumberGetValue(capacity, kCFNumberSInt64Type, &value);
  EXPECT_EQ(value, 37);
  CFRelease(battery);
  // A key the phone doesn't know gives null, the same result as asking without a connection.
  EXPECT_EQ(AMDeviceCopyValue(device, nullptr, CFSTR("NoSuchKey")), nullptr);

  CFStringRef name = CFStringCreateWithCString(nullptr, "Renamed", kCFStringEncodingUTF8);
  EXPECT_EQ(AMDeviceSetValue(device, nullptr, CFSTR("DeviceName"), name), kAMDSuccess);
  CFRelease(name);
  // Reads the name again through lockdown, so a set that reports success without changing anything
  // is caught.
  CFTypeRef back = AMDeviceCopyValue(device, nullptr, CFSTR("DeviceName"));
  EXPECT_EQ(Text(back), "Renamed");
  CFRelease(back);
  // Without callbacks the array can hold a bare null pointer, which has no property list form. The
  // set must report an error for it.
  CFMutableArrayRef notPlist = CFArrayCreateMutable(nullptr, 0, nullptr);
  CFArrayAppendValue(notPlist, nullptr);
  EXPECT_NE(AMDeviceSetValue(device, nullptr, CFSTR("DeviceName"), notPlist), kAMDSuccess);
  CFRelease(notPlist);
  EndSession(device);
}

TEST_F(MobileDeviceTest, PairingFreshPhoneThenValidate) {
  am_device* device = Device(kFresh);
  ASSERT_NE(device, nullptr);
  // Asked before any connect, so the answer can't depend on an open connection.
  EXPECT_EQ(AMDeviceIsPaired(device), 0);
  ASSERT_EQ(AMDeviceConnect(device), kAMDSuccess);
  EXPECT_NE(AMDeviceStartSession(device), kAMDSuccess);  // no pair record yet
  EXPECT_EQ(AMDevicePair(device), kAMDSuccess);
  EXPECT_NE(AMDeviceIsPaired(device), 0);
  EXPECT_EQ(AMDeviceValidatePairing(device), kAMDSuccess);
  // The session refused a few lines up now works on the same connection: pairing needs no
  // reconnect to take effect.
  EXPECT_EQ(AMDeviceStartSession(device), kAMDSuccess);
  EndSession(device);
  // Reads the record back through usbmuxd, so it checks what was stored and not merely what the
  // pairing returned.
  ExpectRecordChainsToItsRoot(kFresh);
}

TEST_F(MobileDeviceTest, RefusedPairingIsReported) {
  am_device* device = Device(kRefusing);
  ASSERT_NE(device, nullptr);
  // Without a connection the error is "not connected", not a refusal: the phone was never asked.
  EXPECT_EQ(AMDevicePair(device), kAMDNotConnectedError);
  ASSERT_EQ(AMDeviceConnect(device), kAMDSuccess);
  EXPECT_EQ(AMDeviceIsPaired(device), 0);
  EXPECT_EQ(AMDevicePair(device), kAMDPairingRefusedError);
  // A refused attempt must leave no record behind that would make the phone look paired.
  EXPECT_EQ(AMDeviceIsPaired(device), 0);
  EXPECT_NE(AMDeviceValidatePairing(device), kAMDSuccess);
  AMDeviceDisconnect(device);
}

TEST_F(MobileDeviceTest, ServiceStartNeedsASessionAndAKnownService) {
  am_device* device = Device(kPaired);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(AMDeviceConnect(device), kAMDSuccess);
  AMDServiceConnectionRef connection = 0;
  // Being connected isn't enough: the same service starts later in this test, once there is a
  // session.
  EXPECT_EQ(AMDeviceSecureStartService(device, CFSTR("com.apple.afc"), nullptr, &connection), kAMDSessionInactiveError);
  ASSERT_EQ(AMDeviceStartSession(device), kAMDSuccess);
  EXPECT_EQ(AMDeviceSecureStartService(device, CFSTR("com.example.none"), nullptr, &connection),
            kAMDInvalidServiceError);
  // Neither failed start may write a handle, or a caller could go on to use or invalidate a
  // connection that doesn't exist.
  EXPECT_EQ(connection, 0);
  AMDServiceConnectionRef escrowed = 0;
  // Starts the service a second way, with the option to send the escrow bag of the pair record.
  // That connection is separate and is invalidated at once, so it doesn't affect the one used
  // below.
  const void* optionKeys[] = {CFSTR("UnlockEscrowBag")};
  const void* optionValues[] = {kCFBooleanTrue};
  CFDictionaryRef options = CFDictionaryCreate(nullptr, optionKeys, optionValues, 1, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
  EXPECT_EQ(AMDeviceSecureStartService(device, CFSTR("com.apple.afc"), options, &escrowed), kAMDSuccess);
  CFRelease(options);
  EXPECT_NE(escrowed, 0);
  AMDServiceConnectionInvalidate(escrowed);
  connection = Start(device, "com.apple.afc");
  EndSession(device);  // the service outlives the lockdown session

  EXPECT_GE(AMDServiceConnectionGetSocket(connection), 0);
  afc_connection* afc = nullptr;
  ASSERT_EQ(AFCConnectionOpen(AMDServiceConnectionGetSocket(connection), 0, &afc), kAMDSuccess);
  afc_connection* second = nullptr;
  // One socket carries one AFC conversation, so a second open on it is refused while the first is
  // in use.
  EXPECT_NE(AFCConnectionOpen(AMDServiceConnectionGetSocket(connection), 0, &second), kAMDSuccess);
  EXPECT_EQ(AFCConnectionSetSecureContext(afc, AMDServiceConnectionGetSecureIOContext(connection)), kAMDSuccess);
  afc_dictionary* info = nullptr;
  ASSERT_EQ(AFCDeviceInfoOpen(afc, &info), kAMDSuccess);
  std::set<std::string> keys;
  // The end of the list is a null key with a success code, so the loop tests both. The set takes
  // its own copies of the keys, as they are looked up after info is closed.
  char *key = nullptr, *value = nullptr;
  while (AFCKeyValueRead(info, &key, &value) == kAMDSuccess && key) keys.insert(key);
  AFCKeyValueClose(info);
  EXPECT_EQ(keys.count("FSTotalBytes"), 1u);
  EXPECT_EQ(keys.count("FSFreeBytes"), 1u);
  AFCConnectionClose(afc);

  EXPECT_EQ(AMDServiceConnectionInvalidate(connection), kAMDSuccess);
  // The handle is dead after the first call; a repeat must give an error, not touch a connection
  // already released.
  EXPECT_NE(AMDServiceConnectionInvalidate(connection), kAMDSuccess);
  char byte = 0;
  // Calls on the dead handle return 0 or less, which the loops that send and receive elsewhere
  // already treat as failure.
  EXPECT_LE(AMDServiceConnectionSend(connection, &byte, 1), 0);
  EXPECT_LE(AMDServiceConnectionReceive(connection, &byte, 1), 0);
}

TEST_F(MobileDeviceTest, AfcReadWriteListAndRemove) {
  am_device* device = Session();
  ASSERT_NE(device, nullptr);
  AMDServiceConnectionRef connection = Start(device, "com.apple.afc");
  EndSession(device);
  afc_connection* afc = nullptr;
  ASSERT_EQ(AFCConnectionOpen(AMDServiceConnectionGetSocket(connection), 0, &afc), kAMDSuccess);

  AFCFileRef ref = 0;
  ASSERT_EQ(AFCFileRefOpen(afc, "/Books/hello.txt", kAFCModeRead, &ref), kAMDSuccess);
  char buffer[64] = {0};
  // The length goes both ways: the room in the buffer on the way in, the bytes read on the way
  // out. It has to be set again before each read.
  uint64_t length = sizeof buffer;
  ASSERT_EQ(AFCFileRefRead(afc, ref, buffer, &length), kAMDSuccess);
  EXPECT_EQ(std::string(buffer, length), "hello phone");
  // Offset 6 of "hello phone" is the "p", so the next three bytes are "pho", and the file position
  // must move with the seek.
  ASSERT_EQ(AFCFileRefSeek(afc, ref, 6, kAFCSeekSet), kAMDSuccess);
  uint64_t position = 0;
  ASSERT_EQ(AFCFileRefTell(afc, ref, &position), kAMDSuccess);
  EXPECT_EQ(position, 6u);
  length = 3;
  ASSERT_EQ(AFCFileRefRead(afc, ref, buffer, &length), kAMDSuccess);
  EXPECT_EQ(std::string(buffer, length), "pho");
  ASSERT_EQ(AFCFileRefSeek(afc, ref, 0, kAFCSeekEnd), kAMDSuccess);
  length = sizeof buffer;  // at the end the phone answers an empty piece
  ASSERT_EQ(AFCFileRefRead(afc, ref, buffer, &length), kAMDSuccess);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(AFCFileRefClose(afc, ref), kAMDSuccess);
  // A missing file has its own error, so callers can tell it from a broken connection.
  EXPECT_EQ(AFCFileRefOpen(afc, "/Books/missing.txt", kAFCModeRead, &ref), kAMDNotFoundError);

  // Neither folder exists yet, so one call has to create the parent as well.
  ASSERT_EQ(AFCDirectoryCreate(afc, "/Made/deeper"), kAMDSuccess);
  std::string big(3 * 1024 * 1024 + 17, 'z');  // more than one transfer piece
  // Puts a letter every 4093 bytes: "a" at 0, "l" at 4093, "w" at 8186. In a plain run of "z",
  // pieces that were swapped or repeated would go unnoticed.
  for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(AFCFileRefOpen(afc, "/Made/deeper/big.bin", kAFCModeWriteTruncate, &ref), kAMDSuccess);
  ASSERT_EQ(AFCFileRefWrite(afc, ref, big.data(), static_cast<uint32_t>(big.size())), kAMDSuccess);
  // The position at the end equals the file size, which shows that every piece of the single write
  // call arrived.
  ASSERT_EQ(AFCFileRefSeek(afc, ref, 0, kAFCSeekEnd), kAMDSuccess);
  ASSERT_EQ(AFCFileRefTell(afc, ref, &position), kAMDSuccess);
  EXPECT_EQ(position, big.size());
  AFCFileRefClose(afc, ref);
  ASSERT_EQ(AFCFileRefOpen(afc, "/Made/deeper/big.bin", kAFCModeRead, &ref), kAMDSuccess);
  // Asks for 100 bytes more than the file holds. The read must gather all the pieces, stop at the
  // end and report the true length, not the size of the buffer.
  std::string back(big.size() + 100, '\0');
  length = back.size();
  ASSERT_EQ(AFCFileRefRead(afc, ref, &back[0], &length), kAMDSuccess);
  back.resize(length);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 3 MB strings on a mismatch.
  EXPECT_TRUE(back == big);
  AFCFileRefClose(afc, ref);

  afc_dictionary* info = nullptr;
  ASSERT_EQ(AFCFileInfoOpen(afc, "/Made/deeper/big.bin", &info), kAMDSuccess);
  std::map<std::string, std::string> fields;
  char *key = nullptr, *value = nullptr;
  while (AFCKeyValueRead(info, &key, &value) == kAMDSuccess && key) fields[key] = value;
  AFCKeyValueClose(info);
  EXPECT_EQ(fields["st_size"], std::to_string(big.size()));
  EXPECT_EQ(fields["st_ifmt"], "S_IFREG");
  ASSERT_EQ(AFCFileInfoOpen(afc, "/Made", &info), kAMDSuccess);
  // Cleared so that a field missing from this answer can't be covered by the one left from the
  // file.
  fields.clear();
  while (AFCKeyValueRead(info, &key, &value) == kAMDSuccess && key) fields[key] = value;
  AFCKeyValueClose(info);
  EXPECT_EQ(fields["st_ifmt"], "S_IFDIR");
  EXPECT_EQ(AFCFileInfoOpen(afc, "/Nothing/here", &info), kAMDNotFoundError);

  afc_directory* dir = nullptr;
  ASSERT_EQ(AFCDirectoryOpen(afc, "/Books", &dir), kAMDSuccess);
  // Only the expected names are looked for, so other entries in the listing don't matter.
  std::set<std::string> names;
  char* name = nullptr;
  while (AFCDirectoryRead(afc, dir, &name) == kAMDSuccess && name) names.insert(name);
  AFCDirectoryClose(afc, dir);
  EXPECT_EQ(names.count("hello.txt"), 1u);
  EXPECT_EQ(names.count("sub"), 1u);

  EXPECT_EQ(AFCRenamePath(afc, "/Books/hello.txt", "/Made/deeper/big.bin"), kAMDSuccess);  // replaces it
  ASSERT_EQ(AFCFileInfoOpen(afc, "/Made/deeper/big.bin", &info), kAMDSuccess);
  fields.clear();
  for (char *k = nullptr, *v = nullptr; AFCKeyValueRead(info, &k, &v) == kAMDSuccess && k;) fields[k] = v;
  AFCKeyValueClose(info);
  // "hello phone" is 11 bytes long: the target now has the content of the moved file, not the 3 MB
  // it had before.
  EXPECT_EQ(fields["st_size"], "11");
  EXPECT_EQ(AFCFileInfoOpen(afc, "/Books/hello.txt", &info), kAMDNotFoundError);
  // Renaming something that isn't there must be an error.
  EXPECT_NE(AFCRenamePath(afc, "/Books/none", "/Books/other"), kAMDSuccess);

  EXPECT_EQ(AFCRemovePath(afc, "/Made/deeper/big.bin"), kAMDSuccess);
  EXPECT_EQ(AFCFileInfoOpen(afc, "/Made/deeper/big.bin", &info), kAMDNotFoundError);
  AFCConnectionClose(afc);
  AMDServiceConnectionInvalidate(connection);
}

namespace {

// Shared between the listener's thread, which fills it, and the test. The lock guards names and
// thread; changed is signalled after each arrival. It has to outlive the listener, which is why
// the test invalidates the connection before its Heard goes out of scope.
struct Heard {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> names;
  std::thread::id thread;
};

// Called for each notification heard. It copies the text and doesn't keep the CF string, and notes
// the calling thread so the test can show it isn't its own.
void OnNotification(CFStringRef name, void* user) {
  auto* heard = static_cast<Heard*>(user);
  std::lock_guard<std::mutex> guard(heard->lock);
  heard->names.push_back(Text(name));
  heard->thread = std::this_thread::get_id();
  heard->changed.notify_all();
}

}  // namespace

TEST_F(MobileDeviceTest, NotificationProxyObservesListensAndPosts) {
  am_device* device = Session();
  ASSERT_NE(device, nullptr);
  AMDServiceConnectionRef connection = Start(device, "com.apple.mobile.notification_proxy");
  EndSession(device);
  ASSERT_NE(connection, 0);
  EXPECT_NE(AMDServiceConnectionGetSecureIOContext(connection), nullptr);  // over TLS

  Heard heard;
  EXPECT_EQ(AMDSecureObserveNotification(connection, CFSTR("com.apple.itunes-mobdev.syncWillStart")), kAMDSuccess);
  EXPECT_EQ(AMDSecureObserveNotification(connection, CFSTR("com.apple.AddressBook.PreferenceChanged")), kAMDSuccess);
  ASSERT_EQ(AMDSecureListenForNotifications(connection, &OnNotification, &heard), kAMDSuccess);
  // A connection takes one listener; a second request is refused and leaves the first running.
  EXPECT_NE(AMDSecureListenForNotifications(connection, &OnNotification, &heard), kAMDSuccess);
  // The phone takes the observations in its own time: post until the first one is heard.
  auto heardCount = [&heard] {
    std::lock_guard<std::mutex> guard(heard.lock);
    return heard.names.size();
  };
  // Makes up to 100 tries, 100 ms apart. Several copies may be heard, so the checks below allow
  // the first name to repeat.
  for (int i = 0; i < 100 && heardCount() == 0; ++i) {
    EXPECT_EQ(s_sim->Command(std::string("post ") + kPaired + " com.apple.itunes-mobdev.syncWillStart").substr(0, 2),
              "OK");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Sent between two observed names on purpose: if it were passed on, it would show up ahead of
  // the last one and fail the loop below.
  s_sim->Command(std::string("post ") + kPaired + " com.apple.not.observed");
  s_sim->Command(std::string("post ") + kPaired + " com.apple.AddressBook.PreferenceChanged");
  {
    std::unique_lock<std::mutex> guard(heard.lock);
    // The predicate is checked under the lock before waiting, so an arrival that came earlier
    // isn't missed. After 30 seconds the wait gives up and the assertions report what was heard.
    heard.changed.wait_for(guard, std::chrono::seconds(30), [&] {
      return !heard.names.empty() && heard.names.back() == "com.apple.AddressBook.PreferenceChanged";
    });
    ASSERT_GE(heard.names.size(), 2u);
    EXPECT_EQ(heard.names.back(), "com.apple.AddressBook.PreferenceChanged");
    for (size_t i = 0; i + 1 < heard.names.size(); ++i)
      EXPECT_EQ(heard.names[i], "com.apple.itunes-mobdev.syncWillStart");  // nothing unobserved arrives
    EXPECT_NE(heard.thread, std::this_thread::get_id());
  }

  // Sent while the listener is receiving on the same connection, so both directions have to work
  // at once.
  EXPECT_EQ(AMDSecurePostNotification(connection, CFSTR("com.apple.itunes-client.syncCancelRequest"), nullptr),
            kAMDSuccess);
  std::string posted;
  // The post returns before the phone has necessarily handled it, so its list is polled for about
  // 5 seconds.
  for (int i = 0; i < 50 && posted.find("syncCancelRequest") == std::string::npos; ++i) {
    posted = s_sim->Command(std::string("posted ") + kPaired);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(posted.find("com.apple.itunes-client.syncCancelRequest"), std::string::npos) << posted;

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(AMDServiceConnectionInvalidate(connection), kAMDSuccess);  // stops and joins the listener
  // The listener is most likely idle, waiting for a message that won't come. Invalidating has to
  // wake it, not wait for the next notification.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_NE(AMDSecurePostNotification(connection, CFSTR("x"), nullptr), kAMDSuccess);
}

namespace {

// One framed property list over a service connection, as the device object sends and receives them.
bool SendMessage(AMDServiceConnectionRef connection, CVariant message) {
  CVariant bytes;
  CCoreFoundation::CreatePlistBinaryData(message, bytes, false);
  uint32_t length = htonl(static_cast<uint32_t>(bytes.m_nBufLen));
  return AMDServiceConnectionSend(connection, &length, 4) == 4 &&
         AMDServiceConnectionSend(connection, bytes.Get<boost::shared_array<unsigned char>>().get(),
                                  static_cast<uint32_t>(bytes.m_nBufLen)) == bytes.m_nBufLen;
}

// Fills the buffer completely or fails. A receive may return less than asked, so a 4-byte length
// that comes as 1 and then 3 bytes takes two rounds. Zero or a negative result ends it.
bool ReceiveAll(AMDServiceConnectionRef connection, void* buffer, uint32_t length) {
  for (uint32_t have = 0; have < length;) {
    int n = AMDServiceConnectionReceive(connection, static_cast<char*>(buffer) + have, length - have);
    if (n <= 0) return false;
    have += static_cast<uint32_t>(n);
  }
  return true;
}

// Reads one message in the framing SendMessage writes. If either part doesn't arrive whole the
// result stays an empty variant, so callers check for VariantType_Dict before looking at fields.
CVariant ReceiveMessage(AMDServiceConnectionRef connection) {
  CVariant message;
  uint32_t length = 0;
  if (!ReceiveAll(connection, &length, 4)) return message;
  std::vector<unsigned char> body(ntohl(length));
  if (ReceiveAll(connection, body.data(), static_cast<uint32_t>(body.size())))
    CCoreFoundation::ManagedPropertyListFromXMLData(body.data(), static_cast<int>(body.size()), &message);
  return message;
}

// Gives an empty string when the variant is no dictionary or lacks the key. The count comes first
// because at throws on a missing key; this way the comparison in the test fails with a readable
// message.
std::string Field(const CVariant& dict, const char* key) {
  auto* entries = dict.GetP<std::map<std::string, CVariant>>();
  if (!entries || !entries->count(key)) return std::string();
  return entries->at(key).Get();
}

}  // namespace

TEST_F(MobileDeviceTest, HouseArrestVendsAContainerThatSpeaksAfcOnTheSameConnection) {
  am_device* device = Session();
  ASSERT_NE(device, nullptr);
  AMDServiceConnectionRef connection = Start(device, "com.apple.mobile.house_arrest");
  EndSession(device);

  std::map<std::string, CVariant> vend;
  vend["Command"] = CVariant("VendDocuments");
  vend["Identifier"] = CVariant("com.example.notes");
  ASSERT_TRUE(SendMessage(connection, CVariant(vend)));
  CVariant answer = ReceiveMessage(connection);
  // The answer has to be read completely before AFC starts, since both use the same byte stream
  // and leftover bytes would be taken for an AFC reply.
  ASSERT_EQ(answer.m_vType, VariantType_Dict);
  EXPECT_EQ(Field(answer, "Status"), "Complete");

  afc_connection* afc = nullptr;
  ASSERT_EQ(AFCConnectionOpen(AMDServiceConnectionGetSocket(connection), 0, &afc), kAMDSuccess);
  AFCFileRef ref = 0;
  // Paths start at the container of the app: the scenario lists this file as
  // com.example.notes/Documents/note.txt.
  ASSERT_EQ(AFCFileRefOpen(afc, "/Documents/note.txt", kAFCModeRead, &ref), kAMDSuccess);
  char buffer[64];
  uint64_t length = sizeof buffer;
  ASSERT_EQ(AFCFileRefRead(afc, ref, buffer, &length), kAMDSuccess);
  EXPECT_EQ(std::string(buffer, length), "in the container");
  AFCFileRefClose(afc, ref);
  AFCConnectionClose(afc);
  AMDServiceConnectionInvalidate(connection);

  // An unknown app: the phone answers with an error and closes the connection.
  device = Session();
  // The first connection had gone over to AFC and is closed, so the second request needs a new
  // session and a new service connection.
  connection = Start(device, "com.apple.mobile.house_arrest");
  EndSession(device);
  vend["Identifier"] = CVariant("com.example.absent");
  ASSERT_TRUE(SendMessage(connection, CVariant(vend)));
  answer = ReceiveMessage(connection);
  ASSERT_EQ(answer.m_vType, VariantType_Dict);
  EXPECT_EQ(Field(answer, "Error"), "ApplicationLookupFailed");
  char byte;
  // Nothing follows the error message, so the receive returns 0 or less instead of waiting for
  // data.
  EXPECT_LE(AMDServiceConnectionReceive(connection, &byte, 1), 0);
  AMDServiceConnectionInvalidate(connection);
}
