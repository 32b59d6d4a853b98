// The file-system objects of the host's calls, by device and root.
#include "FileSystemStore.h"

#include <map>
#include <mutex>
#include <utility>

namespace host {
namespace {

std::mutex g_mutex;
// The device is kept with its file systems, so its address names no other device during the run.
struct StoredFileSystem {
  boost::shared_ptr<ITavroDevice> device;
  boost::shared_ptr<ITavroFileSystem> files;
};
std::map<std::pair<const ITavroDevice*, std::string>, StoredFileSystem> g_fileSystems;

}  // namespace

boost::shared_ptr<ITavroFileSystem> FileSystemFor(const boost::shared_ptr<ITavroDevice>& device,
                                                  const std::string& root) {
  std::lock_guard<std::mutex> lock(g_mutex);
  StoredFileSystem& stored = g_fileSystems[std::make_pair(device.get(), root)];
  if (!stored.files) {
    stored.device = device;
    stored.files = device->GetFileSystemInstance(root);
  }
  return stored.files;
}

void ReleaseFileSystems() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fileSystems.clear();
}

}  // namespace host
