// The device lookup's request body and signature, and how its replies are read.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vestrel/DeviceLookup.h"
#include "Vestrel/Usb/USBDevice.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Pairs;

boost::shared_ptr<USBDevice> Device(const std::string& vendor, const std::string& product) {
  boost::shared_ptr<USBDevice> device(new USBDevice());
  device->VendorID = vendor;
  device->ProductID = product;
  return device;
}

// Upper-case hex MD5, computed apart from the library.
std::string Md5(const std::string& text) {
  // Room for the longest digest OpenSSL has; MD5 fills 16 bytes of it, which become 32 characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int n = 0; n < length; ++n) {
    // High half first: the byte 0xB4 gives kHex[11] and kHex[4], so "B4".
    out += kHex[digest[n] >> 4];
    out += kHex[digest[n] & 15];
  }
  return out;
}

TEST(DeviceLookup, BodyListsEveryDeviceInOrderAndIsSignedWithTheKey) {
  const std::string key = "0123456789abcdefghijklmnopqrstuv";
  // Each list has one entry per device, also for the two that are alike and for the fixed names
  // and params.
  const std::string rest =
      "vids=18D1,BB4,BB4&pids=4EE7,C02,C02&names=name,name,name&params=A,A,A&os=1&bit=1"
      "&mac=00:00:00:00:00:00";
  const std::string body =
      MakeDeviceLookupBody({Device("18D1", "4EE7"), Device("BB4", "C02"), Device("BB4", "C02")}, key);
  // The key is appended to the signed text only. The body carries the hash, and the next check
  // makes sure that the key itself is not sent.
  EXPECT_EQ(body, rest + "&hash=" + Md5(rest + key));
  EXPECT_EQ(body.find(key), std::string::npos);
  // No value is encoded: what the watcher wrote goes as it is.
  EXPECT_EQ(MakeDeviceLookupBody({Device("A&B", "1 2")}, ""),
            "vids=A&B&pids=1 2&names=name&params=A&os=1&bit=1&mac=00:00:00:00:00:00&hash=" +
                Md5("vids=A&B&pids=1 2&names=name&params=A&os=1&bit=1&mac=00:00:00:00:00:00"));
}

TEST(DeviceLookup, RepliesAreReadLeniently) {
  // The code counts as a number or a boolean, so true gives 1 and the string "1" gives 0. In a
  // phone, true is read as "true", while the number 18 and a missing field give an empty string.
  // Data that is an object instead of an array gives no phones.
  const struct {
    const char* reply;
    bool object;
    int code;
    Pairs phones;
  } cases[] = {
      {R"({"code":1,"data":[{"vid":"18D1","pid":"4EE7"},{"vid":"BB4","pid":"C02"}]})",
       true,
       1,
       {{"18D1", "4EE7"}, {"BB4", "C02"}}},
      {R"({"code":1,"data":[]})", true, 1, {}},
      {R"({"code":0,"data":[{"vid":"18D1","pid":"4EE7"}]})", true, 0, {{"18D1", "4EE7"}}},
      {R"({"code":true,"data":[{"vid":true,"pid":18}]})", true, 1, {{"true", ""}}},
      {R"({"code":"1","data":{"vid":"18D1"}})", true, 0, {}},
      {R"({"data":[{}]})", true, 0, {{"", ""}}},
      {"[]", false, 0, {}},
      {"42", false, 0, {}},
      {"", false, 0, {}},
      {"{\"code\":1,", false, 0, {}},
  };
  for (const auto& c : cases) {
    // No case expects -5, so a code that was left unwritten would be noticed.
    int code = -5;
    Pairs phones;
    EXPECT_EQ(ParseDeviceLookupReply(c.reply, code, phones), c.object) << c.reply;
    // For a reply that is no object only the return value is checked; the tests promise nothing
    // about the two outputs.
    if (c.object) {
      EXPECT_EQ(code, c.code) << c.reply;
      EXPECT_EQ(phones, c.phones) << c.reply;
    }
  }
}

}  // namespace
