// The notes database reader on NoteStore.sqlite copies made by SQL, with note bodies built here (gzip of the
// phone's layout): texts of every length form, attachment marks, broken bodies, folders, drawings and dates.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "Kelvoro/DatabaseParse/Notes/IOSNotes.h"
#include "Kelvoro/DatabaseParse/Notes/NoteBody.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "ScriptedPhone.h"
#include "SqlFixture.h"

namespace {

// Feeds the note body decoder and the database reader with input whose every byte is built here.
// Layout wraps a text in nested length-prefixed fields, Gzip packs it, and NoteSql writes it into
// insert statements by way of Hex, from which the SQL fixture makes a database file. The first
// test hands bodies straight to the decoder. The others run LoadDB on such a file with a map from
// file names to local copies, which the reader uses to find drawings and may add to.
const char kSchema[] =
    "CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZNOTE INTEGER, ZDATA BLOB);"
    "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZNOTEDATA INTEGER,"
    " ZCREATIONDATE TIMESTAMP, ZMODIFICATIONDATE1 TIMESTAMP, ZFOLDER INTEGER, ZFOLDERTYPE INTEGER, ZNOTE INTEGER,"
    " ZIDENTIFIER VARCHAR, ZTYPEUTI VARCHAR, ZTITLE1 VARCHAR);"
    // Folders: 100 notes (type 0), 101 recently deleted (type 1), 102 of no type.
    "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZFOLDERTYPE, ZTITLE1) VALUES (100, 0, 'Notes'), (101, 1, 'Deleted'),"
    " (102, NULL, 'Odd');";

// Writes seven bits at a time, lowest first, with the top bit set while more bytes follow: 127
// gives 7F, 128 gives 80 01, and 20000 gives A0 9C 01. The loop tests at its end, so 0 still
// yields one byte, as an empty text needs.
std::string Varint(size_t value) {
  std::string out;
  do {
    unsigned char byte = value & 0x7F;
    value >>= 7;
    out.push_back(static_cast<char>(value ? byte | 0x80 : byte));
  } while (value);
  return out;
}

// The inflated body of a note with the text: field 1, then field 2 holding the fixed bytes and the text.
std::string Layout(const std::string& text) {
  // Built from the inside out, because each length counts everything nested in it. For "hello"
  // inner has 7 bytes, rest has 5 + 1 + 7 = 13, and the whole has 3 + 1 + 13 = 17.
  const std::string inner = "\x12" + Varint(text.size()) + text;
  // The length 5 is needed because the literal holds zero bytes; without it the string would end
  // at the first one.
  const std::string rest = std::string("\x08\x00\x10\x00\x1A", 5) + Varint(inner.size()) + inner;
  return std::string("\x08\x00\x12", 3) + Varint(rest.size()) + rest;
}

// windowBits picks the wrapper: 15 gives a zlib stream, and adding 16 gives gzip. The decoder must
// take the second and refuse the first.
std::string Deflated(const std::string& bytes, int windowBits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, so a single call with Z_FINISH completes the
  // stream. The string is cut to the real size afterwards.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Gzip(const std::string& bytes) { return Deflated(bytes, 31); }

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "X'";
  // The unsigned type matters: a negative char shifted right by four would index before the
  // digits. The letter a, 0x61, becomes 61.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out + "'";
}

// SQL of one note: its data row, its object in the folder, and its attachments (identifier, type).
std::string NoteSql(int key, const std::string& body, const char* folder, double created, double modified,
                    const std::vector<std::pair<std::string, std::string>>& attachments = {}) {
  const std::string k = std::to_string(key);
  std::string sql = "INSERT INTO ZICNOTEDATA (Z_PK, ZNOTE, ZDATA) VALUES (" + std::to_string(1000 + key) + ", " + k +
                    ", " + (body.empty() ? std::string("X''") : Hex(body)) + ");";
  sql += "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZNOTEDATA, ZCREATIONDATE, ZMODIFICATIONDATE1, ZFOLDER) VALUES (" +
         k + ", " + std::to_string(1000 + key) + ", " + std::to_string(created) + ", " + std::to_string(modified) +
         ", " + folder + ");";
  // Attachment keys are the note's key times 100 plus a counter, so note 2 gets 201, 202 and on.
  // Note 1 must stay without attachments here, as its first would take 101, the key of a folder.
  int n = 0;
  for (const auto& a : attachments) {
    sql += "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZNOTE, ZIDENTIFIER, ZTYPEUTI) VALUES (" +
           std::to_string(key * 100 + ++n) + ", " + k + ", '" + a.first + "', '" + a.second + "');";
  }
  return sql;
}

const std::string kPhoto = "\xEF\xBF\xBC";
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(NoteBody, Texts) {
  const std::string longText(20000, 'x');
  // One byte more than the decoder will inflate. Zeros compress well, so the input itself stays
  // small and only the inflated size can be refused.
  const std::string beyond = Gzip(std::string(CNoteBody::kMaxInflated + 1, '\0'));
  // The truncated row removes the last 6 bytes. They all lie in the 8-byte gzip trailer, so the
  // text is complete and only the checksum and length are damaged.
  const std::string good = Gzip(Layout("hello"));
  struct Row {
    const char* name;
    std::string body;
    bool ok;
    // Text made only of marks and line feeds, or of nothing, becomes "[Photo]", but a single space
    // is enough to keep it as written. Each invalid byte turns into one replacement mark, hence
    // two for the cut mark, and a zero byte ends the text.
    std::string content;
  } rows[] = {
      {"127 bytes", Gzip(Layout(std::string(127, 'a'))), true, std::string(127, 'a')},
      {"128 bytes", Gzip(Layout(std::string(128, 'b'))), true, std::string(128, 'b')},
      {"20,000 bytes", Gzip(Layout(longText)), true, longText},
      {"line feeds and marks only", Gzip(Layout("\n" + kPhoto + "\n" + kPhoto)), true, "[Photo]"},
      {"empty text", Gzip(Layout("")), true, "[Photo]"},
      {"a space and a mark", Gzip(Layout(" " + kPhoto)), true, " " + kPhoto},
      {"text with marks and line feeds", Gzip(Layout("a\n" + kPhoto)), true, "a\n" + kPhoto},
      {"a cut mark at the end", Gzip(Layout("hi\xEF\xBF")), true, "hi" + kReplacement + kReplacement},
      {"invalid UTF-8",
       Gzip(Layout("a\xFF"
                   "b")),
       true, "a" + kReplacement + "b"},
      {"a zero byte", Gzip(Layout(std::string("ab\0cd", 5))), true, "ab"},
      {"wrong lead bytes", Gzip(std::string("\x08\x01\x12\x01\x00", 5)), false, ""},
      {"too short for the walk", Gzip(std::string("\x08\x00\x12\x05\x08\x00", 6)), false, ""},
      {"text length past the end", Gzip(Layout("abc").substr(0, 12)), false, ""},
      {"truncated gzip", good.substr(0, good.size() - 6), false, ""},
      {"a zlib stream", Deflated(Layout("hello"), 15), false, ""},
      {"not compressed", Layout("hello"), false, ""},
      {"beyond the bound", beyond, false, ""},
      {"nothing", "", false, ""},
  };
  for (const Row& r : rows) {
    // Rows that fail expect an empty string, so Decode has to clear what the caller's string held
    // before.
    std::string content = "before";
    EXPECT_EQ(CNoteBody::Decode(reinterpret_cast<const unsigned char*>(r.body.data()), r.body.size(), content), r.ok)
        << r.name;
    EXPECT_EQ(content, r.content) << r.name;
  }
}

class NoteStore : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPhone();
    // Set before the device reads its basic information. An offset of one hour moves time 0 to
    // 2001/01/01 01:00:00 in the expected rows.
    gPhone.timeZoneOffset = CVariant(3600.0);
    device.GetDeviceBasicInfo();
  }
  Tavro_NotesList Load(const std::string& path, std::map<std::string, std::string>& files) {
    CIOSNotes notes(&device);
    Tavro_NotesList list;
    EXPECT_TRUE(notes.LoadDB(path, list, files));
    return list;
  }
  CIOSDevice device{nullptr};
  SqlFixture db;
};

