// Media kinds, the transfer progress relay and the Android file operations of a device object that never
// connected or was released: what each answers without a phone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include <boost/make_shared.hpp>

#include "Records/TavroMediaItems.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/AndroidFileSystem/AndroidFileSystem.h"
#include "Vestrel/AndroidFileSystem/MediaKinds.h"
#include "Vestrel/VestrelModule.h"
#include "XNetCore/XNetCore.h"

namespace {

namespace fs = std::filesystem;

// curl refuses the URL of a device without a port (-1): its code plus 5000.
constexpr int kNoPort = 5003;

// One progress call as received. The text is copied, since the caller's pointer need only be valid
// during the call.
struct Report {
  int kind, index;
  std::string text;
  float first, second;
};

class CRecorder : public IProgressCallback {
 public:
  int OnProgress(int kind, int index, const char* text, float first, float second) override {
    reports.push_back({kind, index, text, first, second});
    return 0;
  }
  std::vector<Report> reports;
};

TEST(MediaKindsTest, EachKindHasItsRecordAndWriter) {
  // Type infos cannot be copied, so the table holds pointers to them. The kinds jump from 6 to 8:
  // 7 has no record and is among the refused values below.
  const std::vector<std::tuple<int, const std::type_info*>> kinds = {
      {1, &typeid(Tavro_FileInfo)},  {2, &typeid(Tavro_EBook)},     {3, &typeid(Tavro_PhotoInfo)},
      {4, &typeid(Tavro_VideoInfo)}, {5, &typeid(Tavro_MusicInfo)}, {6, &typeid(Tavro_RingtoneInfo)},
      {8, &typeid(TavroVoiceMemo)}};
  for (const auto& kind : kinds) {
    const int value = std::get<0>(kind);
    boost::shared_ptr<Tavro_MediaBase> record = NewMediaRecord(value);
    ASSERT_TRUE(record) << value;
    // Dereferencing makes typeid look at the object's real class and not at the base; it would
    // throw on a null pointer, hence the assertion before it.
    EXPECT_EQ(typeid(*record), *std::get<1>(kind)) << value;
    EXPECT_EQ(record->MediaType, value);
    boost::shared_ptr<Tavro_MediaBase> read = ReadMediaRecord(value, R"({"Path":"/a b","Size":5})");
    EXPECT_EQ(typeid(*read), *std::get<1>(kind)) << value;
    EXPECT_EQ(read->Path, "/a b");
    std::string text = "old";
    // The old text is replaced, not appended to. A known kind without records writes an empty
    // array, whereas an unknown kind, further down, writes an empty string.
    WriteMediaRecords(value, MediaRecordList(), text);
    EXPECT_EQ(text, "[]") << value;
    WriteMediaRecords(value, MediaRecordList{read}, text);
    EXPECT_NE(text.find("\"Path\":\"/a b\""), std::string::npos) << text;
  }
  for (int value : {0, 7, 9, -1}) {
    EXPECT_FALSE(NewMediaRecord(value)) << value;
    EXPECT_FALSE(ReadMediaRecord(value, "{}")) << value;
    std::string text = "old";
    WriteMediaRecords(value, MediaRecordList(), text);
    EXPECT_EQ(text, "") << value;
  }
  // Unreadable text still yields a record of the right kind, with its members unset; only an
  // unknown kind gives null.
  EXPECT_EQ(ReadMediaRecord(3, "not json")->Path, "");
}

TEST(TransferProgressTest, ReportsTheContextAndTheBytesPastItsOffset) {
  boost::shared_ptr<CRecorder> recorder(new CRecorder);
  InterCallbackParam context;
  InterFileTransferCallback(NetCore_State_Progress, 10, 5, 5, &context);  // no callback: nothing
  context.m_pCallback = recorder;
  // A context with only a callback shows the defaults: kind 1, index 1, empty text, total 1 and
  // offset 0. The total reported is the context's 1, not the 10 passed in.
  InterFileTransferCallback(NetCore_State_Progress, 10, 5, 5, &context);
  context.m_iType = 2;
  context.m_iIndex = 2;
  context.m_pText = "second";
  context.m_fTotal = 400.0f;
  context.m_fOffset = 100.0f;
  // The bytes done are added to the offset, 100 + 150 = 250, against the context's total of 400.
  // This is how a file in the middle of a batch counts towards the whole; the 300 and the 50
  // passed in do not show up.
  InterFileTransferCallback(NetCore_State_Progress, 300, 150, 50, &context);
  ASSERT_EQ(recorder->reports.size(), 2u);
  const Report& first = recorder->reports[0];
  EXPECT_EQ(std::make_tuple(first.kind, first.index, first.text, first.first, first.second),
            std::make_tuple(1, 1, std::string(), 1.0f, 5.0f));
  const Report& second = recorder->reports[1];
  EXPECT_EQ(std::make_tuple(second.kind, second.index, second.text, second.first, second.second),
            std::make_tuple(2, 2, std::string("second"), 400.0f, 250.0f));
}

class NoPhoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed before the first transfer: the tests expect curl's own error for the URL, so the
    // network layer must be up.
    NetCore_Init();
    // The process id keeps runs going on at the same time out of each other's folder, which
    // TearDown removes whole.
    dir_ = fs::temp_directory_path() / ("androidfiles-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // With neither a serial nor a Wi-Fi address, and without a connect, the device has no port and
    // its requests fail on their URL.
    record_ = boost::make_shared<USBDevice>();
    record_->InstanceID = "14100000";
    device_ = MakeAndroidDevice(record_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Local(const std::string& name, const std::string& data) {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary) << data;
    return path.string();
  }

  fs::path dir_;
  boost::shared_ptr<USBDevice> record_;
  boost::shared_ptr<CTavroAndroidDevice> device_;
};

TEST_F(NoPhoneTest, TransfersOfADeviceWithoutAPortFailWithTheTransferCode) {
  std::string picture = (dir_ / "thumb.png").string();
  std::string id = "1", path = "/DCIM/a.jpg";
  EXPECT_EQ(device_->GetPhotoShortcut(id, 100, picture, path), kNoPort);
  // A failed download must not leave an empty picture behind, which could pass for a thumbnail.
  EXPECT_FALSE(fs::exists(picture));
  // The pieces join to [{"ID":"DCIM/a.jpg","Path":"<folder>/a.jpg"}]. The local file exists, so
  // the failure comes from the transfer and not from a missing source.
  const std::string items = R"([{"ID":"DCIM/a.jpg","Path":")" + Local("a.jpg", "abc") + R"("}])";
  std::string result = "old";
  EXPECT_EQ(device_->InterImportFile(MediaFileType_Photo, items, "", nullptr, nullptr, result, ""), kNoPort);
  // Even on failure the old result is overwritten, here with an empty list because no file got
  // through.
  EXPECT_EQ(result, "[]");
  EXPECT_EQ(device_->DeleteMediaFile(MediaFileType_Photo, items), kNoPort);
  // With nothing to delete, no request is made, so the missing port does not matter.
  EXPECT_EQ(device_->DeleteMediaFile(MediaFileType_Photo, "[]"), 0);
  std::string album = "old";
  EXPECT_EQ(device_->GetPhotoAlbum(album), kNoPort);
  EXPECT_EQ(album, "");
}

// The kind is checked before the files: the result is 7 and not the transfer code, although the
// listed file exists, and the old result text is cleared.
TEST_F(NoPhoneTest, AnUploadOfNoMediaKindIsRefusedBeforeAnythingIsSent) {
  const std::string items = R"([{"ID":"a","Path":")" + Local("a", "abc") + R"("}])";
  for (int kind : {0, 9, -3}) {
    std::string result = "old";
    EXPECT_EQ(device_->InterImportFile(static_cast<MediaFileType>(kind), items, "", nullptr, nullptr, result, ""), 7);
    EXPECT_EQ(result, "");
  }
  std::string result = "old";
  EXPECT_EQ(device_->InterImportFile(MediaFileType_Apk, "[]", "", nullptr, nullptr, result, ""), 0);
  // An empty package list succeeds without a transfer and gives an empty string, not the "[]" of
  // the photo upload above.
  EXPECT_EQ(result, "");
}

TEST_F(NoPhoneTest, EachFileSystemIsItsOwnAndAnswersOnceTheDeviceIsGone) {
  boost::shared_ptr<ITavroFileSystem> first = device_->GetFileSystemInstance("USER");
  boost::shared_ptr<ITavroFileSystem> second = device_->GetFileSystemInstance("anything");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  std::string dir = "/sdcard", answer = "kept";
  EXPECT_EQ(first->GetFileList(dir, 0, answer), kNoPort);
  // A failed listing leaves the caller's text as it was, unlike the album query, which clears it.
  EXPECT_EQ(answer, "kept");
  const std::string request = R"([{"Path":"/a","ID":")" + (dir_ / "a").string() + R"("}])";
  std::string items = request;
  EXPECT_EQ(first->CopyFileToLocal(items, nullptr, nullptr), kNoPort);

  // The file systems do not keep the device alive. From here their calls answer 5007 in place of
  // the transfer code, and the output arguments stay untouched.
  device_.reset();
  std::string parent = "/sdcard", name = "New", path = "/sdcard";
  Tavro_FileType type = Tavro_FileType_Directory;
  EXPECT_EQ(second->CreateDir(parent, name, answer), 5007);
  EXPECT_EQ(second->GetFileType(path, &type), 5007);
  EXPECT_EQ(type, Tavro_FileType_Directory);
  EXPECT_EQ(second->GetFileInfo(path, answer), 5007);
  EXPECT_EQ(second->GetFileList(dir, 1, answer), 5007);
  EXPECT_EQ(second->DeleteFile(path), 5007);
  EXPECT_EQ(second->CopyFileToDevice(items, dir, answer, nullptr, nullptr), 5007);
  EXPECT_EQ(second->CopyFileToLocal(items, nullptr, nullptr), 5007);
  EXPECT_EQ(answer, "kept");
}

TEST_F(NoPhoneTest, ThePlayAddressOfAWifiPhoneNamesItsAddressAndPort) {
  // This setting belongs to the module, not to the device; it is set here so that the expected
  // address does not depend on an earlier test.
  _AtlModuleAndroid.m_nPhoneHttpPort = 22283;
  record_->WifiIP = "10.1.2.3";
  // The address was added after the device was made, so the record is handed over again for the
  // device to take it up.
  device_->SetUsbDevice(record_);
  std::string url;
  EXPECT_EQ(device_->GetMediaPlayUrl(url, "/sdcard/a b.mp3"), 0);
  // The path goes in as given: the space is not percent-encoded, and the query follows directly.
  EXPECT_EQ(url, "http://10.1.2.3:22283/sdcard/a b.mp3?Play=1&pkg=com.zentrova.orlinde&module=orlindu");
}

}  // namespace
