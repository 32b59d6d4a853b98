// Moves a 256 MiB file to the simulated phone's companion app (an import) and back (a copy to the computer)
// through the adb forward of a connected device object, and, in the same run, with Debian's curl posting and
// fetching the same file at the same URLs with the same headers; prints both throughputs and their ratios.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "AdbLib/ExecuteADBCommand.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/VestrelModule.h"
#include "XNetCore/XNetCore.h"
#include "common/AndroidBench.h"
#include "common/BenchKit.h"

namespace fs = std::filesystem;

namespace {

// main gives the run its own HOME, adb server port and work folder, starts the simulated phone and
// connects one device object to it. A 2x2 table of closures, indexed by client (0 ours, 1 curl)
// and direction (0 up, 1 down), then drives kRuns timed rounds. Each down transfer fetches the
// file the same client's up transfer stored, so direction 0 has to run first. The exit status is 0
// only when all copies match the source and both median ratios reach kRequiredRatio.
constexpr size_t kFileSize = 256u << 20;
constexpr int kRuns = 5;  // per client and direction, alternating; the median counts
// The ratio is our throughput over curl's, so 0.9 lets our median time be up to about 1.11 times
// curl's.
constexpr double kRequiredRatio = 0.9;

// A connected device object for the phone adb lists under serial, or null.
boost::shared_ptr<CTavroAndroidDevice> Connect(const std::string& serial) {
  auto record = boost::make_shared<USBDevice>();
  record->SetSerialNumber(serial);
  record->InstanceID = "14100000";
  boost::shared_ptr<CTavroAndroidDevice> device = MakeAndroidDevice(record);
  std::string text;
  return device->ConnectToDevice(TavroProgress(), text) == 0 ? device : nullptr;
}

// The text is joined without escaping, so id and path must hold no quotes or backslashes. In both
// uses below ID is the destination and Path the source.
std::string Items(const std::string& id, const std::string& path) {
  return "[{\"ID\":\"" + id + "\",\"Path\":\"" + path + "\"}]";
}

}  // namespace

