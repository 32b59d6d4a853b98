// The page of a media listing (positions start to start + count - 1, handed over once full or at the end), the
// cloud-cache locations that are never asked for, and the record fields shared by the media lists.
#include <gtest/gtest.h>

#include <vector>

#include <json/json.h>

#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/IOSDevice/MediaPage.h"
#include "Kelvoro/IOSDevice/MediaRecords.h"

namespace {

// Drives the page collector with short id lists and reads back what it delivers. The callback
// parses each delivered JSON array into a list of ids and keeps one entry per call, so an empty
// page shows as an empty list and a call that never came as no entry. Walk feeds the ids one by
// one and calls Finish only when no full page was handed over. The other tests call the location
// check and the record filler directly.
class CPages : public IGetInfoListCallback {
 public:
  int OnGetInfoList(std::string& json, std::string& user) override {
    Json::Value list;
    Json::Reader().parse(json, list);
    std::vector<std::string> ids;
    for (const auto& item : list)
      ids.push_back(item["ID"].asString());
    pages.push_back(ids);
    users.push_back(user);
    return 0;
  }
  std::vector<std::vector<std::string>> pages;
  std::vector<std::string> users;
};

// Walks ids as GetMusic does ("-" is an id the track table lacks): the pages handed over, and whether the walk
// stopped at a full page.
std::vector<std::vector<std::string>> Walk(const std::vector<std::string>& ids, int start, int count, bool* stopped) {
  boost::shared_ptr<CPages> pages(new CPages);
  std::string user = "mine";
  CMediaPage<Tavro_MusicInfo> page(start, count, pages, user);
  *stopped = false;
  for (const std::string& id : ids) {
    // A lacking track adds nothing, but the full check below still runs for it, which the row with
    // a missing first id depends on.
    if (id != "-") {
      boost::shared_ptr<Tavro_MusicInfo> music(new Tavro_MusicInfo);
      music->ID = id;
      page.Add(music);
    }
    if (page.HandedOverFull()) {
      *stopped = true;
      break;
    }
  }
  if (!*stopped)
    page.Finish();
  for (const std::string& u : pages->users)
    EXPECT_EQ("mine", u);
  return pages->pages;
}

}  // namespace

TEST(MediaList, PagesByStartAndCount) {
  typedef std::vector<std::vector<std::string>> Pages;
  const std::vector<std::string> five = {"1", "2", "3", "4", "5"};
  const struct {
    const char* what;
    std::vector<std::string> ids;
    int start, count;
    // One inner list per hand-over. With start 2 and count 2, ids 1 and 2 are passed by, 3 and 4
    // make the page, and the walk ends before 5. With start 1 and count 0 the page is complete,
    // and empty, as soon as id 1 has been passed.
    Pages pages;
    bool stopped;
  } rows[] = {
      {"a page in the middle stops the walk", five, 2, 2, Pages{{"3", "4"}}, true},
      {"a page that never fills comes at the end", five, 4, 2, Pages{{"5"}}, false},
      {"a start beyond the end", five, 7, 2, Pages{{}}, false},
      {"count 0 after a start: at once", five, 1, 0, Pages{{}}, true},
      {"count 0 from 0: every track at the end", five, 0, 0, Pages{five}, false},
      {"a missing first id with count 0: at once", {"-", "1"}, 0, 0, Pages{{}}, true},
      {"a negative count never fills", five, 1, -1, Pages{{"2", "3", "4", "5"}}, false},
      {"a negative start takes every track", five, -3, 9, Pages{five}, false},
      {"missing ids take no position", {"1", "-", "2", "-", "3"}, 1, 2, Pages{{"2", "3"}}, true},
  };
  for (const auto& row : rows) {
    bool stopped = false;
    EXPECT_EQ(row.pages, Walk(row.ids, row.start, row.count, &stopped)) << row.what;
    EXPECT_EQ(row.stopped, stopped) << row.what;
  }
}

TEST(MediaList, WithoutACallbackNothingIsHandedOver) {
  std::string user;
  // With count 1 the single Add already fills the page, so the null callback is met there as well
  // as in Finish.
  CMediaPage<Tavro_MusicInfo> page(0, 1, boost::shared_ptr<IGetInfoListCallback>(), user);
  page.Add(boost::shared_ptr<Tavro_MusicInfo>(new Tavro_MusicInfo));
  EXPECT_FALSE(page.HandedOverFull());
  page.Finish();
}

TEST(MediaList, CloudCachesByPrefixInAnyCase) {
  const struct {
    // The word counts only at the very start of the location: behind a slash, deeper in the path
    // or cut to Cloud it does not match.
    const char* location;
    bool cloud;
  } rows[] = {
      {"CloudAssets/F00/A.mp3", true},
      {"cloudassets", true},
      {"LoFiCloudAssets/F01/B.m4a", true},
      {"lofiCLOUDassets/x", true},
      {"iTunes_Control/Music/F00/CloudAssets", false},
      {"Cloud/A.mp3", false},
      {"", false},
      {"/CloudAssets/A.mp3", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.cloud, CMediaLibrary::IsCloudAsset(row.location)) << row.location;
}

TEST(MediaList, RecordFieldsFromATrack) {
  IOSTrackInfo track;
  track.SyncID = -77;
  track.Title = "Song";
  // The dot in the folder F0.1 must not be taken for the start of an extension; only the last path
  // part counts.
  track.Location = "iTunes_Control/Music/F0.1/ABCD";
  // 3221225472 - 4294967296 = -1073741824, so the record's size comes out right only if the field
  // is read back as unsigned.
  track.Size = static_cast<int>(3221225472LL - (1LL << 32));  // 3 GiB as the 32-bit field holds it
  Tavro_MusicInfo music;
  zu::media::FillMediaRecord(track, music);
  EXPECT_EQ("-77", music.ID);
  EXPECT_EQ("Song.", music.ShowName);  // no extension in the file name
  EXPECT_EQ(track.Location, music.Path);
  EXPECT_EQ(3221225472ULL, music.Size);
  track.Location = "a/b.M4V";
  zu::media::FillMediaRecord(track, music);
  EXPECT_EQ("Song.M4V", music.ShowName);
}
