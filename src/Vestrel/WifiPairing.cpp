// The monitor's Wi-Fi pairing window and its QR text.
#include "Vestrel/WifiPairing.h"

#include <charconv>

#include "AppUtility.h"
#include "JsonWriter.h"

namespace {

// The whole text as a decimal int; 0 when it is no number.
int TypeNumber(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no leading space, and the end test refuses trailing text: "44" gives 44,
  // while "44x", " 44", an empty text and a number too large for int give 0.
  const auto parsed = std::from_chars(text.data(), end, value);
  return parsed.ec == std::errc() && parsed.ptr == end ? value : 0;
}

}  // namespace

void CWifiPairing::Close() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_bOpen = false;
}

void CWifiPairing::Open() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_bOpen = true;
  // Opening again while a code is pending starts the full time anew.
  m_until = m_clock() + kPendingTime;
}

bool CWifiPairing::IsPairingType(const std::string& type) { return TypeNumber(type) == kPairingType; }

bool CWifiPairing::Take(const std::string& address, const std::string& peer) {
  // Tested before the window is looked at, so a call with a wrong address does not spend the
  // pending code.
  if (!CAppUtil::IsDottedIPv4(address) || address != peer)
    return false;
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_bOpen || m_clock() >= m_until)
    return false;
  // Cleared under the same lock as the test above, so of two simultaneous calls only one gets
  // true.
  m_bOpen = false;
  return true;
}

void CWifiPairing::SetClock(Clock clock) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_clock = std::move(clock);
}

std::string WifiPairingText(const std::vector<std::string>& addresses, int port) {
  std::string text;
  zu::CJsonTextWriter out(text);
  out.StartObject();
  out.Key("ip");
  out.StartArray();
  for (const std::string& address : addresses)
    out.String(address);
  out.EndArray();
  out.Member("port", port);
  out.Member("type", CWifiPairing::kPairingType);
  out.EndObject();
  return text;
}
