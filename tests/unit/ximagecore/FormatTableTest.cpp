// Picture formats by name (the first three letters of an extension) and by content.
#include <gtest/gtest.h>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"
#include "PictureFixtures.h"

namespace {

// Checks how picture formats are told apart by extension and by leading bytes, which of them can
// be saved, and what happens when the two disagree. The first three tests are plain tables that
// touch no files; the last loads a misnamed PNG from a scratch folder. There the type passed to a
// load is a mere hint that the content overrides, while a save has to be given a format it can
// write.
TEST(FormatTable, ExtensionsNameFormatsByTheirFirstThreeLetters) {
  const struct {
    const char* name;
    unsigned int type;
  } rows[] = {
      {"jpeg", CXIMAGE_FORMAT_JPG},   {"JPG", CXIMAGE_FORMAT_JPG},  {"jpe", CXIMAGE_FORMAT_JPG},
      {"jfif", CXIMAGE_FORMAT_JPG},   {"tiff", CXIMAGE_FORMAT_TIF}, {"Tif", CXIMAGE_FORMAT_TIF},
      {"png", CXIMAGE_FORMAT_PNG},    {"bmp", CXIMAGE_FORMAT_BMP},  {"gif", CXIMAGE_FORMAT_GIF},
      {"ppm", CXIMAGE_FORMAT_PNM},    {"pgm", CXIMAGE_FORMAT_PNM},  {"pnm", CXIMAGE_FORMAT_PNM},
      {"jp2", CXIMAGE_FORMAT_JP2},    {"j2k", CXIMAGE_FORMAT_JP2},  {"jpc", CXIMAGE_FORMAT_JPC},
      {"j2c", CXIMAGE_FORMAT_JPC},    {"ico", CXIMAGE_FORMAT_ICO},  {"cur", CXIMAGE_FORMAT_ICO},
      {"tga", CXIMAGE_FORMAT_TGA},    {"pcx", CXIMAGE_FORMAT_PCX},  {"wbmp", CXIMAGE_FORMAT_WBMP},
      {"wmf", CXIMAGE_FORMAT_WMF},    {"emf", CXIMAGE_FORMAT_WMF},  {"pgx", CXIMAGE_FORMAT_PGX},
      {"ras", CXIMAGE_FORMAT_RAS},    {"ska", CXIMAGE_FORMAT_SKA},  {"heic", CXIMAGE_FORMAT_UNKNOWN},
      {"jp", CXIMAGE_FORMAT_UNKNOWN}, {"", CXIMAGE_FORMAT_UNKNOWN}, {"txt", CXIMAGE_FORMAT_UNKNOWN},
  };
  // Case does not matter (JPG, Tif), and a name under three letters matches nothing: jp stays
  // unknown although jp2 and jpc are known.
  for (const auto& row : rows)
    EXPECT_EQ(CxImage::GetTypeIdFromName(row.name), row.type) << row.name;
  EXPECT_EQ(CxImage::GetTypeIdFromName(nullptr), static_cast<unsigned int>(CXIMAGE_FORMAT_UNKNOWN));
}

TEST(FormatTable, EveryFormatButMetafilesIsWritten) {
  // Starting at the unknown type and running one past SKA tests both edges of the range. A
  // writable format added after SKA would fail the last step until this bound moves.
  for (unsigned int type = CXIMAGE_FORMAT_UNKNOWN; type <= CXIMAGE_FORMAT_SKA + 1; ++type) {
    const bool written = type != CXIMAGE_FORMAT_UNKNOWN && type != CXIMAGE_FORMAT_WMF && type <= CXIMAGE_FORMAT_SKA;
    EXPECT_EQ(CxImage::IsSaveSupported(type), written) << type;
  }
}

TEST(FormatTable, ContentShowsTheFormat) {
  const struct {
    // Signatures holding zero bytes are built with an explicit length, since a plain literal would
    // end at the first zero: "II*\0" would shrink to three characters. The literal before ftypheic
    // is split because f is a hex digit and would be drawn into the \x18 escape.
    std::string start;
    // Several unknown rows are near misses. The two rows starting with \xD7\xCD are both 40 bytes
    // long, so the header after the signature, not the size, decides. EMF content is unknown even
    // though the emf extension maps to WMF.
    unsigned int type;
  } rows[] = {
      {"\x89PNG\r\n\x1a\n....", CXIMAGE_FORMAT_PNG},
      {std::string("II*\0", 4), CXIMAGE_FORMAT_TIF},
      {std::string("MM\0*", 4), CXIMAGE_FORMAT_TIF},
      {"\xFF\xD8\xFF\xE0", CXIMAGE_FORMAT_JPG},
      {"GIF89a", CXIMAGE_FORMAT_GIF},
      {"GIF87a", CXIMAGE_FORMAT_GIF},
      {std::string("\0\0\0\x0cjP  \r\n\x87\n", 12), CXIMAGE_FORMAT_JP2},
      {"\xFF\x4F\xFF\x51", CXIMAGE_FORMAT_JPC},
      {"BM", CXIMAGE_FORMAT_BMP},
      {"P6\n2 2\n255\n", CXIMAGE_FORMAT_PNM},
      {"P1 ", CXIMAGE_FORMAT_PNM},
      {"P7\n", CXIMAGE_FORMAT_UNKNOWN},
      {"\xD7\xCD\xC6\x9A" + std::string(18, '\0') + std::string("\2\0\x09\0\0\1", 6) + std::string(12, '\0'),
       CXIMAGE_FORMAT_WMF},
      {"\xD7\xCD\xC6\x9A" + std::string(36, '\0'), CXIMAGE_FORMAT_UNKNOWN},
      {std::string("\1\0\x09\0\0\3\0\0\0\0\0\0\0\0\0\0\0\0", 18), CXIMAGE_FORMAT_WMF},
      {"\x59\xA6\x6A\x95", CXIMAGE_FORMAT_RAS},
      {"PG ML + 8 2 2\n", CXIMAGE_FORMAT_PGX},
      {"PG LM 12 2 2\n", CXIMAGE_FORMAT_PGX},
      {"PG XY 8 2 2\n", CXIMAGE_FORMAT_UNKNOWN},
      {std::string("\1\0\0\0\x6c\0\0\0", 8) + std::string(32, '\0') + " EMF", CXIMAGE_FORMAT_UNKNOWN},
      {"GIF8", CXIMAGE_FORMAT_UNKNOWN},
      {std::string("\0\0\0\x18"
                   "ftypheic",
                   12),
       CXIMAGE_FORMAT_UNKNOWN},
      {"", CXIMAGE_FORMAT_UNKNOWN},
  };
  for (const auto& row : rows) {
    const auto* data = reinterpret_cast<const uint8_t*>(row.start.data());
    // The length comes from the string's size, so embedded zeros count and the empty row passes a
    // length of zero.
    EXPECT_EQ(cximage::TypeFromContent(data, row.start.size()), row.type) << row.start;
  }
}

TEST(FormatTable, ANameThatIsWrongOrUnknownFallsBackToTheContent) {
  fixtures::Scratch scratch;
  const std::vector<uint8_t> rgb = fixtures::Pattern(3, 2);
  fixtures::WriteFile(scratch.Path("photo.heic"), fixtures::Png(3, 2, rgb));
  // The first and third hints are the same value reached by different routes, as heic has no entry
  // in the name table; JPG is the hint that is known but wrong.
  for (unsigned int named : {static_cast<unsigned int>(CXIMAGE_FORMAT_UNKNOWN),
                             static_cast<unsigned int>(CXIMAGE_FORMAT_JPG), CxImage::GetTypeIdFromName("heic")}) {
    CxImage image;
    ASSERT_TRUE(image.Load(scratch.Path("photo.heic").c_str(), named)) << named;
    // The picture reports the format found in the bytes, not the hint it was loaded with.
    EXPECT_EQ(image.GetType(), static_cast<unsigned int>(CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(fixtures::MaxDifference(rgb, image.Pixels()), 0);
  }
  // Saving in a format the name does not give fails and writes nothing.
  CxImage image;
  // A picture must be loaded first, so that the refused saves below are down to the format and not
  // to an empty image.
  ASSERT_TRUE(image.Load(scratch.Path("photo.heic").c_str()));
  EXPECT_FALSE(image.Save(scratch.Path("out.heic").c_str(), CxImage::GetTypeIdFromName("heic")));
  EXPECT_FALSE(image.Save(scratch.Path("out.wmf").c_str(), CXIMAGE_FORMAT_WMF));
  // Comparing the whole listing also catches a leftover temporary file under some other name.
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"photo.heic"});
}

}  // namespace
