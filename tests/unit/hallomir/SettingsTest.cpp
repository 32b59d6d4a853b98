// The settings file: its keys, relative paths, and the defaults without it.
#include "ScratchFolder.h"
#include "Settings/HallomirSettings.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Writes a settings file into a scratch folder, loads it with LoadHallomirSettings and compares
// the result field by field. The second argument is the application bundle's path, from which the
// default product executable is derived. A load that fails still returns usable defaults, and the
// reason is in error. GoogleTest builds a new fixture for each test, so tests do not see each
// other's file.
class HallomirSettings : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) {
    const std::string path = folder + "/Hallomir.ini";
    std::ofstream(path) << text;
    return path;
  }
  ScratchFolder scratch{"hallomir-ini"};
  // Must stay below scratch: members are initialized in declaration order, and this one reads
  // scratch.
  const std::string folder = scratch.dir();
};

TEST_F(HallomirSettings, ReadsEveryKey) {
  // Covers the parsing edge cases: relative paths resolve against the file's folder, absolute ones
  // stay, the space after the comma in the origins is dropped, and a value may itself contain "=".
  const std::string path = Write(
      "[Launch]\nProductExecutable=bin/product\nHelperExecutable=/opt/helper\n"
      "[Service]\nAllowedOrigins=http://127.0.0.1:8000, http://localhost:8000\n"
      "[Log]\nFolder=logs\n"
      "[Product169]\nIdentify=Orlinde\nLocalizedName=Orlinde Manager\nUrlHome=https://h\nUrlOrder=https://o\n"
      "UrlSupport=https://s\nUrlFAQ=https://f\nUrlForum=https://fo\nUrlProduct=https://p\n"
      "[Urls]\niTunesPageUrl=https://a/cn/itunes/download/\niTunesDownloadUrl=https://b/down.php?softid=itunes\n");
  const Tavro_HallomirSettings s = zu::LoadHallomirSettings(path, "/x/Hallomir.app");
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.productExecutable, folder + "/bin/product");
  EXPECT_EQ(s.helperExecutable, "/opt/helper");
  EXPECT_EQ(s.allowedOrigins, (std::vector<std::string>{"http://127.0.0.1:8000", "http://localhost:8000"}));
  EXPECT_EQ(s.logFolder, folder + "/logs");
  EXPECT_EQ(s.product.identify, "Orlinde");
  EXPECT_EQ(s.product.localizedName, "Orlinde Manager");
  EXPECT_EQ(s.product.urlProduct, "https://p");
  EXPECT_EQ(s.iTunesPageUrl, "https://a/cn/itunes/download/");
  EXPECT_EQ(s.iTunesDownloadUrl, "https://b/down.php?softid=itunes");
}

TEST_F(HallomirSettings, DefaultsHaveNoOnlineAddressesNorOrigins) {
  // Write runs while the list is built, so the broken file exists before the first round; the
  // missing one is never created.
  for (const std::string& path : {folder + "/missing.ini", Write("[Launch]\nbroken line without equals\n")}) {
    const Tavro_HallomirSettings s = zu::LoadHallomirSettings(path, "/x/bundle/Hallomir.app");
    // The product is looked for beside the application: /x/bundle/Hallomir.app leads to
    // /x/bundle/Orlinde.app.
    EXPECT_EQ(s.productExecutable, "/x/bundle/Orlinde.app/Contents/MacOS/Orlinde");
    EXPECT_EQ(s.helperExecutable, "");
    EXPECT_TRUE(s.allowedOrigins.empty());
    EXPECT_EQ(s.logFolder, "");
    EXPECT_EQ(s.product.urlHome, "");
    EXPECT_EQ(s.iTunesPageUrl, "");
    EXPECT_EQ(s.iTunesDownloadUrl, "");
  }
  // Loads the broken file written for the loop above, whose line without "=" must be reported.
  EXPECT_NE(zu::LoadHallomirSettings(folder + "/Hallomir.ini", "/x").error, "");
}

TEST_F(HallomirSettings, TheEnvironmentNamesTheFile) {
  setenv("HALLOMIR_INI", "/somewhere/else.ini", 1);
  EXPECT_EQ(zu::HallomirSettingsPath(), "/somewhere/else.ini");
  unsetenv("HALLOMIR_INI");
  // Only the name is compared, as the default folder depends on where the test runs.
  EXPECT_EQ(fs::path(zu::HallomirSettingsPath()).filename(), "Hallomir.ini");
}

}  // namespace
