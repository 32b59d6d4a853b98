// Text extraction helpers: one row per pattern, and the record extractors over realistic tool output.
#include "RegHelp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Extract = void (*)(const std::string&, std::string&);

// One call and its expected output. The shared signature lets a single loop drive all the
// extractors.
struct Row {
  const char* name;
  Extract fn;
  std::string text;
  std::string expect;  // output after the call, starting from "old"
};

// The rows fall into two contracts that callers depend on: the first group empties the output when
// nothing matches, the second leaves the earlier value standing. Moving a helper from one to the
// other changes what its callers see on a miss.
TEST(RegHelp, SingleValueTable) {
  // Several rows pin which match wins. The name is what follows the last backslash of the first
  // line, so "x\y" on the second line is ignored. The app path comes from the first of two package
  // lines, and the version code ends at the blank before minSdk.
  const Row rows[] = {
      // clear-first family
      {"vid", RegHelp::GetVid, "USB\\VID_05AC&PID_12A8\\abc", "05AC"},
      {"vid none", RegHelp::GetVid, "nothing here", ""},
      {"pid", RegHelp::GetPid, "USB\\VID_05AC&PID_12A8\\abc", "12A8"},
      {"name", RegHelp::GetName, "a\\b\\last part\nx\\y", "last part"},
      {"name none", RegHelp::GetName, "no backslash", ""},
      {"ven", RegHelp::GetVen, "SCSI\\disk&ven_apple&prod_iphone", "apple"},
      {"prod", RegHelp::GetProd, "SCSI\\disk&ven_apple&prod_iphone&rev", "iphone"},
      {"driver id", RegHelp::GetDriverId, "  usbccgp(usb_drv)", "usb_drv"},
      {"driver by description", RegHelp::GetDriverIdByDescription, " PCI\\dev#abc_1", "abc_1"},
      {"device id", RegHelp::GetDeviceId, " USB\\VID_1&PID_2\\SERIAL", "VID_1&PID_2"},
      {"device id none", RegHelp::GetDeviceId, "plain", ""},
      // keep-on-miss family
      {"app path", RegHelp::GetAppPath, "package:/data/app/a.apk\npackage:/data/app/b.apk\n", "/data/app/a.apk"},
      {"app path none", RegHelp::GetAppPath, "Error: unknown", "old"},
      {"version code", RegHelp::GetPackageVersionID, "  versionCode=100 minSdk=21 targetSdk=30", "100"},
      {"version code none", RegHelp::GetPackageVersionID, "versionName=1.0", "old"},
      {"driver", RegHelp::GetDriver, "x\\DosDevices\\COM3", "COM3"},
      {"interface", RegHelp::GetInterfaceIdentify, "\\\\?\\usb#vid_1#serial#{guid}", "serial"},
      {"permission", RegHelp::GetApkPrivilege, "uses-permission:'android.permission.CAMERA'",
       "android.permission.CAMERA"},
      {"instance", RegHelp::GetInstanceID, "\\\\?\\usb#vid#inst", "usb#vid"},
      {"browser", RegHelp::GetDefaultBrowse, "\"C:\\b.exe\" -- \"%1\"", "C:\\b.exe"},
      {"browser none", RegHelp::GetDefaultBrowse, "no quotes", "old"},
      {"imei", RegHelp::GetDeviceIMEI, "Device ID = 356938035643809\n", "356938035643809"},
  };
  for (const Row& r : rows) {
    // Set afresh for each row, so that a miss can be told from a value left by the row before.
    std::string out = "old";
    r.fn(r.text, out);
    EXPECT_EQ(out, r.expect) << r.name;
  }
}

TEST(RegHelp, AdbDeviceListSkipsHeadingAndEmptyLinesAndAppends) {
  // Starts with one blank entry to show that results are appended: 1 + 2 devices = 3. The daemon
  // notice, the heading and the empty line add none, and both one tab and two tabs separate serial
  // from state.
  std::vector<ADBFindDeviceStr> devices(1);
  RegHelp::GetADBFindDevices(
      "* daemon started successfully\nList of devices attached\n  emulator-5554\tdevice\n"
      "192.168.1.7:5555\t\toffline\n\n",
      devices);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[1].m_strSerial, "emulator-5554");
  EXPECT_EQ(devices[1].m_strState, "device");
  EXPECT_EQ(devices[2].m_strSerial, "192.168.1.7:5555");
  EXPECT_EQ(devices[2].m_strState, "offline");
  // Empty output neither adds entries nor clears the ones already there.
  RegHelp::GetADBFindDevices("", devices);
  EXPECT_EQ(devices.size(), 3u);
}

