// The maker's device lookup: request, signature and reply.
#include "Vestrel/DeviceLookup.h"

#include "JsonField.h"
#include "JsonText.h"
#include "TextUtility.h"
#include "Vestrel/Usb/USBDevice.h"
#include "Vestrel/VestrelModule.h"
#include "XNetCore/XNetCore.h"
#include "crypto/md5.h"

namespace {

// Asks a web service which of the given USB devices are phones. RequestDeviceLookup takes the
// address and the key from the settings, has MakeDeviceLookupBody build the signed form body and
// posts it. The raw answer goes back to the caller, who passes it to ParseDeviceLookupReply.
constexpr char kBaseUrlSetting[] = "DeviceLookupBaseUrl";
constexpr char kKeySetting[] = "DeviceLookupKey";
constexpr int kNotReachable = 7;  // the transfer layer's "could not connect"

// The texts joined with ",".
template <typename F>
std::string InterJoin(const std::vector<boost::shared_ptr<USBDevice>>& devices, F&& text) {
  std::string out;
  for (size_t i = 0; i < devices.size(); ++i)
    out += (i ? "," : "") + text(*devices[i]);
  return out;
}

}  // namespace

std::string MakeDeviceLookupBody(const std::vector<boost::shared_ptr<USBDevice>>& devices, const std::string& key) {
  // Two devices give "vids=a,b&pids=c,d&names=name,name&params=A,A": the names and params are
  // fixed texts, repeated only to keep the lists equally long.
  std::string body = "vids=" + InterJoin(devices, [](const USBDevice& d) { return d.VendorID; }) +
                     "&pids=" + InterJoin(devices, [](const USBDevice& d) { return d.ProductID; }) +
                     "&names=" + InterJoin(devices, [](const USBDevice&) { return std::string("name"); }) +
                     "&params=" + InterJoin(devices, [](const USBDevice&) { return std::string("A"); }) +
                     "&os=1&bit=1&mac=00:00:00:00:00:00";
  // The key goes into the digest but not into the returned body. The signed part must be exactly
  // the text sent before "&hash=", so a new field belongs above this line.
  const std::string signedText = body + key;
  unsigned char digest[16];
  zu::crypto::md5::hash_data(reinterpret_cast<const unsigned char*>(signedText.data()),
                             static_cast<unsigned>(signedText.size()), digest);
  return body + "&hash=" + zu::text::format_utility_t<char>::bytes_to_hex_string(digest, sizeof digest);
}

int RequestDeviceLookup(const std::vector<boost::shared_ptr<USBDevice>>& devices, std::string& reply) {
  std::string base = _AtlModuleAndroid.GetSetting(kBaseUrlSetting);
  const std::string key = _AtlModuleAndroid.GetSetting(kKeySetting);
  // The lookup path starts with a slash of its own. A base made only of slashes ends up empty and
  // is refused below.
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  if (base.empty() || key.empty())
    return kNotReachable;
  const int timeout = TestWaitSeconds(kDeviceLookupTimeoutSeconds);
  return NetCore_HttpRequest(base + kDeviceLookupPath, MakeDeviceLookupBody(devices, key), reply, nullptr, 1, timeout);
}

bool ParseDeviceLookupReply(const std::string& reply, int& code,
                            std::vector<std::pair<std::string, std::string>>& phones) {
  Json::Value root;
  if (!zu::ParseJson(reply, root) || !root.isObject())
    return false;
  code = zu::JsonInt(root, "code");
  // The pairs are added to what phones already holds. When the reply is refused above, code and
  // phones stay unchanged.
  zu::ForEachJsonElement(zu::JsonMember(root, "data"), [&phones](const Json::Value& entry) {
    phones.emplace_back(zu::JsonText(entry, "vid"), zu::JsonText(entry, "pid"));
  });
  return true;
}
