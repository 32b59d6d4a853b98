// Progress, totals and rate lines of the file sync client.
#include "AdbLib/transfer_progress.h"

#include <gtest/gtest.h>

// Checks the text that TransferLedger and TransferRateText make from plain counters, without any
// transfer: each test sets the public fields by hand and compares the result.
TEST(TransferProgress, ProgressLineForms)
{
    struct Row {
        const char* what;
        uint64_t transferred, expected;
        bool multiple;
        uint64_t copied, total;
        const char* line;
    };
    // 50 of 200 bytes gives 25%. With the multiple-files flag the bracket keeps the ledger's 42 of
    // 100, and the file's own 3 of 4 adds 75%. The percentage gives way to a question mark when
    // nothing is expected or more arrived than expected.
    const Row rows[] = {
        { "single file of known size", 50, 200, false, 50, 200, "[ 25%] f" },
        { "directory copy shows the file percentage", 42, 100, true, 3, 4, "[ 42%] f: 75%" },
        { "empty file", 0, 0, false, 0, 0, "[   ?] f: 0/?" },
        { "more than the reported size", 300, 200, false, 300, 200, "[   ?] f: 300/?" },
        { "size 0 but data arrives", 10, 0, true, 10, 0, "[   ?] f: 10/?" },
        { "complete", 200, 200, false, 200, 200, "[100%] f" },
    };
    for (const Row& row : rows) {
        TransferLedger ledger;
        ledger.bytes_transferred = row.transferred;
        ledger.bytes_expected = row.expected;
        ledger.expect_multiple_files = row.multiple;
        EXPECT_EQ(ledger.ProgressLine("f", row.copied, row.total), row.line) << row.what;
    }
}

TEST(TransferProgress, TotalsLineCountsAndWords)
{
    TransferLedger ledger;
    EXPECT_EQ(ledger.TransferRateLine("", TransferDirection::push), "0 files pushed.");
    ledger.files_transferred = 1;
    EXPECT_EQ(ledger.TransferRateLine("/d/", TransferDirection::pull), "/d/: 1 file pulled.");
    ledger.files_transferred = 0;
    ledger.files_skipped = 3;
    EXPECT_EQ(ledger.TransferRateLine("", TransferDirection::push), "0 files pushed. 3 files skipped.")
        << "nothing moved: no rate";
    ledger.files_skipped = 1;
    ledger.files_transferred = 2;
    ledger.bytes_transferred = 10;
    std::string line = ledger.TransferRateLine("", TransferDirection::push);
    // The elapsed time varies between runs, so only the start of the line and the byte count are
    // compared; rfind from position 0 is a prefix test.
    EXPECT_EQ(line.rfind("2 files pushed. 1 file skipped. ", 0), 0u) << line;
    EXPECT_NE(line.find(" (10 bytes in "), std::string::npos) << line;
}

TEST(TransferProgress, RateText)
{
    // A megabyte is 1048576 bytes here, so one in two seconds is 0.5 MB/s. The leading space lets
    // the text follow a finished sentence.
    EXPECT_EQ(TransferRateText(1048576, 2.0), " 0.5 MB/s (1048576 bytes in 2.000s)");
    EXPECT_EQ(TransferRateText(0, 2.0), "");
    EXPECT_EQ(TransferRateText(100, 0.0), "");
}

TEST(TransferProgress, LedgersCompareByCounts)
{
    TransferLedger a, b;
    b.bytes_expected = 99;
    b.expect_multiple_files = true;
    EXPECT_TRUE(a == b) << "expected bytes and the flag are not compared";
    b.files_skipped = 1;
    EXPECT_TRUE(a != b);
}
