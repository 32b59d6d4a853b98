// The monitor's Wi-Fi pairing window: which pairing call of the companion app is acted on.
// Safe for concurrent use (the host's thread opens it, the HTTP server's poll thread asks it).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CWifiPairing {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // How long after its QR code a pairing call is still taken.
  static constexpr std::chrono::minutes kPendingTime{5};
  // The pairing call's "type" and the number in the QR text.
  static constexpr int kPairingType = 44;

  explicit CWifiPairing(Clock clock = std::chrono::steady_clock::now) : m_clock(std::move(clock)) {}

  // A QR code was asked for: the earlier one no longer pairs.
  void Close();
  // A QR code was written: one call is taken within kPendingTime from now.
  void Open();
  // True when the call's "type" is the decimal text of kPairingType.
  static bool IsPairingType(const std::string& type);
  // True for a pairing call to act on: a pairing is pending, and the address is dotted IPv4 and the very address
  // the call came from. The call spends the pending code: later calls are refused until the next QR code.
  bool Take(const std::string& address, const std::string& peer);
  // Replaces the clock (for tests).
  void SetClock(Clock clock);

 private:
  mutable std::mutex m_mutex;
  Clock m_clock;
  bool m_bOpen = false;
  std::chrono::steady_clock::time_point m_until;
};

// The pairing QR text: {"ip":[addresses],"port":port,"type":44}, compact.
std::string WifiPairingText(const std::vector<std::string>& addresses, int port);
