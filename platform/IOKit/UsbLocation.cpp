// Location ids from bus numbers and port chains.
#include "IOKit/UsbBus.h"

namespace {

// Packs a bus number and a dotted port chain into a 32-bit location id, the first port in bits 20
// to 23 and each later one a nibble lower; on failure the output stays untouched.
constexpr unsigned kMaxBus = 0xFF;
constexpr unsigned kMaxPort = 0xF;
constexpr int kPortNibbles = 6;

}  // namespace

bool UsbLocationFromPorts(unsigned bus, const std::string& ports, uint32_t& location) {
  if (bus > kMaxBus || ports.empty())
    return false;
  uint32_t value = static_cast<uint32_t>(bus) << 24;
  if (ports == "0") {  // a root hub
    location = value;
    return true;
  }
  int shift = 20;
  size_t at = 0;
  // The `<=` lets a trailing dot, as in "1.", yield an empty part, which is then refused.
  for (int nibble = 0; at <= ports.size(); ++nibble) {
    const size_t dot = ports.find('.', at);
    const std::string part = ports.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (nibble == kPortNibbles || part.empty() || part.size() > 2 ||
        part.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const unsigned port = static_cast<unsigned>(std::stoul(part));
    if (port == 0 || port > kMaxPort)
      return false;
    value |= port << shift;
    shift -= 4;
    if (dot == std::string::npos)
      break;
    at = dot + 1;
  }
  location = value;
  return true;
}
