// Fixed regular expressions over tool output, adb lists and HTTP headers.
#include "RegHelp.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include <boost/regex.hpp>

#include "TextUtility.h"

namespace {

// First match of the pattern in text; a match that the engine gives up on counts as none.
bool Search(const std::string& text, const boost::regex& re, boost::smatch& m) {
  try {
    // The match holds iterators into text, so text must stay alive and unchanged until the groups
    // are copied out.
    return boost::regex_search(text, m, re);
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Clearing comes before the search, so out must not be the same string as text, or there would be
// nothing left to search.
void ClearThenGroup1(const std::string& text, const boost::regex& re, std::string& out) {
  out.clear();
  boost::smatch m;
  if (Search(text, re, m))
    out = m[1].str();
}

void Group1IfFound(const std::string& text, const boost::regex& re, std::string& out) {
  boost::smatch m;
  if (Search(text, re, m))
    out = m[1].str();
}

// Decimal value of a digit run when it fits an int.
bool ToInt(const std::string& digits, long& value) {
  // strtol sets errno on overflow but never resets it, so a stale error would make a good number
  // fail.
  errno = 0;
  value = std::strtol(digits.c_str(), nullptr, 10);
  // Where long has 64 bits, 3000000000 parses without an error and only the range check rejects
  // it.
  return errno == 0 && value <= INT_MAX && value >= INT_MIN;
}

// Appends make(match) for every non-empty line that matches.
template <typename Record, typename Make>
void EachLine(const std::string& text, const boost::regex& re, std::vector<Record>& out, Make make) {
  std::vector<std::string> lines;
  zu::text::string_utility_t<char>::split_string(text, "\n", lines, false);
  for (const std::string& line : lines) {
    boost::smatch m;
    if (Search(line, re, m))
      out.push_back(make(m));
  }
}

}  // namespace

// Each generated method compiles its pattern once, on the first call; initialization of a local
// static is thread-safe.
#define REG_HELP_A(name, pattern)                                 \
  void RegHelp::name(const std::string& text, std::string& out) { \
    static const boost::regex re(pattern);                        \
    ClearThenGroup1(text, re, out);                               \
  }
#define REG_HELP_B(name, pattern)                                 \
  void RegHelp::name(const std::string& text, std::string& out) { \
    static const boost::regex re(pattern);                        \
    Group1IfFound(text, re, out);                                 \
  }

// The closing .+ needs a character after the four: VID_1234&PID_5678 gives 1234 here, but the next
// pattern finds nothing in it because the text ends at 5678.
REG_HELP_A(GetVid, R"(VID_(\w{4}).+)")
REG_HELP_A(GetPid, R"(PID_(\w{4}).+)")
REG_HELP_A(GetName, R"(\\([^\\]*)$)")
REG_HELP_A(GetVen, R"(ven_([^&]+))")
REG_HELP_A(GetProd, R"(prod_([^&]+))")
REG_HELP_A(GetDriverId, R"(\s*\S+\((\S+)\))")
REG_HELP_A(GetDriverIdByDescription, R"(\s*\S+#(\w+))")
REG_HELP_A(GetDeviceId, R"(\s*\\(\S+)\\\w+$)")

REG_HELP_B(GetAppPath, R"(\s*package:(\S+))")
REG_HELP_B(GetPackageVersionID, R"(\s*versionCode=(\S+))")
REG_HELP_B(GetDriver, R"(.*?\\DosDevices\\(.+))")
REG_HELP_B(GetInterfaceIdentify, R"(#.*?#(.+?)#)")
REG_HELP_B(GetApkPrivilege, R"(uses-permission:'(.+?)')")
REG_HELP_B(GetInstanceID, R"(.*\?\\(.+)#.+)")
REG_HELP_B(GetDefaultBrowse, R"re("([^"]+)")re")
REG_HELP_B(GetDeviceIMEI, R"(Device\s*ID\s*=\s*(\S+))")

void RegHelp::GetADBFindDevices(const std::string& text, std::vector<ADBFindDeviceStr>& devices) {
  // The tab marks a device line, so a heading without one adds no record.
  static const boost::regex re("\\s*([^\t]+?)\\t+(\\S+)");
  EachLine(text, re, devices, [](const boost::smatch& m) {
    ADBFindDeviceStr d;
    d.m_strSerial = m[1].str();
    d.m_strState = m[2].str();
    return d;
  });
}

void RegHelp::GetAPKList(const std::string& text, std::vector<APKInfo>& list) {
  static const boost::regex re(R"(\s*package:(\S+?)=(\S+))");
  EachLine(text, re, list, [](const boost::smatch& m) {
    APKInfo a;
    a.m_strApkPath = m[1].str();
    a.m_strPackage = m[2].str();
    return a;
  });
}

void RegHelp::GetApkInfo(const std::string& text, std::string& package, std::string& label, std::string& icon) {
  // [\w\W]*? lets the match cross line breaks. Name, label and icon must come in this order, and
  // if one is missing all three outputs stay unchanged.
  static const boost::regex re(R"(package.*?name='(.+?)'[\w\W]*?application:.*?label='(.+?)'.*?icon='(.+?)')");
  boost::smatch m;
  if (Search(text, re, m)) {
    package = m[1].str();
    label = m[2].str();
    icon = m[3].str();
  }
}

int RegHelp::GetAdbVer(const std::string& text) {
  // "version 1.0.41" gives 41. The leading .+? needs at least one character before the number, so
  // a bare "1.0.41" gives 0.
  static const boost::regex re(R"(.+?\d+\.\d+\.(\d+))");
  boost::smatch m;
  long v = 0;
  if (Search(text, re, m) && ToInt(m[1].str(), v))
    return static_cast<int>(v);
  return 0;
}

bool RegHelp::GetADBPortProcessId(const std::string& text, unsigned long& pid) {
  // Only a listening entry counts: after the local port come one more column, the word LISTENING
  // and then the process id, which is captured.
  static const boost::regex re(R"(127\.0\.0\.1\:5037\s*\S+\s*LISTENING\s*(\S+))");
  boost::smatch m;
  if (!Search(text, re, m))
    return false;
  pid = std::strtoul(m[1].str().c_str(), nullptr, 10);
  return true;
}

void RegHelp::GetHttpErrorCode(const std::string& text, int& code) {
  // In "HTTP/1.1 404 Not Found" the 1.1 is passed over because no white space surrounds it, and
  // 404 is taken.
  static const boost::regex re(R"(\s+(\d+)\s+)");
  boost::smatch m;
  long v = 0;
  if (Search(text, re, m) && ToInt(m[1].str(), v))
    code = static_cast<int>(v);
}

bool RegHelp::ValidContactWay(const char* text) {
  // regex_match must cover the whole text, so the address pattern needs no anchors. The last
  // pattern takes 1234567 as well as 010-12345678.
  static const boost::regex patterns[] = {
      boost::regex(R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)"),
      boost::regex(R"(^1(\d{10})$)"),
      boost::regex(R"(^(\d{3,4}-){0,1}(\d{7,8})$)"),
  };
  if (text == nullptr)
    return false;
  const std::string s(text);
  for (const boost::regex& re : patterns) {
    // The try sits inside the loop so that a pattern the engine gives up on does not keep the
    // later ones from being tried.
    try {
      if (boost::regex_match(s, re))
        return true;
    } catch (const std::runtime_error&) {
    }
  }
  return false;
}
