// Checks of the local and remote socket specifications of a port forward.
#pragma once

#include <string>

// True when local and remote name usable forward endpoints; otherwise error says which is not.
bool forward_targets_are_valid(const std::string& local, const std::string& remote, std::string* error);
