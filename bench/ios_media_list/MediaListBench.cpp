// Lists the 20,000 music tracks of a simulated iPhone's media library (iOS 10.1.1, model already parsed) as one
// GetMusic page (an existence request per track, the records and their JSON) and, in the same run, times the
// peer: the media-library benchmark's C program over libimobiledevice's AFC client making the same 20,000
// file-information requests. The photo case lists the 20,000 entries of an iOS 10.3 camera roll as one GetPhoto
// page against photo_peer, which makes the same requests and writes the same JSON with jsoncpp; it runs first, in
// a child process with a phone of its own. The best of several runs counts on each side.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/BenchKit.h"
#include "common/IosBenchPhone.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace {

constexpr int kTracks = 20000;
constexpr int kPhotos = 20000;
constexpr int kRuns = 3;
constexpr double kAllowedRatio = 1.2;
const char kUdid[] = "00008101-000C26D53F0B1130";
const char kVersion[] = "10.1.1";
const char kPhotoUdid[] = "00008101-000C26D53F0B1131";

// The page handed over, kept as text: it is read after the timing.
class CPageText : public IGetInfoListCallback {
 public:
  int OnGetInfoList(std::string& json, std::string&) override {
    text = json;
    return 0;
  }
  std::string text;
};

// The page's number of tracks and of present ones; false when it is no JSON array.
bool InterCount(const std::string& json, int& tracks, int& present) {
  Json::Value page;
  std::istringstream in(json);
  Json::CharReaderBuilder reader;
  std::string errors;
  if (!Json::parseFromStream(reader, in, &page, &errors) || !page.isArray())
    return false;
  tracks = static_cast<int>(page.size());
  present = 0;
  for (const auto& track : page)
    present += track["Exist"].asInt();
  return true;
}

// The photo case: {ours, peer's} best seconds, false when a side failed.
bool InterPhotoCase(std::vector<double>& seconds) {
  bench::BenchPhone place("ios_media_list_photo");
  const std::string records = place.Dir() + "/records.txt";
  setenv("PYTHONPATH", TAVRO_SIM_DIR, 1);
  if (place.Dir().empty() || bench::Run({"python3", TAVRO_BENCH_DIR "/photo_roll.py", place.Scenario(), kPhotoUdid,
                                         std::to_string(kPhotos), records}) != 0) {
    std::fprintf(stderr, "ios_media_list: the camera roll could not be made\n");
    return false;
  }
  am_device* phone = place.Start(std::string(TAVRO_SIM_DIR) + "/simulator.py");
  if (!phone)
    return false;
  std::unique_ptr<CIOSDevice> device(new CIOSDevice(phone));
  std::string text, user, album = "10000";
  if (device->ConnectToDevice(TavroProgress(), text) != 0 || device->GetPhotoAlbum(text) != 0) {
    std::fprintf(stderr, "ios_media_list: the photo phone did not connect\n");
    return false;
  }
  boost::shared_ptr<CPageText> page(new CPageText);
  double ours = 1e9, peer = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    device->GetPhoto(album, 0, kPhotos, page, user);
    const double took = bench::Seconds(start);
    int photos = 0, present = 0;
    if (!InterCount(page->text, photos, present) || photos != kPhotos || present != kPhotos / 10) {
      std::fprintf(stderr, "ios_media_list: the photo page held %d entries, %d present\n", photos, present);
      return false;
    }
    ours = std::min(ours, took);
    std::string answer;
    if (bench::Run({TAVRO_PHOTO_PEER, kPhotoUdid, records}, &answer) != 0) {
      std::fprintf(stderr, "ios_media_list: the photo peer failed\n");
      return false;
    }
    std::istringstream in(answer);
    double other = -1;
    long found = 0;
    in >> other >> found;
    if (found != kPhotos / 10) {
      std::fprintf(stderr, "ios_media_list: the photo peer found %ld files\n", found);
      return false;
    }
    peer = std::min(peer, other);
  }
  seconds = {ours, peer};
  return true;
}

}  // namespace

int main() {
  // Before the music case starts any thread: the photo case forks.
  const bench::Measured photo = bench::InChild(InterPhotoCase);
  if (!photo.ok || photo.values.size() != 2)
    return 1;
  bench::BenchPhone place("ios_media_list");
  const std::string paths = place.Dir() + "/locations.txt";
  std::unique_ptr<CIOSDevice> device = place.StartMediaLibrary(TAVRO_SIM_DIR, kUdid, kVersion, kTracks, paths, true);
  if (!device)
    return 1;
  std::string text;
  std::string album = "ID_Audio";
  std::string user;
  boost::shared_ptr<CPageText> page(new CPageText);
  device->GetMusicAlbum(text);  // parses the model the timed calls list

  double ours = 1e9, peer = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    device->GetMusic(album, 0, kTracks, page, user);
    const double seconds = bench::Seconds(start);
    int tracks = 0, present = 0;
    if (!InterCount(page->text, tracks, present) || tracks != kTracks || present != kTracks / 10) {
      std::fprintf(stderr, "ios_media_list: the page held %d tracks, %d present\n", tracks, present);
      return 1;
    }
    ours = std::min(ours, seconds);
    const double other = bench::AfcPeerSeconds(TAVRO_AFC_PEER, kUdid, "-", paths, kTracks / 10);
    if (other < 0) {
      std::fprintf(stderr, "ios_media_list: the peer failed\n");
      return 1;
    }
    peer = std::min(peer, other);
  }
  std::printf(
      "ios_media_list: GetMusic page of %d tracks %.3f s; libimobiledevice %d file-information requests"
      " %.3f s\n",
      kTracks, ours, kTracks, peer);
  std::printf("ios_media_list: GetPhoto page of %d entries %.3f s; libimobiledevice and jsoncpp %.3f s\n", kPhotos,
              photo.values[0], photo.values[1]);
  const bool music = bench::ReportRatio("ios_media_list_get_music", ours / peer, bench::Bound::AtMost, kAllowedRatio);
  const bool photos = bench::ReportRatio("ios_media_list_get_photo", photo.values[0] / photo.values[1],
                                         bench::Bound::AtMost, kAllowedRatio);
  return music && photos ? 0 : 1;
}
