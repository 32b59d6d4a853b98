// The monitor's requests and the companion app's pairing call: request codes, the QR image, the pairing window
// (type, address, peer, pending time) and pairing by code.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "LoggedDevice.h"
#include "MonitorFixture.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/TavroVestrel.h"

namespace {

namespace fs = std::filesystem;

// One event of the local HTTP server as its poll thread hands it to the monitor.
class ServerEvent {
 public:
  // The connection points into the two strings kept here, so the event must outlive the call it is
  // passed to and must not be copied. An empty text becomes a null pointer, which stands for a
  // request without a query or without a body.
  ServerEvent(const std::string& query, const std::string& peer, int kind = 1, const std::string& body = "")
      : m_query(query), m_body(body) {
    m_conn.query_string = m_query.empty() ? nullptr : m_query.c_str();
    m_conn.content = m_body.empty() ? nullptr : &m_body[0];
    m_conn.content_len = m_body.size();
    peer.copy(m_conn.remote_ip, sizeof m_conn.remote_ip - 1);
    m_info.m_nType = kind;
    m_info.m_pConnection = &m_conn;
  }
  HttpServerInfo* Info() { return &m_info; }

 private:
  std::string m_query, m_body;
  mg_connection m_conn;
  HttpServerInfo m_info;
};

// The sink receives a logging wrapper, so the address has to be fetched from the device inside it.
// The mode starts as USB, so that a call that wrote nothing would fail the check.
std::string WifiAddressOf(const Report& report) {
  auto logged = boost::dynamic_pointer_cast<CLoggedAndroidDevice>(report.device);
  auto device = boost::dynamic_pointer_cast<CTavroAndroidDevice>(logged->Inner());
  Tavro_ConnectMode mode = Tavro_ConnectMode_USB;
  device->GetConnectMode(mode);
  EXPECT_EQ(mode, Tavro_ConnectMode_Network);
  return device->GetUsbDevice()->WifiIP;
}

class MonitorRequestTest : public MonitorTest {
 protected:
  int Invoke(const std::string& request, std::string& result) {
    std::string text = request;
    return m_monitor->MonitorInvoke(text, result);
  }
  int QRCode(int width) {
    std::string result;
    return Invoke(R"({"Msg":"GenerateQRCode","SavePath":")" + Image() + R"(","Width":)" + std::to_string(width) + "}",
                  result);
  }
  std::string Image() const { return m_root + "/pair.bmp"; }
  // The addresses of the Wi-Fi phones reported from now until the monitor has gone (its threads waited for).
  std::vector<std::string> ReportedUntilTheEnd() {
    // Destroying the monitor waits for its threads, so no report can arrive after Take() and a
    // late one is not missed. The test cannot use m_monitor after this call.
    m_monitor.reset();
    std::vector<std::string> addresses;
    for (const Report& report : m_sink->Take()) {
      EXPECT_EQ(report.change, Tavro_DeviceChange_Attached);
      addresses.push_back(WifiAddressOf(report));
    }
    return addresses;
  }
};

TEST_F(MonitorRequestTest, RequestCodesLeaveTheResultUntouched) {
  const std::string image = Image();
  // Code 2 is for text that is no JSON object and for a bad pairing code, 7 for an unknown message
  // or a QR request that fails, 3004 for a backup path that does not exist. The large widths are
  // chosen for overflow: 1073741824 is 2^30 and four times that wraps to 0 in 32 bits; 4294967596
  // is 2^32 + 300 and would pass as 300 if it were cut to 32 bits.
  const struct {
    std::string request;
    int code;
  } cases[] = {
      {"not json", 2},
      {"[1,2]", 2},
      {"3", 2},
      {"{}", 7},
      {R"({"Msg":"Nope"})", 7},
      {R"({"Msg":true})", 7},
      {R"({"Msg":"GenerateQRCode","SavePath":")" + image + R"(","Width":"300"})", 7},
      {R"({"Msg":"GenerateQRCode","SavePath":")" + image + R"(","Width":10})", 7},
      {R"({"Msg":"GenerateQRCode","SavePath":")" + image + R"(","Width":-5})", 7},
      {R"({"Msg":"GenerateQRCode","SavePath":")" + image + R"(","Width":1073741824})", 7},
      {R"({"Msg":"GenerateQRCode","SavePath":")" + image + R"(","Width":4294967596})", 7},
      {R"({"Msg":"GenerateQRCode","SavePath":")" + m_root + R"(/missing/pair.bmp","Width":300})", 7},
      {R"({"Msg":"QRCodeConnect","Code":"7F0000"})", 2},
      {R"({"Msg":"ParseBackupViewInfo","Path":"/nonexistent"})", 3004},
      {R"({"Msg":"ParseBackupInfo","Path":"/nonexistent"})", 3004},
      {R"({"Msg":"GetAllBackupsInfo","Path":"/nonexistent"})", 3004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // A value from before, to show that a request leaves the result as it was and does not clear
    // it.
    std::string result = "earlier";
    EXPECT_EQ(Invoke(c.request, result), c.code);
    EXPECT_EQ(result, "earlier");
    EXPECT_FALSE(fs::exists(image));
  }
  std::string result = "earlier";
  // A width with a fraction is accepted, while the same number as a string is refused above.
  EXPECT_EQ(Invoke(R"({"Msg":"GenerateQRCode","SavePath":")" + image + R"(","Width":300.9})", result), 0);
  EXPECT_EQ(result, "earlier");
  EXPECT_TRUE(fs::is_regular_file(image));
}

// The request is well formed and its folder exists, so the refusal comes from the missing server
// alone.
TEST(MonitorWithoutServerTest, QRCodeWithoutServerIsRefused) {
  CTavroVestrel monitor;  // never started: no server answers on any port
  char folder[] = "/tmp/qr-noserver-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string image = std::string(folder) + "/pair.bmp";
  std::string request = R"({"Msg":"GenerateQRCode","SavePath":")" + image + R"(","Width":300})";
  std::string result = "earlier";
  EXPECT_EQ(monitor.MonitorInvoke(request, result), 7);
  EXPECT_EQ(result, "earlier");
  EXPECT_FALSE(fs::exists(image));
  fs::remove_all(folder);
}

TEST_F(MonitorRequestTest, OnePairingCallPerCodeIsTakenWhilePendingFromTheAddressItNames) {
  auto now = std::chrono::steady_clock::now();
  // The pairing window takes its time from now, so the test moves the clock by changing that
  // variable and does not have to wait.
  m_monitor->Pairing().SetClock([&now] { return now; });
  auto call = [&](const std::string& query, const std::string& peer, int kind = 1, const std::string& body = "") {
    ServerEvent event(query, peer, kind, body);
    m_monitor->NotifyHttpMsg(event.Info());
  };
  call("type=44&ip=127.0.0.9", "127.0.0.9");  // before any QR code
  ASSERT_EQ(QRCode(300), 0);
  // Calls that each break a rule: another type, a type with a trailing letter, no type, a peer
  // that is not the address named, an address with a leading zero, an empty address, and events of
  // another kind. None of them may use up the code.
  const struct {
    std::string query, peer;
    int kind;
    std::string body;
  } ignored[] = {
      {"type=45&ip=127.0.0.9", "127.0.0.9", 1, ""},   {"type=44x&ip=127.0.0.9", "127.0.0.9", 1, ""},
      {"ip=127.0.0.9", "127.0.0.9", 1, ""},           {"type=44&ip=127.0.0.9", "127.0.0.10", 1, ""},
      {"type=44&ip=127.0.0.09", "127.0.0.09", 1, ""}, {"type=44&ip=", "", 1, ""},
      {"type=44&ip=127.0.0.9", "127.0.0.9", 2, ""},   {"type=44&ip=127.0.0.9", "127.0.0.9", 0, ""},
  };
  for (const auto& c : ignored)
    call(c.query, c.peer, c.kind, c.body);
  // Taken although all those calls came first, so the code was still pending.
  call("type=44&ip=127.0.0.11", "127.0.0.11");
  call("type=44&ip=127.0.0.16", "127.0.0.16");  // the code is spent: it paired one phone
  ASSERT_EQ(QRCode(300), 0);
  call("", "127.0.0.12", 1, "type=44&ip=127.0.0.12");  // the variables in the body
  call("type=44&ip=127.0.0.12", "127.0.0.12");         // the same phone again
  ASSERT_TRUE(m_sink->WaitFor(2));

  now += CWifiPairing::kPendingTime;  // the pairing has run out
  call("type=44&ip=127.0.0.13", "127.0.0.13");
  // The pending time of a new code counts from the moved clock, so the next call is in time.
  ASSERT_EQ(QRCode(300), 0);
  call("type=44&ip=127.0.0.14", "127.0.0.14");
  ASSERT_TRUE(m_sink->WaitFor(3));
  EXPECT_EQ(QRCode(0), 7);  // a new QR code that fails ends the pending one
  call("type=44&ip=127.0.0.15", "127.0.0.15");

  // Sorted, so that the check does not depend on the order in which the reports came in.
  std::vector<std::string> reported = ReportedUntilTheEnd();
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::string>{"127.0.0.11", "127.0.0.12", "127.0.0.14"}));
}

