// AirTrafficHost layer end to end against a simulated iPhone: what each send puts on the wire, reads, and a
// release while a read waits.
#include "AirTrafficHost/AirTrafficHost.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/MobileExportFun.h"
#include "SimPhone.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <future>
#include <memory>

namespace {

// Runs the AirTrafficHost calls against one simulated, paired phone shared by the whole suite.
// Suite setup starts the simulator, then a device watcher, and waits for the phone to attach,
// since connections are opened by its UDID. A test opens a connection, sends and reads on it and
// releases it; Requests then fetches the simulator's log of what arrived, so both directions can
// be checked. CFHolder owns the Core Foundation objects that the tests create or read.
const char kPhone[] = "00008030-00000000000A7C01";

// Releases one reference when the holder goes, so a holder must be given objects the caller owns,
// as Create functions and message reads return, and not borrowed ones.
struct CFFree {
  void operator()(const void* object) const {
    if (object)
      CFRelease(object);
  }
};
using CFHolder = std::unique_ptr<const void, CFFree>;

CFHolder Text(const char* text) { return CFHolder(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8)); }
// Str and DictRef only lend the pointer and cast it unchecked: the holder must outlive the call
// and contain that type.
CFStringRef Str(const CFHolder& holder) { return static_cast<CFStringRef>(holder.get()); }

CFHolder Dict(std::map<std::string, CVariant> items) {
  CVariant value(items);
  return CFHolder(CCoreFoundation::CFTypeFromManagedType(value));
}
CFDictionaryRef DictRef(const CFHolder& holder) { return static_cast<CFDictionaryRef>(holder.get()); }

// Splits the bit pattern of a double into two 32-bit halves, the form in which SendFileProgress
// takes its values. 0.5 is 3FE0000000000000 in hex, so low is 0 and high is 3FE00000.
void Words(double value, uint32_t& low, uint32_t& high) {
  uint64_t bits;
  // Copying the bytes reads the pattern without breaking the aliasing rules, as a pointer cast
  // would.
  std::memcpy(&bits, &value, sizeof bits);
  low = static_cast<uint32_t>(bits);
  high = static_cast<uint32_t>(bits >> 32);
}

// The "Command" of a message read from the phone, or "".
std::string Command(CFTypeRef message) {
  CVariant value;
  CCoreFoundation::ManagedTypeFromCFType(message, &value);
  // The pointer is tested before use, and count comes before at, which throws when the key is
  // absent.
  auto* items = value.GetP<std::map<std::string, CVariant>>();
  return items && items->count("Command") ? items->at("Command").Get() : std::string();
}

class AirTrafficHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CMobileExportFun::get_instance()->Init();
    SimScenario phone;
    phone.udid = kPhone;
    phone.paired = true;
    s_sim = new CSimProcess();
    ASSERT_TRUE(s_sim->Start({phone}));
    s_watcher = new CDeviceWatcher();
    s_watcher->Start();
    // Without this wait a test could try to connect before the watcher has seen the phone.
    ASSERT_NE(s_watcher->WaitAttached(kPhone), nullptr);
  }
  static void TearDownTestSuite() {
    // Teardown reverses the setup: the watcher stops before the simulator it watches.
    s_watcher->Stop();
    delete s_watcher;
    s_sim->Stop();
    delete s_sim;
  }

  // Both strings are released on return; the connection is handed to the caller, who has to
  // release it.
  static ATHostConnectionRef Open() {
    CFHolder library = Text("0000000600000002"), udid = Text(kPhone);
    return ATHostConnectionCreateWithLibrary(Str(library), Str(udid), 0);
  }

  // The phone's log of the service's messages.
  static Json::Value Requests() {
    // A good reply is 'OK ' followed by JSON, so parsing starts at the fourth character.
    std::string line = s_sim->Command(std::string("requests ") + kPhone + " com.apple.atc");
    Json::Value out;
    EXPECT_EQ(line.compare(0, 3, "OK "), 0) << line;
    EXPECT_TRUE(Json::Reader().parse(line.substr(3), out)) << line;
    return out;
  }

  static CSimProcess* s_sim;
  static CDeviceWatcher* s_watcher;
};
CSimProcess* AirTrafficHostTest::s_sim = nullptr;
CDeviceWatcher* AirTrafficHostTest::s_watcher = nullptr;

