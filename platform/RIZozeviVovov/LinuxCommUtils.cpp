// The framework's helpers on Linux: Base64, JSON, GUID, system language, user name, process and application path.
#include "RIZozeviVovov/LinuxUtilityFramework.h"

#include <openssl/evp.h>
#include <pwd.h>
#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace zu {

namespace {

constexpr int kMaxJsonDepth = 200;  // nesting of a parsed text

// Standard alphabet; the padding is optional, but nothing may follow it.
bool InterIsBase64(const std::string& text) {
  const size_t end = text.find_last_not_of('=');
  const size_t data = end == std::string::npos ? 0 : end + 1;
  if (data == 0 || text.size() - data > 2 || data % 4 == 1)
    return false;
  for (size_t i = 0; i < data; ++i) {
    const char c = text[i];
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/')
      return false;
  }
  return true;
}

}  // namespace

std::string CLinuxUtilityFramework::Base64Decode(const std::string& text) {
  if (!InterIsBase64(text))
    return {};
  // Whole groups of four: the missing padding is added, and the bytes it stands for are cut off again.
  std::string groups = text;
  groups.append((4 - groups.size() % 4) % 4, '=');
  const size_t padding = groups.size() - groups.find_last_not_of('=') - 1;
  std::string decoded(groups.size() / 4 * 3, '\0');
  if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&decoded[0]),
                      reinterpret_cast<const unsigned char*>(groups.data()), static_cast<int>(groups.size())) < 0)
    return {};
  decoded.resize(decoded.size() - padding);
  return decoded;
}

std::optional<Json::Value> CLinuxUtilityFramework::JsonToDictionary(const std::string& text) {
  // One strict reader per thread: a reader is not safe for concurrent use.
  thread_local const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder.settings_["stackLimit"] = kMaxJsonDepth;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  Json::Value root;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr) || !root.isObject())
      return std::nullopt;
  } catch (const std::exception&) {  // nesting beyond the stack limit
    return std::nullopt;
  }
  return root;
}

std::string CLinuxUtilityFramework::GetGuid() { return m_guid; }

std::string CLinuxUtilityFramework::GetOSLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value)
      continue;
    const std::string locale(value);
    if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
      return {};
    return locale.substr(0, locale.find_first_of("_.@"));
  }
  return {};
}

std::string CLinuxUtilityFramework::GetUserName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return {};
  return found->pw_name;
}

int CLinuxUtilityFramework::GetPID() { return static_cast<int>(getpid()); }

std::string RunningAppPath() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return {};
  const std::filesystem::path macos = exe.parent_path();
  const std::filesystem::path contents = macos.parent_path();
  if (macos.filename() == "MacOS" && contents.filename() == "Contents" && contents.parent_path().extension() == ".app")
    return contents.parent_path().string();
  return exe.string();
}

std::string CLinuxUtilityFramework::GetAppPath() { return RunningAppPath(); }

CLinuxUtilityFramework::CLinuxUtilityFramework(std::map<int, Tavro_CommProductInfo> catalogue)
    : m_catalogue(std::move(catalogue)), m_guid(boost::uuids::to_string(boost::uuids::random_generator()())) {}

}  // namespace zu
