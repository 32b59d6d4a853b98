// Whether a WebSocket upgrade request may become a socket.
#include "Connection/websocket/Websocket/WS/UpgradeCheck.h"

#include "Utils/AccessToken.h"

#include <algorithm>

namespace {

// The value of the first "token=" parameter of the query.
std::optional<std::string_view> InterTokenOf(std::string_view target) {
  // The result is a view into target and must not outlive it; the value is taken as it stands,
  // without percent-decoding.
  const size_t question = target.find('?');
  if (question == std::string_view::npos)
    return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // For "/x?a=1&token=ab" the first pair "a=1" is cut off and the second gives "ab".
    // "mytoken=ab" does not match.
    if (pair.substr(0, 6) == "token=")
      return pair.substr(6);
    if (amp == std::string_view::npos)
      break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

UpgradeVerdict CheckUpgrade(std::string_view target, const std::optional<std::string_view>& origin,
                            std::string_view token, const std::vector<std::string>& allowedOrigins) {
  const std::optional<std::string_view> given = InterTokenOf(target);
  if (!given)
    return UpgradeVerdict::NoToken;
  // An empty expected token refuses everyone; otherwise a bare "token=" would equal it.
  if (token.empty() || !zu::ConstantTimeEqual(*given, token))
    return UpgradeVerdict::WrongToken;
  // Browsers send Origin with WebSocket requests, other clients need not: a missing one passes, a
  // present one must equal an entry exactly.
  if (origin && std::find(allowedOrigins.begin(), allowedOrigins.end(), *origin) == allowedOrigins.end())
    return UpgradeVerdict::ForeignOrigin;
  return UpgradeVerdict::Accept;
}

const char* UpgradeVerdictText(UpgradeVerdict verdict) {
  switch (verdict) {
    case UpgradeVerdict::Accept:
      return "accepted";
    case UpgradeVerdict::NoToken:
      return "no token";
    case UpgradeVerdict::WrongToken:
      return "wrong token";
    case UpgradeVerdict::ForeignOrigin:
      return "origin not allowed";
  }
  return "";
}