TEST_F(AirTrafficHostTest, EachCallGoesOutInOurFormatAndTheAnswersComeBack) {
  ATHostConnectionRef connection = Open();
  ASSERT_NE(connection, nullptr);
  // Kept for the end, where each logged message must carry this number.
  const int session = ATHostConnectionGetCurrentSessionNumber(connection);
  EXPECT_GT(session, 0);
  ASSERT_NE(ATHostConnectionGetProcessLink(connection), nullptr);
  EXPECT_EQ(ATHostConnectionSendPowerAssertion(connection, kCFBooleanTrue), 0);
  CFHolder info = Dict({{"LibraryID", CVariant("0000000600000002")}});
  EXPECT_EQ(ATHostConnectionSendHostInfo(connection, DictRef(info)), 0);
  // The slots start out pointing at themselves, so finding null afterwards proves that the read
  // wrote to them.
  void* slots[2] = {&slots, &slots};
  CFHolder allowed(ATHostConnectionReadMessage(connection, &slots[0], &slots[1], nullptr));
  EXPECT_EQ(Command(allowed.get()), "SyncAllowed");
  EXPECT_EQ(slots[0], nullptr);
  EXPECT_EQ(slots[1], nullptr);
  EXPECT_EQ(ATHostConnectionSendPing(connection), 0);
  CFHolder types = Dict({{"Media", CVariant(1)}, {"Data", CVariant(2)}}), anchors = Dict({{"Media", CVariant("7")}});
  EXPECT_EQ(ATHostConnectionSendMetadataSyncFinished(connection, DictRef(types), DictRef(anchors)), 0);
  CFHolder asset = Text("12"), media = Text("Media"), path = Text("/Airlock/Media/12");
  uint32_t progressLow, progressHigh, totalLow, totalHigh;
  Words(0.5, progressLow, progressHigh);
  Words(1.0, totalLow, totalHigh);
  EXPECT_EQ(ATHostConnectionSendFileProgress(connection, Str(asset), Str(media), progressLow, progressHigh, totalLow,
                                             totalHigh),
            0);
  EXPECT_EQ(ATHostConnectionSendAssetCompleted(connection, Str(asset), Str(media), Str(path)), 0);
  EXPECT_EQ(ATHostConnectionSendFileError(connection, Str(asset), Str(media), 3), 0);
  CFHolder name = Text("RequestingSync"), params = Dict({{"Dataclasses", CVariant(std::vector<CVariant>{})}});
  // This message is built by hand with the connection's session number and sent through the
  // process link, the route for commands sent without a dedicated function.
  CFHolder request(ATCFMessageCreate(session, Str(name), DictRef(params)));
  ASSERT_NE(request, nullptr);
  ATProcessLinkSendMessage(ATHostConnectionGetProcessLink(connection), request.get());
  // Answers are read in the order the phone sent them. The ping, progress, completion and error
  // messages put nothing in between, so the next two reads belong to MetadataSyncFinished and
  // RequestingSync.
  CFHolder manifest(ATHostConnectionReadMessage(connection, nullptr, nullptr, nullptr));
  EXPECT_EQ(Command(manifest.get()), "AssetManifest");  // the phone answers MetadataSyncFinished first
  CFHolder ready(ATHostConnectionReadMessage(connection, nullptr, nullptr, nullptr));
  EXPECT_EQ(Command(ready.get()), "ReadyForSync");
  ATHostConnectionRelease(connection);

  Json::Value log = Requests();
  ASSERT_EQ(log.size(), 8u) << log;
  const char* commands[] = {"PowerAssertion", "HostInfo",       "Ping",      "MetadataSyncFinished",
                            "FileProgress",   "AssetCompleted", "FileError", "RequestingSync"};
  for (unsigned i = 0; i < 8; ++i) {
    EXPECT_EQ(log[i]["Command"].asString(), commands[i]);
    EXPECT_EQ(log[i]["Session"].asInt(), session);
  }
  EXPECT_EQ(log[0]["Params"]["Enable"], true);
  EXPECT_EQ(log[1]["Params"]["HostInfo"]["LibraryID"], "0000000600000002");
  // A message without parameters still carries an empty object, not null.
  EXPECT_EQ(log[2]["Params"], Json::Value(Json::objectValue));
  EXPECT_EQ(log[3]["Params"]["SyncTypes"]["Data"], 2);
  EXPECT_EQ(log[3]["Params"]["DataclassAnchors"]["Media"], "7");
  const Json::Value& progress = log[4]["Params"];
  EXPECT_EQ(progress["AssetID"], "12");
  EXPECT_EQ(progress["Dataclass"], "Media");
  // Exact comparison works because 0.5 and 1.0 have exact binary forms, and it shows that the two
  // halves were joined in the right order.
  EXPECT_EQ(progress["Progress"].asDouble(), 0.5);
  EXPECT_EQ(progress["Total"].asDouble(), 1.0);
  EXPECT_EQ(log[5]["Params"]["AssetPath"], "/Airlock/Media/12");
  EXPECT_EQ(log[6]["Params"]["ErrorCode"], 3);
  EXPECT_EQ(log[6]["Params"]["AssetID"], "12");
  EXPECT_EQ(log[7]["Params"]["Dataclasses"], Json::Value(Json::arrayValue));
}

TEST_F(AirTrafficHostTest, ReleaseEndsAWaitingReadAndTheReferenceFailsCleanly) {
  ATHostConnectionRef connection = Open();
  ASSERT_NE(connection, nullptr);
  // The async policy forces a separate thread, so the read can block while this one releases the
  // connection.
  auto read = std::async(std::launch::async, [connection] {
    return ATHostConnectionReadMessage(connection, nullptr, nullptr, nullptr);  // the phone says nothing
  });
  // A timeout here means the read is still waiting when the release comes.
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ATHostConnectionRelease(connection);
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(read.get(), nullptr);

  void* slot = &slot;
  // A released reference may still be passed in: the calls return null, 0 or
  // kATHostNotAvailableError, and the read still clears its slot.
  EXPECT_EQ(ATHostConnectionReadMessage(connection, &slot, nullptr, nullptr), nullptr);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(ATHostConnectionSendPing(connection), kATHostNotAvailableError);
  EXPECT_EQ(ATHostConnectionGetCurrentSessionNumber(connection), 0);
  EXPECT_EQ(ATHostConnectionGetProcessLink(connection), nullptr);
  ATHostConnectionRelease(connection);  // a second release does nothing
}

TEST_F(AirTrafficHostTest, NoConnectionWithoutThePhone) {
  CFHolder library = Text("X"), unknown = Text("00008030-0000000000000000"), empty = Text("");
  // An unknown, an empty and a null UDID all give a null connection.
  EXPECT_EQ(ATHostConnectionCreateWithLibrary(Str(library), Str(unknown), 0), nullptr);
  EXPECT_EQ(ATHostConnectionCreateWithLibrary(Str(library), Str(empty), 0), nullptr);
  EXPECT_EQ(ATHostConnectionCreateWithLibrary(Str(library), nullptr, 0), nullptr);
  // A message cannot be created without a name.
  EXPECT_EQ(ATCFMessageCreate(1, nullptr, nullptr), nullptr);
}

}  // namespace
