// Probe commands for the ringtone and voice-memo catalogues.
#include "CatalogueCommands.h"

#include <boost/shared_ptr.hpp>

#include "Kelvoro/DatabaseParse/Ringtone/IOSRingtone.h"
#include "Kelvoro/DatabaseParse/Voicememo/IOSVoiceMemo.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace {

// The probe's ringtone catalogue, kept between commands as the device keeps its own.
boost::shared_ptr<CIOSRingtone> g_ringtones;
// The device g_ringtones was built for, compared by address only, so that a command for another
// device does not use the wrong catalogue.
CIOSDevice* g_ringtonesDevice = nullptr;

Json::Value Ringtones(const CIOSRingtone& catalogue) {
  Json::Value out(Json::arrayValue);
  for (const auto& item : catalogue.m_mapRingtoneBySyncID)
    out.append(CatalogueTrack(*item.second));
  return out;
}

Json::Value Memo(const TavroVoiceMemo& memo) {
  Json::Value out;
  out["ID"] = memo.ID;
  out["ShowName"] = memo.ShowName;
  out["Path"] = memo.Path;
  out["Size"] = static_cast<Json::UInt64>(memo.Size);
  out["Date"] = memo.Date;
  out["Duration"] = memo.Duration;
  out["Entity"] = memo.Entity;
  out["Version"] = memo.Version;
  out["Operator"] = static_cast<int>(memo.Operator);
  out["LocalPath"] = memo.LocalPath;
  return out;
}

void Ringtone(CIOSDevice& device, std::istringstream& in, Json::Value& out) {
  std::string what;
  in >> what;
  // A first "ringtone list" therefore parses and answers "parsed"; a second one for the same
  // device reuses the catalogue, with its pending changes, and has no "parsed". The new catalogue
  // is kept even when Parse fails.
  if (what == "parse" || !g_ringtones || g_ringtonesDevice != &device) {
    g_ringtonesDevice = &device;
    g_ringtones.reset(new CIOSRingtone(&device));
    out["parsed"] = g_ringtones->Parse();
  }
  if (what == "add") {
    std::string path;
    in >> path;
    // Stays null unless AddRingtone hands a record back, so "ringtone" is absent from the answer
    // in that case.
    IOSTrackInfo* added = nullptr;
    out["added"] = g_ringtones->AddRingtone(path, &added);
    if (added)
      out["ringtone"] = CatalogueTrack(*added);
  } else if (what == "delete") {
    long long id = 0;
    in >> id;
    out["deleted"] = g_ringtones->DeleteRingtone(id);
  } else if (what == "sync") {
    // The flag is fixed for the whole sync, as nothing changes it afterwards; a missing number
    // means 0.
    int cancel = 0;
    in >> cancel;
    out["synced"] = g_ringtones->Sync(boost::shared_ptr<IProgressCallback>(), &cancel);
  } else if (what != "parse" && what != "list") {
    out["error"] = "unknown ringtone command " + what;
  }
  // Listed after the step, so the answer shows its effect. An unknown command gets the list as
  // well as its error.
  out["ringtones"] = Ringtones(*g_ringtones);
}

void VoiceMemo(CIOSDevice& device, std::istringstream& in, Json::Value& out) {
  std::string what;
  in >> what;
  // Nothing survives between voice-memo commands, so additions and deletions must stand on the
  // same line as their sync, as in "voicememo sync 0 add FILE delete ID".
  CIOSVoiceMemo memos(&device);
  out["parsed"] = memos.Parse();
  Json::Value listed(Json::arrayValue);
  for (const auto& item : memos.m_mapVoiceMemo)
    listed.append(Memo(*item.second));
  // A copy taken before any step, so the additions and deletions below do not show in it.
  out["memos"] = listed;
  if (what != "sync")
    return;
  // The number has to come first: if a word stands here, the extraction fails, cancel is 0, no
  // step is read, and the sync runs without changes.
  int cancel = 0;
  in >> cancel;
  out["added"] = Json::Value(Json::arrayValue);
  out["deleted"] = Json::Value(Json::arrayValue);
  std::string step, argument;
  // Steps are read in pairs, and a last step without its argument is dropped. Any word other than
  // "add" is taken as a deletion.
  while (in >> step >> argument) {
    if (step == "add") {
      boost::shared_ptr<TavroVoiceMemo> record;
      // The record is read only after a successful add; a refused file leaves false in its place,
      // so results keep the order of the steps.
      out["added"].append(memos.AddVoiceMemo(argument, record) ? Memo(*record) : Json::Value(false));
    } else {
      out["deleted"].append(memos.DeleteVoiceMemo(argument));
    }
  }
  // Runs once, after all steps, and also when some of them were refused.
  out["synced"] = memos.Sync(boost::shared_ptr<IProgressCallback>(), &cancel);
}

}  // namespace

// Outside the unnamed namespace because the header offers it to other command files. Enum members
// are answered as their numbers, so renumbering an enum changes the answers.
Json::Value CatalogueTrack(const IOSTrackInfo& track) {
  Json::Value out;
  out["SyncID"] = static_cast<Json::Int64>(track.SyncID);
  out["ItemPID"] = static_cast<Json::Int64>(track.ItemPID);
  out["Title"] = track.Title;
  out["Artist"] = track.Artist;
  out["Genre"] = track.Genre;
  out["Album"] = track.Album;
  out["Location"] = track.Location;
  out["SourceFile"] = track.SourceFile;
  out["Size"] = track.Size;
  out["Duration"] = track.Duration;
  out["ModifyTime"] = track.ModifyTime;
  out["AddTime"] = track.AddTime;
  out["MediaKind"] = static_cast<int>(track.MediaKind);
  out["MediaType"] = static_cast<int>(track.MediaType);
  out["Operator"] = static_cast<int>(track.Operator);
  return out;
}

bool RunCatalogueCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  if (command == "ringtone")
    Ringtone(device, in, out);
  else if (command == "voicememo")
    VoiceMemo(device, in, out);
  else
    return false;
  return true;
}
