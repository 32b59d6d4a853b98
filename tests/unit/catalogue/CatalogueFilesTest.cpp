// Which names from a phone may be joined to a catalogue's folder to name a file it writes or removes.
#include <gtest/gtest.h>

#include <string>

#include "Kelvoro/DatabaseParse/Catalogue/CatalogueFiles.h"

namespace {

TEST(CatalogueNames, OnlyOnePlainComponentNamesAFile) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"C41A.m4r", true},
      {"x.epub", true},
      {"..x", true},
      {"a b", true},
      {"42.", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../iTunes_Control", false},
      {"a/b.epub", false},
      {"/abs", false},
      {"dir/", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.plain, zu::catalogue::IsPlainName(c.name)) << c.name;
}

}  // namespace
