// The MP4 tag reader over hand-built atom trees: items found where the walk reaches them, malformed atoms
// ending the walk, pictures saved.
#include <gtest/gtest.h>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MyMP4Tag.h"

namespace {

// Most significant byte first, the reverse of the database fixtures. The wide parameter takes a
// size_t sum without narrowing, but just the low 32 bits are written.
std::string Be32(unsigned long long value) {
  return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                     static_cast<char>(value)};
}

// The size counts its own eight bytes of size and name, so an empty body gives 8.
std::string Atom(const std::string& name, const std::string& body) { return Be32(8 + body.size()) + name + body; }
// Eight bytes for type and locale come before the payload, which makes 16 bytes of overhead:
// "Song" gives a data atom of 20, and the item around it is 28.
std::string Data(const std::string& payload) { return Atom("data", std::string(8, '\0') + payload); }
std::string Ftyp() { return Atom("ftyp", "M4A \0\0\0\0M4A mp42"); }
// moov > udta > meta (version and flags, hdlr) > ilst > the items.
std::string Tagged(const std::string& items) {
  // The thousand bytes of media before moov make the walk jump by the atom's size. The four bytes
  // at the start of meta must be stepped over before its children, or their sizes would be read
  // out of place.
  return Ftyp() + Atom("mdat", std::string(1000, '\x55')) +
         Atom("moov", Atom("udta", Atom("meta", std::string(4, '\0') + Atom("hdlr", std::string(25, 'h')) +
                                                    Atom("ilst", items))));
}

// Starts and ends with JPEG markers and contains no zero byte, so the plain literal becomes a
// string without being cut.
const std::string kPicture = "\xFF\xD8\xFF\xE0picture bytes\xFF\xD9";

struct Row {
  const char* name;
  std::string file;
  bool result;
  std::string picture;
  std::string title;
  std::string genre;
};

TEST(Mp4Tag, WalkTable) {
  const std::string cover = Atom("covr", Data(kPicture));
  std::string cut = Tagged(cover);
  // Takes the last five bytes of the picture away while the sizes of the atoms around it stay as
  // they were, so they claim more than the file has.
  cut.resize(cut.size() - 5);
  // The result is false only when the file does not begin with ftyp; damage further in ends the
  // walk or drops an item and still gives true. The genre is a two-byte big-endian number: 1 gives
  // "Blues", while 0 and 0x94 = 148 give no text. Payloads with zero bytes carry an explicit
  // length to keep them. A complete cover after a bad size must stay unfound, which shows that the
  // walk stopped there.
  const Row rows[] = {
      {"first atom not ftyp", Atom("moov", "") + Ftyp() + cover, false, "", "", ""},
      {"empty file", "", false, "", "", ""},
      {"no cover", Tagged(Atom("\xA9nam", Data("Song"))), true, "", "Song", ""},
      {"cover, title cut at its zero, genre 1",
       Tagged(cover + Atom("\xA9nam", Data(std::string("Ti\0tle", 6))) + Atom("gnre", Data(std::string("\0\x01", 2)))),
       true, kPicture, "Ti", "Blues"},
      {"two data children", Tagged(Atom("covr", Data(kPicture) + Data(kPicture))), true, "", "", ""},
      {"empty payload", Tagged(Atom("covr", Data(""))), true, "", "", ""},
      {"genre 0", Tagged(Atom("gnre", Data(std::string("\0\0", 2)))), true, "", "", ""},
      {"genre 148", Tagged(Atom("gnre", Data(std::string("\0\x94", 2)))), true, "", "", ""},
      {"genre of one byte", Tagged(Atom("gnre", Data(std::string("\x01", 1)))), true, "", "", ""},
      {"cut inside the cover", cut, true, "", "", ""},
      {"a 4 GiB cover claim",
       Tagged(Be32(0xFFFFFFF8) + "covr" + Be32(0xFFFFFFF0) + "data" + std::string(8, '\0') + kPicture), true, "", "",
       ""},
      {"size 0 ends the walk", Ftyp() + Be32(0) + "free" + cover, true, "", "", ""},
      {"size 1 ends the walk", Ftyp() + Be32(1) + "free" + std::string(8, '\0') + cover, true, "", "", ""},
      {"size 5 ends the walk", Ftyp() + Be32(5) + "free" + cover, true, "", "", ""},
      {"item below 16 ends the walk", Tagged(Be32(12) + "covr" + Be32(4) + cover), true, "", "", ""},
      {"later item replaces", Tagged(Atom("\xA9nam", Data("One")) + Atom("\xA9nam", Data("Two"))), true, "", "Two", ""},
  };
  ItdbFiles files;
  for (const Row& row : rows) {
    // A new reader for each row, so a title or picture cannot be left over from the row before.
    CMyMP4Tag tag;
    EXPECT_EQ(row.result, tag.AnalyzeFile(files.Put("tag.m4a", row.file).c_str())) << row.name;
    EXPECT_EQ(row.result, tag.BeSuccess()) << row.name;
    // A value no row expects, so the size check fails unless GetPicAddr sets it, to 0 as well when
    // there is no picture.
    unsigned long size = 99;
    const char* picture = tag.GetPicAddr(&size);
    EXPECT_EQ(row.picture, picture ? std::string(picture, size) : std::string()) << row.name;
    EXPECT_EQ(row.picture.size(), size) << row.name;
    EXPECT_EQ(row.title, tag.Title()) << row.name;
    EXPECT_EQ(row.genre, tag.Genre()) << row.name;
  }
}

TEST(Mp4Tag, SecondFileStartsEmptyAndPicturesAreSaved) {
  ItdbFiles files;
  // One object reads both files on purpose: the picture of the first must be gone after the
  // second.
  CMyMP4Tag tag;
  ASSERT_TRUE(tag.AnalyzeFile(files.Put("one.m4a", Tagged(Atom("covr", Data(kPicture)))).c_str()));
  ASSERT_TRUE(tag.SavePicToFile(files.Path("cover.jpg").c_str()));
  EXPECT_EQ(kPicture, ItdbFiles::Get(files.Path("cover.jpg")));
  ASSERT_TRUE(tag.AnalyzeFile(files.Put("two.m4a", Tagged("")).c_str()));
  // Also shows that the size may be left out by passing null.
  EXPECT_EQ(nullptr, tag.GetPicAddr(nullptr));
  // Without a picture the file is made empty.
  EXPECT_TRUE(tag.SavePicToFile(files.Path("cover.jpg").c_str()));
  EXPECT_EQ("", ItdbFiles::Get(files.Path("cover.jpg")));
  EXPECT_FALSE(tag.SavePicToFile(files.Path("no/such/folder.jpg").c_str()));
  EXPECT_FALSE(tag.AnalyzeFile(nullptr));
}

}  // namespace
