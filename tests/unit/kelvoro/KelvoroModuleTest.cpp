// The iOS library's module object: its number-strip list and the working folder before Init.
#include "Kelvoro/KelvoroModule.h"

#include <gtest/gtest.h>

#include <fstream>

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>

namespace {

// Applies the list as the address-book reader does: every occurrence of each entry, in list order.
std::string Normalise(std::string number) {
  for (const auto& entry : _AtlModuleIOS.m_vecNumberStrip)
    boost::algorithm::replace_all(number, entry, "");
  return number;
}

TEST(KelvoroModuleTest, HoldsTheTwelveEntriesInOrderAndNoWorkDirBeforeInit) {
  const std::vector<std::string> expected = {"-",    " ",   "+86", "+886", "+1",  "+33",
                                             "+349", "+39", "+34", "+351", "+81", "+31"};
  EXPECT_EQ(_AtlModuleIOS.m_vecNumberStrip, expected);
  EXPECT_TRUE(_AtlModuleIOS.m_strWorkDir.empty());
}

TEST(KelvoroModuleTest, EntryOrderDecidesHowNumbersNormalise) {
  const struct {
    const char* number;
    const char* normalised;
  } cases[] = {
      {"+86 100-0000-0001", "10000000001"}, {"+886 900 000 002", "900000002"},  // "+86" does not match inside "+886"
      {"+34 900 000 003", "00000003"},                            // "+349" goes before "+34" once the blanks are gone
      {"+1-800-555-0100", "8005550100"},    {"12+3345", "1245"},  // entries match anywhere
  };
  for (const auto& c : cases)
    EXPECT_EQ(Normalise(c.number), c.normalised) << c.number;
}

TEST(KelvoroModuleTest, SettingsComeFromTavroIniInTheWorkFolder) {
  namespace fs = boost::filesystem;
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("kset-%%%%%%%%");
  fs::create_directories(dir);
  _AtlModuleIOS.m_strWorkDir = dir.string();
  EXPECT_EQ(_AtlModuleIOS.GetSetting("ThumbnailFormatBaseUrl"), "");  // no file
  {
    std::ofstream ini((dir / "Tavro.ini").string());
    ini << "[Other]\nThumbnailFormatBaseUrl=http://wrong\n[Tavro]\nThumbnailFormatBaseUrl=http://127.0.0.1:9\n"
        << "Long=" << std::string(300, 'x') << "\n";
  }
  EXPECT_EQ(_AtlModuleIOS.GetSetting("ThumbnailFormatBaseUrl"), "http://127.0.0.1:9");
  EXPECT_EQ(_AtlModuleIOS.GetSetting("Long"), std::string(CKelvoroModule::kMaxSetting, 'x'));
  EXPECT_EQ(_AtlModuleIOS.GetSetting("Missing"), "");
  {
    std::ofstream ini((dir / "Tavro.ini").string());
    ini << "[Tavro\nbroken";
  }
  EXPECT_EQ(_AtlModuleIOS.GetSetting("ThumbnailFormatBaseUrl"), "");
  _AtlModuleIOS.m_strWorkDir.clear();
  fs::remove_all(dir);
}

}  // namespace
