// Debug lines of sync messages: kinds, keys in order, data by its length, phone texts fit for one log line.
#include "Kelvoro/IOSSync/SyncDump.h"

#include <gtest/gtest.h>

TEST(SyncDump, LinesLabelEachScalarAndShowDataByItsLength) {
  CVariant grappa;
  const unsigned char secret[] = {0xde, 0xad, 0xbe, 0xef};
  grappa.SetBuffer(secret, sizeof secret);
  CVariant anchors;
  anchors.Add("Media", CVariant("12"));
  CVariant params;
  params.Add("DataclassAnchors", anchors);
  params.Add("Grappa", grappa);
  params.Add("Count", CVariant(7));
  params.Add("Size", CVariant(7LL));
  params.Add("Short", CVariant(static_cast<short>(3)));
  params.Add("Done", CVariant(true));
  params.Add("Rate", CVariant(0.5));
  params.Add("List", CVariant(std::vector<CVariant>{CVariant("a"), CVariant("b")}));
  CVariant message;
  message.Add("Command", CVariant("ReadyForSync"));
  message.Add("Params", params);
  std::vector<std::string> lines;
  DumpLines(message, lines);
  const std::vector<std::string> expected = {"key: Command",     "string: ReadyForSync",
                                             "key: Params",      "key: Count",
                                             "int32: 7",         "key: DataclassAnchors",
                                             "key: Media",       "string: 12",
                                             "key: Done",        "BOOL: true",
                                             "key: Grappa",      "Buffer: 4 bytes",
                                             "key: List",        "string: a",
                                             "string: b",        "key: Rate",
                                             "double: 0.500000", "key: Short",
                                             "key: Size",        "int64: 7"};
  EXPECT_EQ(lines, expected);
  DumpLines(CVariant(), lines);
  EXPECT_EQ(lines.size(), expected.size());  // an empty value adds nothing
}

TEST(SyncDump, PhoneTextsCannotForgeLogLines) {
  EXPECT_EQ(SyncLogText("Ping\nKelvoro---forged\r\x1b"), "Ping?Kelvoro---forged??");
  EXPECT_EQ(SyncLogText(std::string(1000, 'x')).size(), kSyncLogTextLimit);
  EXPECT_EQ(SyncLogText("Grüße"), "Grüße");
}