int main() {
  // Four copies of the file exist at once (the source, back.bin and one upload per client), so
  // five file sizes leave one to spare. mkdtemp writes the final name into tmpl itself, which is
  // why it is not const.
  std::string tmpl = bench::TempRoot(5 * kFileSize) + "/androidfilebenchXXXXXX";
  const std::string dir = mkdtemp(&tmpl[0]);
  setenv("HOME", dir.c_str(), 1);
  setenv("TAVRO_EXE_PATH", TAVRO_BUNDLE_HOST_EXE, 1);
  // A port of its own keeps this adb server apart from one already running on the computer, so the
  // kill-server at the end stops only this one.
  setenv("ANDROID_ADB_SERVER_PORT", std::to_string(bench::FreePort()).c_str(), 1);
  unsetenv("ANDROID_SERIAL");
  fs::create_directories(dir + "/work");
  _AtlModuleAndroid.m_strAppDir = dir + "/work";
  _AtlModuleAndroid.Init();
  CTavroAndroidDevice::Waits() =
      AndroidConnectWaits{std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(50)};
  NetCore_Init();

  // Stays 1 unless the measurements are reached and pass, so a failed connection or transfer also
  // gives a failing exit status.
  int result = 1;
  {
    // Lives in an inner block so that the simulator has stopped before remove_all deletes the
    // scenario folder it serves.
    bench::AndroidBenchPhone phone(dir);
    const std::string serial = "127.0.0.1:" + std::to_string(phone.port());
    std::string out;
    ExecuteADBCommand("connect " + serial, out);
    // Polls for about 5 seconds plus the time of the commands. The tab and the word "device" after
    // the serial tell a ready phone from one listed in another state, such as offline.
    for (int i = 0; i < 100 && out.find(serial + "\tdevice") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      out.clear();
      ExecuteADBCommand("devices", out);
    }
    boost::shared_ptr<CTavroAndroidDevice> device = phone.port() ? Connect(serial) : nullptr;
    if (!device) {
      fprintf(stderr, "the phone did not connect\n");
    } else {
      const std::string local = dir + "/bench.bin";
      {
        std::vector<char> block(1 << 20);
        // i * 131 alone repeats every 256 bytes as a char; adding i >> 9 shifts the pattern by one
        // every 512 bytes. Byte 0 is 0, while byte 512 is 67072 + 1, which ends up as 1.
        for (size_t i = 0; i < block.size(); ++i)
          block[i] = static_cast<char>(i * 131 + (i >> 9));
        // The block around f closes and flushes it before the first transfer reads the file.
        std::ofstream f(local, std::ios::binary);
        for (size_t done = 0; done < kFileSize; done += block.size())
          f.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
      const std::string url = device->GetAppAddress() + "/file?";
      const std::string back = dir + "/back.bin";
      boost::shared_ptr<ITavroFileSystem> files = device->GetFileSystemInstance("");
      std::vector<double> times[2][2];  // [ours, curl][up, down]
      bool ok = true;
      // [ours, curl][up, down], and where each puts the file.
      const std::function<bool()> transfers[2][2] = {
          {[&] {
             std::string items = Items("/sdcard/ours.bin", local), album, answer;
             return device->ImportPhoto(items, album, TavroProgress(), nullptr, answer) == 0;
           },
           [&] {
             std::string items = Items(back, "/sdcard/ours.bin");
             return files->CopyFileToLocal(items, nullptr, boost::shared_ptr<IProgressCallback>()) == 0;
           }},
          {[&] {
             // -T streams the file from disk, and -X POST replaces the PUT that -T would otherwise
             // send.
             return bench::Spawn({"curl", "-sS", "-X", "POST", "-T", local, "-H", "type: 26", "-H",
                                  "data: {\"AlbumID\":\"\",\"Path\":\"/sdcard/curl.bin\",\"Type\":3}", url}) == 0;
           },
           [&] {
             // -f turns an HTTP error status into a failing exit instead of saving the error page
             // as the copy.
             return bench::Spawn({"curl", "-sS", "-f", "-o", back, "-H", "Range:bytes=0-", "-H", "type: 27", "-H",
                                  "data: {\"Path\":\"/sdcard/curl.bin\"}", url}) == 0;
           }}};
      // An upload is checked at the phone's own file inside the scenario copy, a download at back.
      const std::string arrived[2][2] = {{phone.File("/sdcard/ours.bin"), back},
                                         {phone.File("/sdcard/curl.bin"), back}};
      for (int run = 0; run < kRuns && ok; ++run) {
        double t[2][2];
        for (int d = 0; d < 2; ++d) {
          for (int turn = 0; turn < 2; ++turn) {
            // Run 0 goes ours then curl, run 1 curl then ours, so neither client always meets the
            // caches the other has warmed.
            const int c = (turn + run) % 2;  // who goes first alternates
            // Without this, the copy left by an earlier download could pass the comparison for one
            // that wrote nothing.
            fs::remove(back);
            t[c][d] = bench::Time(transfers[c][d]);
            // The comparison runs after Time has returned, so it is not part of the measurement.
            // After a failure the round still finishes, but ok stays false and no further round
            // starts.
            ok = ok && t[c][d] > 0 && bench::SameFile(local, arrived[c][d]);
          }
        }
        fprintf(stderr, "run %d: ours up %.2fs down %.2fs, curl up %.2fs down %.2fs\n", run + 1, t[0][0], t[0][1],
                t[1][0], t[1][1]);
        for (int c = 0; c < 2; ++c)
          for (int d = 0; d < 2; ++d)
            times[c][d].push_back(t[c][d]);
      }
      if (!ok) {
        fprintf(stderr, "a transfer failed or its copy differs\n");
      } else {
        const double mib = static_cast<double>(kFileSize) / (1 << 20);
        bool fast_enough = true;
        const char* names[2] = {"android_file_transfer import", "android_file_transfer copy to the computer"};
        for (int d = 0; d < 2; ++d) {
          // With 256 MiB, medians of 0.50 s for ours and 0.46 s for curl give 512 and about 557
          // MiB/s, a ratio of 0.92.
          const double ours = mib / bench::Median(times[0][d]), curl = mib / bench::Median(times[1][d]);
          const double ratio = ours / curl;
          printf("%s: ours %.1f MiB/s, curl %.1f MiB/s\n", names[d], ours, curl);
          // ReportRatio stands left of && so that the second direction's line is printed even when
          // the first one missed its bound.
          fast_enough = bench::ReportRatio(names[d], ratio, bench::Bound::AtLeast, kRequiredRatio) && fast_enough;
        }
        result = fast_enough ? 0 : 1;
      }
      device->DisConnectDevice();
    }
    out.clear();
    ExecuteADBCommand("kill-server", out);
  }
  fs::remove_all(dir);
  return result;
}
