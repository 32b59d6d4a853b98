// Counting of file transfers and the progress and totals lines the file sync client shows.
// External synchronization required: a ledger belongs to one connection on one thread.
#pragma once

#include "adb/line_printer.h"

#include <chrono>
#include <cstdint>
#include <string>

enum class TransferDirection { push = 0, pull = 1 };

struct TransferLedger {
    std::chrono::steady_clock::time_point start_time;
    uint64_t files_transferred = 0;
    uint64_t files_skipped = 0;
    uint64_t bytes_transferred = 0;
    uint64_t bytes_expected = 0;
    // Set for a directory copy: progress lines then show the per-file percentage.
    bool expect_multiple_files = false;

    TransferLedger() { Reset(); }

    bool operator==(const TransferLedger& other) const
    {
        return files_transferred == other.files_transferred && files_skipped == other.files_skipped
            && bytes_transferred == other.bytes_transferred;
    }
    bool operator!=(const TransferLedger& other) const { return !(*this == other); }

    void Reset();
    // " 1.5 MB/s (N bytes in S.SSSs)", empty when nothing was moved or no time passed.
    std::string TransferRate() const;
    std::string ProgressLine(const std::string& label, uint64_t copied, uint64_t total) const;
    void ReportProgress(LinePrinter& printer, const std::string& label, uint64_t copied, uint64_t total) const;
    std::string TransferRateLine(const std::string& label, TransferDirection direction) const;
    void ReportTransferRate(LinePrinter& printer, const std::string& label, TransferDirection direction) const;
};

// The rate suffix for bytes moved in seconds; empty when either is zero.
std::string TransferRateText(uint64_t bytes, double seconds);
