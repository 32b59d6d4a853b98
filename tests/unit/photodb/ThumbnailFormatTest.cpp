// The thumbnail-format table: built-in and stored rows, and the lookup's request and reply texts.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "Kelvoro/DatabaseParse/PhotoDB/ThumbnailManager.h"

namespace {

// Checks the format table of CThumbnailManager and the two text steps of its lookup,
// BuildLookupRequest and ReadLookupReply. The table test writes rows to a database in a scratch
// folder, and the manager's Init then lays them over the built-in rows by format id. The order
// matters: the database is opened first, the rows are inserted next, and only then is the table
// built. The lookup steps are static and work on plain texts, so their tests need neither a
// database nor a reply from a server.
TEST(ThumbnailFormatTable, BuiltInRowsAreMergedWithTheStoredOnes) {
  namespace fs = boost::filesystem;
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("thumbs-%%%%%%%%");
  fs::create_directories(dir);
  CSqliteManager::get_instance()->Init((dir / "Kelvoro.db").string());
  FormatInfoList stored;
  stored.push_back(boost::shared_ptr<FormatInfo>(new FormatInfo{4031, 1, 2, 3, 4, 5, 6, 7}));
  stored.push_back(boost::shared_ptr<FormatInfo>(new FormatInfo{5005, 100, 90, 0, 0, 18000, 100, 90}));
  stored.push_back(boost::shared_ptr<FormatInfo>(new FormatInfo{5005, 120, 90, 0, 0, 21600, 120, 90}));
  CSqliteManager::get_instance()->InsertPhotoThumbnailFormat(stored);

  CThumbnailManager* manager = CThumbnailManager::get_instance();
  manager->Init();
  CThumbnailManager::FormatMap table = manager->GetFormatTable();
  EXPECT_EQ(table.size(), 47u);  // 46 built in, 4031 replaced, 5005 added
  EXPECT_EQ(table[4031]->width, 1);
  EXPECT_EQ(table[5005]->width, 120);  // of two stored rows the last one read stays
  EXPECT_EQ(table[3303]->thmbBlockSize, 1056);
  EXPECT_EQ(table[3307]->appleWidth, 44);
  EXPECT_EQ(table[901]->thmbBlockSize, 35904);
  manager->Init();  // again: the same table
  EXPECT_EQ(manager->GetFormatTable().size(), 47u);
  manager->UnInit();  // no lookup runs: returns at once
  fs::remove_all(dir);
}

TEST(ThumbnailFormatLookup, RequestTextEncodesTheDeviceTexts) {
  const struct {
    std::vector<int> ids;
    const char* version;
    const char* type;
    const char* body;
  } rows[] = {
      {{5005, 5003}, "9.3.2", "iPhone8,1", "FormatID=5005,5003,&IOSVer=9.3.2&Device=iPhone8,1"},
      {{0}, "10.3", "iPad6,11", "FormatID=0,&IOSVer=10.3&Device=iPad6,11"},
      {{5005},
       "9.3&x=1",
       "iPhone8,1&Device=evil",
       "FormatID=5005,&IOSVer=9.3%26x%3D1&Device=iPhone8,1%26Device%3Devil"},
      {{7}, "", "a b+c/\xC3\xA9", "FormatID=7,&IOSVer=&Device=a%20b%2Bc%2F%C3%A9"},
  };
  // Each id is followed by a comma, the last one too. In the device texts a comma stays, while
  // characters such as &, =, +, / and the space become percent codes, and so does each byte of a
  // UTF-8 letter. Left as it is, the & in "9.3&x=1" would start a further field.
  for (const auto& row : rows)
    EXPECT_EQ(CThumbnailManager::BuildLookupRequest(row.ids, row.version, row.type), row.body);
}

TEST(ThumbnailFormatLookup, OnlyWellFormedRowsOfAskedIdsInRangeAreTaken) {
  const std::string good = R"({"formatID":5005,"width":120,"height":90,"verticalPadding":1,"horizontalPadding":0,)"
                           R"("thmbBlockSize":21600,"appleWidth":118,"appleHeight":90})";
  // Returns the good row with one member changed. The value goes in as raw JSON, so "120.5" or
  // "[1]" can give it a wrong type; an empty value removes the member together with its comma.
  const auto with = [&](const std::string& key, const std::string& value) {
    std::string row = good;
    const size_t at = row.find("\"" + key + "\":");
    // Enough to find the end of a value, since the values in the good row are plain numbers.
    const size_t end = row.find_first_of(",}", at);
    return row.substr(0, at) + (value.empty() ? "" : "\"" + key + "\":" + value) +
           (value.empty() && row[end] == ',' ? row.substr(end + 1) : row.substr(end));
  };
  const struct {
    std::string reply;
    // False refuses the whole reply, as for a bad status, a wrong type or a number too big for an
    // int. A row that is merely out of range or not asked for is dropped, and the reply still
    // counts as read.
    bool read;
    size_t rows;
  } cases[] = {
      {R"({"status":1,"data":[)" + good + "]}", true, 1},
      {R"({"status":1,"data":[]})", true, 0},
      {R"({"status":1})", true, 0},  // no data: an empty array
      {R"({"status":0,"data":[)" + good + "]}", false, 0},
      {R"({"data":[)" + good + "]}", false, 0},  // no status counts as 0
      {R"({"status":"1","data":[)" + good + "]}", false, 0},
      {R"({"status":1,"data":{"a":1}})", false, 0},
      {R"({"status":1,"data":[1]})", false, 0},
      {R"({"status":1,"data":[)" + with("width", "\"120\"") + "]}", false, 0},
      {R"({"status":1,"data":[)" + with("width", "120.5") + "]}", false, 0},
      {R"({"status":1,"data":[)" + with("width", "[1]") + "]}", false, 0},
      {R"({"status":1,"data":[)" + with("thmbBlockSize", "") + "]}", true, 0},  // a missing size is 0
      {R"({"status":1,"data":[)" + with("width", "0") + "]}", true, 0},
      {R"({"status":1,"data":[)" + with("height", "5000") + "]}", true, 0},
      {R"({"status":1,"data":[)" + with("verticalPadding", "-1") + "]}", true, 0},
      {R"({"status":1,"data":[)" + with("thmbBlockSize", "99999999999") + "]}", false, 0},
      {R"({"status":1,"data":[)" + with("formatID", "4031") + "]}", true, 0},  // not asked
      {R"({"status":1,"data":[)" + good + "," + with("width", "64") + "]}", true, 1},
      {"[1,2]", false, 0},
      {"not json", false, 0},
      {"", false, 0},
      {R"({"status":1,"data":[)" + good + "]}" + std::string(CThumbnailManager::kMaxReplyBytes, ' '), false, 0},
  };
  for (const auto& c : cases) {
    FormatInfoList rows;
    // The last case is valid JSON followed by kMaxReplyBytes blanks, so only its length can refuse
    // it; the message is cut to 200 characters to keep that padding out of the log.
    EXPECT_EQ(CThumbnailManager::ReadLookupReply(c.reply, {5005, 5003}, rows), c.read) << c.reply.substr(0, 200);
    EXPECT_EQ(rows.size(), c.rows) << c.reply.substr(0, 200);
  }
  FormatInfoList rows;
  // The second row differs from the first in width only, so 64 shows that it replaced the first
  // one. Apple width 118 differs from width 120, which would reveal swapped fields.
  ASSERT_TRUE(CThumbnailManager::ReadLookupReply(R"({"status":1,"data":[)" + good + "," + with("width", "64") + "]}",
                                                 {5005}, rows));
  ASSERT_EQ(rows.size(), 1u);
  const FormatInfo& row = *rows.front();
  EXPECT_EQ(row.width, 64);  // the last row of an id stays
  EXPECT_EQ(row.height, 90);
  EXPECT_EQ(row.verticalPadding, 1);
  EXPECT_EQ(row.thmbBlockSize, 21600);
  EXPECT_EQ(row.appleWidth, 118);
}

}  // namespace
