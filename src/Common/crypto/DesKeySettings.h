// The two DES key settings that the deployment supplies to CCryptUtil (none is built in).
// Safe for concurrent use.
#pragma once

#include <string>

namespace zu {
namespace crypto {

// Setting A: an 8-byte key and a separate 8-byte IV; both empty clears it.
// False (and nothing stored) for any other lengths.
bool SetDesKeyA(const std::string& key, const std::string& iv);
// Setting B: 8 printable ASCII characters used as key and IV; empty clears it.
// False (and nothing stored) otherwise.
bool SetDesKeyB(const std::string& key);
// False while the setting is not configured.
bool GetDesKeyA(std::string& key, std::string& iv);
bool GetDesKeyB(std::string& key);

}  // namespace crypto
}  // namespace zu
