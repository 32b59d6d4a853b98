// The per-run access token, and the file of one running service that tells its own user the port and the token.
#pragma once

#include "Utils/Descriptor.h"

#include <string>
#include <string_view>

namespace zu {

// Compares without an early exit on the first differing byte.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// A random 128-bit token as 32 hexadecimal digits; 0, or an error text in `error`.
int MakeAccessToken(std::string& token, std::string& error);

// The folder of the services' files: "$XDG_RUNTIME_DIR/Hallomir", or "/tmp/Hallomir-<uid>" without that variable.
std::string AccessFolder();

// "<folder>/<port>.json" holding {"port":<port>,"token":"<token>","pid":<pid>}: one file per running service, so
// services side by side each keep their own. Not copyable; the file goes with the object.
class CAccessFile {
 public:
  CAccessFile() = default;
  ~CAccessFile() { Remove(); }
  CAccessFile(const CAccessFile&) = delete;
  CAccessFile& operator=(const CAccessFile&) = delete;

  // Makes the folder (0700) when missing and holds it open; it must be this user's own, closed to others and not a
  // link. 0, or an error text in `error`.
  int OpenFolder(const std::string& folder, std::string& error);
  // Writes the file whole (0600) in place of any file of that name: the port is this service's now, so such a file
  // is stale, left by a service that has ended. 0, or an error text in `error`.
  int Write(int port, const std::string& token, int pid, std::string& error);
  // Removes the file when it still holds what Write wrote; another service's file of that name stays.
  void Remove();
  // The file's path; empty before Write.
  std::string Path() const { return m_name.empty() ? m_name : m_folder + "/" + m_name; }

 private:
  CDescriptor m_dir;
  std::string m_folder;
  std::string m_name;
  std::string m_content;
};

}  // namespace zu
