// Media types and kinds both ways, and the device paths of new media files.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Kelvoro/Application/Application.h"

namespace {

// The type read back has its own column because the mapping is not one to one: 0x20 and 0x1000
// both become kind 0x200002, which reads back as 0x1000.
struct KindRow {
  int type;
  int kind;
  const char* format;
  int back;  // the type the kind reads back as
};

const KindRow kKinds[] = {
    {2, 8, "MPEG Audio", 2},
    {4, 4, "MPEG Audio", 4},
    {8, 1, "MPEG Audio", 8},
    {0x20, 0x200002, "MPEG Audio", 0x1000},
    {0x100, 6, "MPEG Video", 0x100},
    {0x200, 0x40, "MPEG Video", 0x200},
    {0x400, 0x20, "MPEG Video", 0x400},
    {0x800, 2, "MPEG Video", 0x800},
    {0x1000, 0x200002, "MPEG Video", 0x1000},
    {0x2000, 0x400, "MPEG Video", 0x2000},
    {0x4000, 0x4000, "Ringtone", 0x4000},
    {0x10000, 0x400000, "EPUB", 0x10000},
    {0x800000, 0x800000, "PDF", 0x800000},
    // Types outside the table fall back to music.
    {0, 1, "MPEG Audio", 8},
    {1, 1, "MPEG Audio", 8},
    {0x40, 1, "MPEG Audio", 8},
    {-1, 1, "MPEG Audio", 8},
};

TEST(MediaKind, TypeToKindAndBack) {
  for (const KindRow& row : kKinds) {
    // A leftover value shows that the call sets the format on its own, also for types that fall
    // back to music.
    std::string format = "stale";
    const IphoneMediaKind kind = CApplication::MediaTypeToMediaKind(static_cast<IphoneMediaType>(row.type), format);
    EXPECT_EQ(row.kind, kind) << row.type;
    EXPECT_EQ(row.format, format) << row.type;
    EXPECT_EQ(row.back, CApplication::MediaKindToMediaType(kind)) << row.type;
  }
}

TEST(MediaKind, UnknownKindsReadAsMusic) {
  // 0x60 joins the kinds 0x40 and 0x20, 3 joins 1 and 2, and 0x200000 is half of 0x200002. Since
  // they read as music, a kind has to match as a whole value; testing single bits would give other
  // types.
  for (int kind : {0, 0x60, 3, 0x200000, -1})
    EXPECT_EQ(IphoneMediaType_Music, CApplication::MediaKindToMediaType(static_cast<IphoneMediaKind>(kind))) << kind;
}

TEST(MediaPath, PatternsByType) {
  // Type is a plain int so that a row can use 0, which lands in the music folders. The extension
  // is taken over in the case given, and an empty one still leaves the dot.
  const struct {
    int type;
    const char* extension;
    const char* pattern;
  } rows[] = {
      {IphoneMediaType_EPUB, "epub", ":Books:[0-9A-F]{4}\\.epub"},
      {IphoneMediaType_PDF, "PDF", ":Books:[0-9A-F]{4}\\.PDF"},
      {IphoneMediaType_Ringtone, "m4r", ":iTunes_Control:Ringtones:[0-9A-F]{4}\\.m4r"},
      {IphoneMediaType_Music, "mp3", ":iTunes_Control:Music:F[0-9]{2}:[0-9A-F]{4}\\.mp3"},
      {IphoneMediaType_Movie, "MOV", ":iTunes_Control:Music:F[0-9]{2}:[0-9A-F]{4}\\.MOV"},
      {IphoneMediaType_VideoPodcast, "m4v", ":iTunes_Control:Music:F[0-9]{2}:[0-9A-F]{4}\\.m4v"},
      {IphoneMediaType_Music, "", ":iTunes_Control:Music:F[0-9]{2}:[0-9A-F]{4}\\."},
      {0, "aac", ":iTunes_Control:Music:F[0-9]{2}:[0-9A-F]{4}\\.aac"},
  };
  for (const auto& row : rows) {
    const std::string path = CApplication::CreateItunesPath(static_cast<IphoneMediaType>(row.type), row.extension);
    // regex_match compares the whole path, so extra characters before or after the pattern fail
    // the row.
    EXPECT_TRUE(std::regex_match(path, std::regex(row.pattern))) << path;
  }
}

TEST(MediaPath, FolderNamesSpanAHundredValues) {
  std::set<std::string> folders;
  // With evenly spread draws a folder comes up about 30 times in 3000, so more than 90 different
  // names leaves wide room for chance.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = CApplication::CreateRandomFString();
    ASSERT_TRUE(std::regex_match(name, std::regex("F[0-9]{2}"))) << name;
    folders.insert(name);
  }
  // Byte 15 modulo 100: every folder from F00 to F99 turns up, not only the first fifty.
  EXPECT_GT(folders.size(), 90u);
  // Checks the upper end of the range, accepting one of three names so that it does not hang on a
  // single one being drawn.
  EXPECT_TRUE(folders.count("F99") || folders.count("F98") || folders.count("F97"));
}

TEST(MediaPath, FileNamesAreFourUpperCaseHexDigits) {
  std::set<std::string> names;
  // There are 65536 possible names, so evenly drawn ones would rarely repeat within 200; the limit
  // of 150 catches a generator stuck on few values without failing by chance.
  for (int i = 0; i < 200; ++i) {
    const std::string name = CApplication::CreateRandom4String();
    ASSERT_TRUE(std::regex_match(name, std::regex("[0-9A-F]{4}"))) << name;
    names.insert(name);
  }
  EXPECT_GT(names.size(), 150u);
}

}  // namespace
