// The per-run access token: random, in a file only this user can read, removed at exit.
#pragma once

#include <string>
#include <string_view>

namespace zu {

// Compares without an early exit on the first differing byte.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// Not copyable; the file goes with the object.
class CAccessToken {
 public:
  CAccessToken() = default;
  ~CAccessToken();
  CAccessToken(const CAccessToken&) = delete;
  CAccessToken& operator=(const CAccessToken&) = delete;

  // Makes a random 128-bit token (32 hexadecimal digits) and writes it to "$XDG_RUNTIME_DIR/Hallomir/token",
  // or "/tmp/Hallomir-<uid>/token" without that variable; the folder (0700) must be this user's own.
  // 0, or an error text in `error`.
  int Create(std::string& error);
  const std::string& Value() const { return m_value; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_value;
  std::string m_path;
};

}  // namespace zu
