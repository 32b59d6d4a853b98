// Probe commands for the device object's e-book, voice-memo and photo-list operations, and the image core's
// reading of a picture they wrote.
#include "DeviceOpCommands.h"

#include <atomic>
#include <functional>
#include <thread>

#include <boost/make_shared.hpp>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Ostrana/ITavroCallback.h"
#include "XImageCore/XImageCore.h"

namespace {

// Runs e-book, voice-memo and photo operations of the device, and one image scaling call, from
// words read off the command stream. RunDeviceOpCommand picks a helper by the first word; the
// helper reads its own arguments in a fixed order and writes the answer to out. An unknown word
// inside nolist, change or together becomes an "error" entry, but the command still counts as
// handled. ListPhoto is the one helper that passes a real callback, CPages, which gathers the
// pages while GetPhoto runs.
void NoList(CIOSDevice& device, std::istringstream& in, Json::Value& out) {
  std::string what, album, user = "user";
  in >> what >> album;
  if (what == "getebook")
    out["code"] = device.GetEBook(album, TavroListCallback(), user);
  else if (what == "getvoicememo")
    out["code"] = device.GetVoiceMemo(TavroListCallback(), user);
  else
    out["error"] = "unknown nolist command " + what;
}

void Change(CIOSDevice& device, std::istringstream& in, Json::Value& out) {
  // The seed shows whether an operation wrote its result. The two delete calls aren't given result
  // at all, so they report "as passed" whatever happens.
  std::string what, album, items, result = "as passed";
  in >> what;
  if (what == "importebook")
    in >> album;
  in >> items;
  if (what == "addvoicememo")
    out["code"] = device.AddVoiceMemo(items, TavroProgress(), result);
  else if (what == "deletevoicememo")
    out["code"] = device.DeleteVoiceMemo(items);
  else if (what == "importebook")
    out["code"] = device.ImportEBook(items, album, TavroProgress(), nullptr, result);
  else if (what == "deleteebook")
    out["code"] = device.DeleteEBook(items);
  else
    out["error"] = "unknown change command " + what;
  out["result"] = result;
}

void Together(CIOSDevice& device, std::istringstream& in, Json::Value& out) {
  std::string what, album;
  in >> what;
  // The album word is read for these two only; reading it for addvoicememo would swallow the first
  // request.
  if (what == "importebook" || what == "importphoto")
    in >> album;
  // Call i touches only slot i of results and codes, so the two threads need no lock for them.
  std::string items[2], results[2];
  int codes[2] = {0, 0};
  in >> items[0] >> items[1];
  std::function<int(int)> call;
  if (what == "addvoicememo") {
    call = [&](int i) { return device.AddVoiceMemo(items[i], TavroProgress(), results[i]); };
  } else if (what == "importebook") {
    call = [&](int i) {
      // Each call gets its own copy, so nothing written to that argument can reach the other
      // thread.
      std::string albumId = album;
      return device.ImportEBook(items[i], albumId, TavroProgress(), nullptr, results[i]);
    };
  } else if (what == "importphoto") {
    call = [&](int i) {
      std::string albumId = album;
      return device.ImportPhoto(items[i], albumId, TavroProgress(), nullptr, results[i]);
    };
  } else {
    out["error"] = "unknown together command " + what;
    // Leaving here matters: call is still empty, and invoking an empty std::function throws.
    return;
  }
  // A start gate: each thread adds one and then spins until the count is 2, so neither begins its
  // operation before the other is running.
  std::atomic<int> ready{0};
  auto run = [&](int i) {
    ++ready;
    while (ready.load() < 2)
      std::this_thread::yield();
    codes[i] = call(i);
  };
  // The second thread must exist before run(0), which waits on this thread for the count to reach
  // 2. In the opposite order it would wait forever.
  std::thread second(run, 1);
  run(0);
  // Joining first makes the second thread's code and result complete before they are read below.
  second.join();
  for (int i = 0; i < 2; ++i) {
    out["codes"].append(codes[i]);
    out["results"].append(results[i]);
  }
}

// The pages a list operation hands over, each parsed.
class CPages : public IGetInfoListCallback {
 public:
  int OnGetInfoList(std::string& json, std::string&) override {
    Json::Value page;
    std::istringstream text(json);
    Json::CharReaderBuilder reader;
    std::string errors;
    // A page that isn't valid JSON is kept as its raw text, so it still shows in the answer.
    pages.append(Json::parseFromStream(reader, text, &page, &errors) ? page : Json::Value(json));
    return 0;
  }
  // Begins as an array so that a listing without pages reads as [] and not null.
  Json::Value pages = Json::Value(Json::arrayValue);
};

// "listphoto ALBUM START COUNT" (ALBUM "-" for the empty text): the code and the pages of GetPhoto.
void ListPhoto(CIOSDevice& device, std::istringstream& in, Json::Value& out) {
  std::string album, user = "user";
  int start = 0, count = 0;
  in >> album >> start >> count;
  // Stream extraction can't yield an empty word, so "-" stands for one.
  if (album == "-")
    album.clear();
  auto pages = boost::make_shared<CPages>();
  out["code"] = device.GetPhoto(album, start, count, pages, user);
  out["pages"] = pages->pages;
}

// "imagezoom SOURCE DESTINATION WIDTH HEIGHT": whether the image core read the picture and scaled it.
void ImageZoom(std::istringstream& in, Json::Value& out) {
  std::string source, destination;
  int width = 0, height = 0;
  in >> source >> destination >> width >> height;
  out["imagezoom"] = ImageCore_ZoomPic(source, destination, width, height, 1);
}

}  // namespace

bool RunDeviceOpCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  if (command == "nolist")
    NoList(device, in, out);
  else if (command == "change")
    Change(device, in, out);
  else if (command == "together")
    Together(device, in, out);
  else if (command == "listphoto")
    ListPhoto(device, in, out);
  else if (command == "imagezoom")
    ImageZoom(in, out);
  else
    return false;
  return true;
}