TEST_F(MonitorRequestTest, PairingByCodeReportsTheAddressItSpells) {
  const struct {
    std::string code;
    int result;
    std::string address;
  } cases[] = {
      {"7F000009", 0, "127.0.0.9"},
      {"C0A8010A", 0, "192.168.1.10"},
      {"010b", 0, "192.168.1.11"},
      {"7F0000", 2, ""},
      {"ZZ000009", 2, ""},
      {"7F00000G", 2, ""},
      {"00000000", 2, ""},
      {"FFFFFFFF", 2, ""},
      {"", 2, ""},
      {"7F0000091", 2, ""},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string result = "earlier";
    EXPECT_EQ(Invoke(R"({"Msg":"QRCodeConnect","Code":")" + c.code + R"("})", result), c.result);
    EXPECT_EQ(result, "earlier");
    // A refused code has no address here, so a report for it would make the lists differ at the
    // end.
    if (!c.address.empty())
      expected.push_back(c.address);
  }
  // The same code twice: two records, two device ids.
  std::string result;
  ASSERT_EQ(Invoke(R"({"Msg":"QRCodeConnect","Code":"7F000009"})", result), 0);
  // The address is now in the list twice, and the comparison at the end counts duplicates.
  expected.push_back("127.0.0.9");
  ASSERT_TRUE(m_sink->WaitFor(expected.size()));
  const std::vector<Report> reports = m_sink->Take();
  std::vector<std::string> ids;
  for (const Report& report : reports)
    ids.push_back(IdOf(*report.device));
  std::sort(ids.begin(), ids.end());
  // After sorting, equal ids would be neighbours. std::unique returns the end only if it found
  // none, so even the two records with the same address have different ids.
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::string> reported;
  for (const Report& report : reports)
    reported.push_back(WifiAddressOf(report));
  // Collects what came after the Take() above, so that a report too many is found as well as a
  // missing one.
  const std::vector<std::string> rest = ReportedUntilTheEnd();
  reported.insert(reported.end(), rest.begin(), rest.end());
  std::sort(reported.begin(), reported.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reported, expected);
}

}  // namespace