TEST_F(NoteStore, NotesOfTheFoldersWithDrawings) {
  const std::string body = Gzip(Layout("note"));
  std::string sql = kSchema;
  sql += NoteSql(1, Gzip(Layout("first")), "100", 0, 7200);
  sql += NoteSql(
      2, Gzip(Layout("drawings")), "100", 60, 60,
      {{"D1", "com.apple.drawing"}, {"P1", "public.jpeg"}, {"D2", "com.apple.drawing"}, {"D3", "com.apple.drawing"}});
  sql += NoteSql(3, body, "101", 0, 0);                                // deleted folder
  sql += NoteSql(4, body, "102", 0, 0);                                // folder of no type
  sql += NoteSql(5, body, "NULL", 0, 0);                               // no folder
  sql += NoteSql(6, "", "100", 0, 30, {{"D9", "com.apple.drawing"}});  // empty body
  // Proper gzip around bytes that are not a note layout. This note is still listed, with empty
  // content, while note 6 with its empty blob is left out.
  sql += NoteSql(7, Gzip("broken"), "100", 86400, 90, {{"D7", "com.apple.drawing"}});
  std::map<std::string, std::string> files{
      {"NoteStore.sqlite", "/copy"}, {"D1.jpg", "/local/1"}, {"D3.jpg", "/local/3"}};
  const Tavro_NotesList list = Load(db.Make("NoteStore.sqlite", sql), files);
  std::vector<std::vector<std::string>> got;
  for (const auto& n : list) {
    std::vector<std::string> row{n->ID, n->Content, n->CreateTime, n->ModifyTime};
    row.insert(row.end(), n->Image.begin(), n->Image.end());
    got.push_back(row);
    EXPECT_EQ(n->Author + n->Subject + n->ContentType, "");
  }
  // The rows come in order of modification time, 60, 90 and 7200, not of insertion. A drawing
  // without a local copy keeps its place as an empty string, so /local/3 stays third; the JPEG
  // attachment is not listed.
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{
                     {"2", "drawings", "2001/01/01 01:01:00", "2001/01/01 01:01:00", "/local/1", "", "/local/3"},
                     {"7", "", "2001/01/02 01:00:00", "2001/01/01 01:01:30", ""},
                     {"1", "first", "2001/01/01 01:00:00", "2001/01/01 03:00:00"}}));
  EXPECT_EQ(files.count("D2.jpg"), 1u);  // a look-up adds the entry
  EXPECT_EQ(files.count("D9.jpg"), 0u);
  EXPECT_EQ(files.count("P1.jpg"), 0u);
}

TEST_F(NoteStore, FilesThatGiveNoNotes) {
  std::map<std::string, std::string> files;
  // The data table is dropped after the insert, which leaves a valid database that lacks one
  // table.
  const std::string noData = db.Make(
      "a.sqlite", std::string(kSchema) + NoteSql(1, Gzip(Layout("x")), "100", 0, 0) + "DROP TABLE ZICNOTEDATA;");
  const std::string text = db.Write("b.sqlite", "plain text, not a database, but long enough to be looked at");
  // Load also expects LoadDB to return true, so a missing file, a folder or an empty path counts
  // as a store without notes, not as a failure.
  for (const std::string& path : {noData, text, db.Path("missing.sqlite"), db.folder(), std::string()})
    EXPECT_TRUE(Load(path, files).empty()) << path;
  EXPECT_TRUE(files.empty());
}

}  // namespace
