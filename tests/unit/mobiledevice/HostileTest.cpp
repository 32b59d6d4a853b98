// Phones that drip replies, stop half way, announce huge lengths or never answer: every lockdown, AFC and
// service exchange ends within its deadline, and the phone can be used again afterwards.
#include "Kelvoro/MobileExportFun.h"
#include "MobileDevice/MobileDeviceInternal.h"
#include "SimPhone.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// Added to every withinMs, so a case with 0 still has 3000 ms: enough to turn a bad reply down,
// while the silent, slow and half cases are also given the exchange's own time limit.
const long long kSlack = 3000;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Builds one spoiling rule for the simulated phone. Count 1 limits it to a single reply, which
// lets the test expect the second exchange to succeed. An empty request leaves "Request" out, as
// the diagnostics relay case does, and an empty body leaves "BodyHex" out.
std::map<std::string, CVariant> Rule(const char* where, const CVariant& request, const char* mode,
                                     const std::string& body) {
  std::map<std::string, CVariant> rule{{"Where", CVariant(where)}, {"Mode", CVariant(mode)}, {"Count", CVariant(1)}};
  if (request.m_vType != VariantType_Empty) rule["Request"] = request;
  if (!body.empty()) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // Two digits per byte, so 0xa2 becomes "a2". The loop variable is unsigned because a negative
    // char would index before kHex.
    for (unsigned char c : body) hex += {kHex[c >> 4], kHex[c & 15]};
    rule["BodyHex"] = CVariant(hex);
  }
  if (std::string(mode) == "slow") rule["DripMs"] = CVariant(50);  // a few hundred bytes outlast any deadline
  return rule;
}

struct HostileCase {
  const char* name;
  const char* where;
  CVariant request;  // the lockdown request or AFC operation spoiled
  const char* mode;
  long long withinMs;                // the exchange ends by then
  bool rests;                        // lockdown ran out of time: connects fail at once for a while
  std::string body = std::string();  // what a "body" reply frames
};

// XML nested far deeper than any list: libplist recurses once per level.
std::string DeepXml() {
  // No array is ever closed; 200000 opening tags of 7 characters make about 1.4 MB.
  std::string text = "<plist version=\"1.0\">";
  for (int i = 0; i < 200000; ++i) text += "<array>";
  return text;
}

// A binary list of 40 arrays, each holding the next one twice: 2^40 values in 200 bytes once unfolded.
std::string DoublingList() {
  const int levels = 40;
  std::string list = "bplist00", table;
  for (int i = 0; i <= levels; ++i) {
    // Offsets take one byte each. Object i starts at 8 + 3 * i, so the last one, number 40, starts
    // at 128 and still fits; many more levels would overflow the table.
    table += static_cast<char>(list.size());
    // 0xa2 is an array of two references, both naming object i + 1. The last object is the single
    // byte 0x09, true, which ends the chain.
    list += i < levels ? std::string{'\xa2', static_cast<char>(i + 1), static_cast<char>(i + 1)} : "\x09";
  }
  const size_t at = list.size();
  // The trailer starts with six zero bytes, then the size of an offset and of a reference, 1 each.
  // Three 8-byte big-endian numbers follow: 41 objects, root object 0, and the offset table at
  // 129.
  list += table + std::string(6, '\0') + "\x01\x01";
  for (uint64_t v : {uint64_t(levels + 1), uint64_t(0), uint64_t(at)})
    for (int i = 7; i >= 0; --i) list += static_cast<char>(v >> (8 * i));
  return list;
}

class HostileTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  static void SetUpTestSuite() { CMobileExportFun::get_instance()->Init(); }

  // Each case gets its own simulator and watcher, so a rule used up or a rest period begun in one
  // case can't reach the next.
  void SetUp() override {
    SimScenario phone;
    phone.udid = "00008030-00000000000000E5";
    phone.paired = true;
    phone.files = {{"/Books/a.txt", "a"}};
    phone.hostile.push_back(Rule(GetParam().where, GetParam().request, GetParam().mode, GetParam().body));
    ASSERT_TRUE(m_sim.Start({phone}));
    m_watcher.Start();
    m_device = m_watcher.WaitAttached(phone.udid);
    ASSERT_NE(m_device, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and then there may be no device.
    if (m_device) AMDeviceDisconnect(m_device);
    m_watcher.Stop();
    m_sim.Stop();
  }

  // Connects, starts a session and opens AFC; false at the first step that fails.
  bool OpenAfc(afc_connection** afc, AMDServiceConnectionRef* service) {
    if (AMDeviceConnect(m_device) != 0 || AMDeviceStartSession(m_device) != 0) return false;
    if (AMDeviceSecureStartService(m_device, CFSTR("com.apple.afc"), nullptr, service) != 0) return false;
    return AFCConnectionOpen(AMDServiceConnectionGetSocket(*service), 0, afc) == 0;
  }

  // The exchange the case spoils: true when it succeeded.
  bool Exchange() {
    // Leaves the device connected whatever the outcome, so the caller has to disconnect before
    // running it again.
    const std::string where = GetParam().where;
    if (where == "lockdown") {
      if (AMDeviceConnect(m_device) != 0 || AMDeviceStartSession(m_device) != 0) return false;
      CFTypeRef value = AMDeviceCopyValue(m_device, nullptr, CFSTR("DeviceName"));
      if (value) CFRelease(value);
      return value != nullptr;
    }
    if (where == "com.apple.mobile.diagnostics_relay") return ServiceReply();
    afc_connection* afc = nullptr;
    AMDServiceConnectionRef service = 0;
    bool ok = OpenAfc(&afc, &service);
    afc_dictionary* info = nullptr;
    ok = ok && AFCDeviceInfoOpen(afc, &info) == 0;
    // Reached on failure too: each handle is released only if its step produced one, and AFC is
    // closed before the service connection whose socket it uses.
    if (info) AFCKeyValueClose(info);
    if (afc) AFCConnectionClose(afc);
    if (service) AMDServiceConnectionInvalidate(service);
    return ok;
  }

  // A framed request to the diagnostics relay and its reply, read the way the device object reads blocks.
  bool ServiceReply() {
    AMDServiceConnectionRef service = 0;
    if (AMDeviceConnect(m_device) != 0 || AMDeviceStartSession(m_device) != 0 ||
        AMDeviceSecureStartService(m_device, CFSTR("com.apple.mobile.diagnostics_relay"), nullptr, &service) != 0)
      return false;
    const std::string body = "<plist><dict><key>Request</key><string>Sleep</string></dict></plist>";
    // The length goes first as 4 big-endian bytes; this body of 68 characters is announced as 00
    // 00 00 44.
    const uint32_t be = htonl(static_cast<uint32_t>(body.size()));
    std::string frame(reinterpret_cast<const char*>(&be), 4);
    frame += body;
    bool ok = AMDServiceConnectionSend(service, frame.data(), static_cast<uint32_t>(frame.size())) ==
              static_cast<int>(frame.size());
    // One receive may bring only part of what was asked for, so this repeats until length bytes
    // are in. Zero or a negative result ends it, which is how a reply that stops half way becomes
    // a failure.
    auto exact = [&](char* at, uint32_t length) {
      for (uint32_t have = 0; have < length;) {
        int n = AMDServiceConnectionReceive(service, at + have, length - have);
        if (n <= 0) return false;
        have += static_cast<uint32_t>(n);
      }
      return true;
    };
    uint32_t length = 0;
    ok = ok && exact(reinterpret_cast<char*>(&length), 4);
    std::vector<char> reply(ok ? ntohl(length) : 0);
    // An empty reply, or one of 4096 bytes or more, counts as failed even if it arrives whole.
    ok = ok && !reply.empty() && reply.size() < 4096 && exact(reply.data(), static_cast<uint32_t>(reply.size()));
    AMDServiceConnectionInvalidate(service);
    return ok;
  }

  CSimProcess m_sim;
  CDeviceWatcher m_watcher;
  am_device* m_device = nullptr;
};

TEST_P(HostileTest, ExchangeEndsByItsDeadlineAndTheNextOneWorks) {
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(Exchange());
  EXPECT_LT(MsSince(start), GetParam().withinMs + kSlack);
  // Exchange starts with a connect of its own, so the session and connection of the spoiled run
  // are dropped first.
  AMDeviceStopSession(m_device);
  AMDeviceDisconnect(m_device);
  if (GetParam().rests) {
    const Clock::time_point again = Clock::now();
    // During the rest the connect must fail with the timeout error in under 500 ms, not wait out
    // another deadline. The sleep below lets the rest run out before the phone is tried again.
    EXPECT_EQ(AMDeviceConnect(m_device), kAMDTimeoutError);
    EXPECT_LT(MsSince(again), 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(kAMDRestAfterTimeoutMs));
  }
  EXPECT_TRUE(Exchange());  // the rule spoiled one reply only
  // The simulator's record must show the case's mode; otherwise the first exchange could have
  // failed for some other cause and the test would prove nothing.
  std::string answer = m_sim.Command("requests " + std::string("00008030-00000000000000E5") + " hostile");
  EXPECT_NE(answer.find(GetParam().mode), std::string::npos) << answer;
}

// The lockdown cases that run into the time limit expect a rest. Those whose reply is refused for
// its size or content don't, nor do the AFC and service cases. The last argument names each test
// after its case, so names must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileTest,
    ::testing::Values(
        HostileCase{"QueryTypeNeverAnswered", "lockdown", CVariant("QueryType"), "silent", kAMDLockdownExchangeMs,
                    true},
        HostileCase{"SessionReplyDripped", "lockdown", CVariant("StartSession"), "slow", kAMDLockdownExchangeMs, true},
        HostileCase{"ValueReplyHalfSent", "lockdown", CVariant("GetValue"), "half", kAMDLockdownExchangeMs, true},
        HostileCase{"ValueReplyOfTwoGiB", "lockdown", CVariant("GetValue"), "huge", 0, false},
        HostileCase{"ValueReplyNested200000Deep", "lockdown", CVariant("GetValue"), "body", 0, false, DeepXml()},
        HostileCase{"ValueReplyUnfoldingExponentially", "lockdown", CVariant("GetValue"), "body", 0, false,
                    DoublingList()},
        HostileCase{"AfcInfoNeverAnswered", "com.apple.afc", CVariant(11), "silent", kAMDServiceExchangeMs, false},
        HostileCase{"AfcInfoHalfSent", "com.apple.afc", CVariant(11), "half", kAMDServiceExchangeMs, false},
        HostileCase{"AfcReplyOfTwoGiB", "com.apple.afc", CVariant(11), "huge", 0, false},
        HostileCase{"ServiceReplyHalfSent", "com.apple.mobile.diagnostics_relay", CVariant(), "half",
                    kAMDServiceExchangeMs, false}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
