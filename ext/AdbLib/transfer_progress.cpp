// Progress lines, totals lines and transfer rates of the file sync client.
#include "AdbLib/transfer_progress.h"
#include "adb/adb_strings.h"

#include <cinttypes>

using android::base::StringPrintf;

namespace {

// Turns the counters of a ledger into text and hands the lines to a LinePrinter. Reset stamps the
// clock and zeroes the counts, others raise them as data moves, and the formatting methods only
// read them. A totals line joins the file counts with a rate measured from that stamp, so a ledger
// must be reset when its transfer begins.
std::string CountText(uint64_t count, const char* what)
{
    return StringPrintf("%" PRIu64 " file%s %s", count, count == 1 ? "" : "s", what);
}

}  // namespace

// Leaves expect_multiple_files as it was, so the directory-copy setting outlasts each new count.
void TransferLedger::Reset()
{
    start_time = std::chrono::steady_clock::now();
    files_transferred = 0;
    files_skipped = 0;
    bytes_transferred = 0;
    bytes_expected = 0;
}

std::string TransferRateText(uint64_t bytes, double seconds)
{
    if (bytes == 0 || seconds == 0.0)
        return std::string();
    // A megabyte is 1024 * 1024 bytes here: 3145728 bytes in 2 s give " 1.5 MB/s (3145728 bytes in
    // 2.000s)". The leading space lets callers append the text directly.
    double rate = static_cast<double>(bytes) / seconds / (1024 * 1024);
    return StringPrintf(" %.1f MB/s (%" PRIu64 " bytes in %.3fs)", rate, bytes, seconds);
}

std::string TransferLedger::TransferRate() const
{
    if (bytes_transferred == 0)
        return std::string();
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_time);
    return TransferRateText(bytes_transferred, static_cast<double>(elapsed.count()) / 1e9);
}

std::string TransferLedger::ProgressLine(const std::string& label, uint64_t copied, uint64_t total) const
{
    std::string overall = "?";
    // The "?" stays when no total is known or more has moved than expected. The division rounds
    // down, so 999 of 1000 bytes show 99%.
    if (bytes_expected != 0 && bytes_transferred <= bytes_expected) {
        int percentage = static_cast<int>(bytes_transferred * 100 / bytes_expected);
        if (percentage <= 100)
            overall = StringPrintf("%d%%", percentage);
    }
    // Also keeps the division below from meeting a zero total; 500 bytes of an unannounced size
    // end in "500/?".
    if (total == 0 || copied > total)
        return StringPrintf("[%4s] %s: %" PRIu64 "/?", overall.c_str(), label.c_str(), copied);
    if (expect_multiple_files)
        return StringPrintf("[%4s] %s: %d%%", overall.c_str(), label.c_str(), static_cast<int>(copied * 100 / total));
    return StringPrintf("[%4s] %s", overall.c_str(), label.c_str());
}

void TransferLedger::ReportProgress(
    LinePrinter& printer, const std::string& label, uint64_t copied, uint64_t total) const
{
    printer.Print(ProgressLine(label, copied, total), LinePrinter::INFO);
}

std::string TransferLedger::TransferRateLine(const std::string& label, TransferDirection direction) const
{
    std::string line;
    if (!label.empty())
        line = label + ": ";
    line += CountText(files_transferred, direction == TransferDirection::pull ? "pulled." : "pushed.");
    if (files_skipped != 0)
        line += " " + CountText(files_skipped, "skipped.");
    return line + TransferRate();
}

void TransferLedger::ReportTransferRate(
    LinePrinter& printer, const std::string& label, TransferDirection direction) const
{
    printer.Print(TransferRateLine(label, direction), LinePrinter::INFO);
    printer.KeepInfoLine();
}
