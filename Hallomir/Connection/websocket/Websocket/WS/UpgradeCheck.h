// Whether a WebSocket upgrade request may become a socket: the run's token in the query, and no Origin or an
// allowed one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class UpgradeVerdict { Accept, NoToken, WrongToken, ForeignOrigin };

// `target` is the request target ("/path?token=..."); `origin` the Origin header when sent.
UpgradeVerdict CheckUpgrade(std::string_view target, const std::optional<std::string_view>& origin,
                            std::string_view token, const std::vector<std::string>& allowedOrigins);

const char* UpgradeVerdictText(UpgradeVerdict verdict);