TEST(RegHelp, PackageListAndBadging) {
  std::vector<APKInfo> apks;
  // Each package line splits at the equals sign into path and package name. The middle line lacks
  // the prefix and is skipped without ending the scan.
  RegHelp::GetAPKList("package:/data/app/x/base.apk=com.a.b\nnot a package\npackage:/system/app/C.apk=com.c\n", apks);
  ASSERT_EQ(apks.size(), 2u);
  EXPECT_EQ(apks[0].m_strApkPath, "/data/app/x/base.apk");
  EXPECT_EQ(apks[0].m_strPackage, "com.a.b");
  EXPECT_EQ(apks[1].m_strPackage, "com.c");

  std::string pkg = "p", label = "l", icon = "i";
  RegHelp::GetApkInfo(
      "package: name='com.z.app' versionCode='3'\nsdkVersion:'21'\n"
      "application: label='Zed' icon='res/icon.png'\n",
      pkg, label, icon);
  EXPECT_EQ(pkg, "com.z.app");
  EXPECT_EQ(label, "Zed");
  EXPECT_EQ(icon, "res/icon.png");
  // Text without a match keeps the package name found before.
  RegHelp::GetApkInfo("garbage", pkg, label, icon);
  EXPECT_EQ(pkg, "com.z.app");
}

TEST(RegHelp, NumbersFromVersionPortAndStatusText) {
  // The result is the third part of the version, so 1.0.32 gives 32, while a version with only two
  // parts gives 0.
  EXPECT_EQ(RegHelp::GetAdbVer("Android Debug Bridge version 1.0.32\nRevision 09a0d98"), 32);
  EXPECT_EQ(RegHelp::GetAdbVer("version 1.0"), 0);

  // Starts at a value that is not in the text, so 4242 must come from the listening line. Port
  // 5038 then returns false and must leave that result untouched.
  unsigned long pid = 7;
  EXPECT_TRUE(RegHelp::GetADBPortProcessId("  TCP    127.0.0.1:5037    0.0.0.0:0    LISTENING    4242\n", pid));
  EXPECT_EQ(pid, 4242u);
  EXPECT_FALSE(RegHelp::GetADBPortProcessId("TCP 127.0.0.1:5038 0.0.0.0:0 LISTENING 1", pid));
  EXPECT_EQ(pid, 4242u);

  struct Status {
    const char* text;
    int expect;
  };
  // In a redirect chain the first status line decides, hence 302 and not the later 200. The
  // 20-digit number doesn't fit an int.
  const Status rows[] = {
      {"HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\n", 206},
      {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\n", 302},
      {"no-number-between-blanks", 0},
      {"HTTP/1.1 99999999999999999999 Big\r\n", 0},  // does not fit: left alone
  };
  for (const Status& s : rows) {
    // Starts at 0, so a row expecting 0 passes when no number is stored.
    int code = 0;
    RegHelp::GetHttpErrorCode(s.text, code);
    EXPECT_EQ(code, s.expect) << s.text;
  }
}

// Pairs of near misses mark the borders: a mail domain needs more than one label, an 11-digit
// number may start with 1 but not with 2, and a three-digit area code passes where a two-digit one
// fails. Seven digits alone are accepted too.
TEST(RegHelp, ContactWayTable) {
  struct Way {
    const char* text;
    bool valid;
  };
  const Way rows[] = {
      {"first.last@mail.example.com", true},
      {"a@b", false},
      {"13800138000", true},
      {"23800138000", false},
      {"010-12345678", true},
      {"1234567", true},
      {"12-1234567", false},
      {"", false},
  };
  for (const Way& w : rows)
    EXPECT_EQ(RegHelp::ValidContactWay(w.text), w.valid) << w.text;
  // A null pointer gets the same answer as an empty string.
  EXPECT_FALSE(RegHelp::ValidContactWay(nullptr));
}

}  // namespace
