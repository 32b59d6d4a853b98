// Shared by the iPhone benchmarks: running a program, and one simulated phone in a scratch folder of its own. Each
// belongs to the benchmark's main thread.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "MobileDevice/MobileDevice.h"

namespace bench {

// Runs a program (found on PATH); its standard output when asked for, and its exit status (-1 when it could not
// run or did not exit).
int Run(const std::vector<std::string>& args, std::string* output = nullptr);

// The folder for a benchmark's scratch files: memory (/dev/shm) when it has more than `bytes` free, so that no side
// waits for the disk's write-back, else /tmp.
std::string ScratchBase(unsigned long long bytes);

// Seconds of a run of the media-library peer (bench/media_library/afc_peer.c) on the phone's paths, with the
// database copies into the folder ("-": none); negative when it failed or found other than `present` paths.
double AfcPeerSeconds(const char* peer, const std::string& udid, const std::string& folder, const std::string& paths,
                      long present);

// A scratch folder <base>/<name>-XXXXXX (removed with everything in it at the end) and the simulator serving the
// phone scenario the benchmark writes into its "phone" folder.
class BenchPhone {
 public:
  explicit BenchPhone(const char* name, const std::string& base = "/tmp");
  ~BenchPhone();
  BenchPhone(const BenchPhone&) = delete;
  BenchPhone& operator=(const BenchPhone&) = delete;

  // Empty when the folder could not be made.
  const std::string& Dir() const { return m_dir; }
  std::string Scenario() const { return m_dir + "/phone"; }
  // Starts the simulator (simulator.py) on the scenario, points libusbmuxd at it and waits for the phone to
  // arrive; null, with the reason printed, when one of these fails.
  am_device* Start(const std::string& simulator);
  // Start, and the device object of the phone connected; null, with the reason printed, when one of these fails.
  boost::shared_ptr<CIOSDevice> StartConnected(const std::string& simulator);
  // The phone of a generated media library (simDir/iossim/medialib.py: `items` items of the version, music only
  // when asked, their media paths written to `paths`) started and its device object connected; null, with the
  // reason printed, when one of these fails.
  std::unique_ptr<CIOSDevice> StartMediaLibrary(const std::string& simDir, const std::string& udid,
                                                const std::string& version, int items, const std::string& paths,
                                                bool musicOnly);

 private:
  static void OnNotify(am_device_notification_callback_info* info, void* self);
  std::string m_name;
  std::string m_dir;
  pid_t m_pid = -1;
  FILE* m_output = nullptr;
  std::mutex m_lock;
  std::condition_variable m_seen;
  am_device* m_device = nullptr;
};

}  // namespace bench
