// The leading decimal number of a text, as atoi reads it, held within the int range.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

inline int LeadingNumber(const std::string& text) {
  const long long number = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, number)));
}
