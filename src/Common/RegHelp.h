// Extraction of single values and small records from tool and protocol text by fixed regular expressions.
// Stateless; safe for concurrent use.
#pragma once

#include <string>
#include <vector>

// One line of the adb device list.
struct ADBFindDeviceStr {
  std::string m_strSerial;
  std::string m_strState;
};

// One line of a package listing.
struct APKInfo {
  std::string m_strApkPath;
  std::string m_strPackage;
};

class RegHelp {
 public:
  // These clear the output, then set it to the match.
  static void GetVid(const std::string& text, std::string& out);
  static void GetPid(const std::string& text, std::string& out);
  static void GetName(const std::string& text, std::string& out);
  static void GetVen(const std::string& text, std::string& out);
  static void GetProd(const std::string& text, std::string& out);
  static void GetDriverId(const std::string& text, std::string& out);
  static void GetDriverIdByDescription(const std::string& text, std::string& out);
  static void GetDeviceId(const std::string& text, std::string& out);

  // These set the output only on a match.
  static void GetAppPath(const std::string& text, std::string& out);
  static void GetPackageVersionID(const std::string& text, std::string& out);
  static void GetDriver(const std::string& text, std::string& out);
  static void GetInterfaceIdentify(const std::string& text, std::string& out);
  static void GetApkPrivilege(const std::string& text, std::string& out);
  static void GetInstanceID(const std::string& text, std::string& out);
  static void GetDefaultBrowse(const std::string& text, std::string& out);
  static void GetDeviceIMEI(const std::string& text, std::string& out);

  // Append one record per matching line.
  static void GetADBFindDevices(const std::string& text, std::vector<ADBFindDeviceStr>& devices);
  static void GetAPKList(const std::string& text, std::vector<APKInfo>& list);

  // Package name, label and icon of the package tool's badging output; unchanged without a match.
  static void GetApkInfo(const std::string& text, std::string& package, std::string& label, std::string& icon);
  // Third number of a dotted version; 0 without a match.
  static int GetAdbVer(const std::string& text);
  static bool GetADBPortProcessId(const std::string& text, unsigned long& pid);
  // First number between white space (the status of a header block); unchanged without a match or when it
  // does not fit an int.
  static void GetHttpErrorCode(const std::string& text, int& code);
  // An e-mail address, an 11-digit number starting with 1, or a 7-8 digit number with an optional prefix.
  static bool ValidContactWay(const char* text);
};
