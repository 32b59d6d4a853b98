// Probe commands for the photo library and the monitor start-up it needs.
#include "PhotoCommands.h"

#include <memory>
#include <vector>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_8X.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ThumbnailManager.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/Kelvoro.h"

namespace {

// Drives the device's photo library and, separately, the monitor object and thumbnail format
// table. RunPhotoCommand takes the photo-library lock, gets the library and handles state commands
// itself; the others go to RunLibraryCommand, and Dump and its helpers turn the library into JSON.
// RunMonitorCommand needs no device and takes no lock here. g_monitor is made by the first
// monitorinit and kept from then on, so later commands use the same object.
std::unique_ptr<CKelvoro> g_monitor;

Json::Value Uuid(const CVariant& value) {
  CVariant copy = value;
  // Just a buffer value is converted, through the copy, since value itself is const. Any other
  // type gives null, so a missing UUID doesn't look like text.
  return value.m_vType == VariantType_Buffer ? Json::Value(CGUIDHelp::ConvertBinGUIDToString(copy)) : Json::Value();
}

// dynamic_cast also matches derived classes, so the 8X test goes first: an object that passed both
// would otherwise be reported as 7X. Whatever fails both tests is called 6X.
const char* Schema(ISqlitePhotoDB* library) {
  if (dynamic_cast<CSqlitePhotoDB_8X*>(library))
    return "8X";
  if (dynamic_cast<CSqlitePhotoDB_7X*>(library))
    return "7X";
  return "6X";
}

Json::Value Item(const IOSPhotoItem& item) {
  Json::Value out;
  out["id"] = item.AssetID;
  out["saved"] = item.SavedAssetType;
  out["albumKind"] = item.AlbumKind;
  out["created"] = item.DateCreated;
  out["modified"] = item.ModificationDate;
  out["duration"] = item.Duration;
  out["thumb"] = item.ThumbnailIndex;
  out["uuid"] = Uuid(item.UUID);
  out["trashed"] = item.TrashedState;
  out["orientation"] = item.Orientation;
  out["path"] = item.Path;
  out["file"] = item.FileName;
  // The explicit 64-bit type keeps a size above 4 GB whole.
  out["size"] = Json::UInt64(item.Size);
  out["width"] = item.Width;
  out["height"] = item.Height;
  out["burst"] = item.IsBurst;
  out["subtype"] = item.KindSubtype;
  out["visibility"] = item.VisibilityState;
  out["camera"] = item.CameraCaptureDevice;
  out["location"] = item.HasLocation;
  out["favorite"] = item.Favorite;
  out["exif"] = item.ExifTimestamp;
  out["operator"] = item.Operator;
  out["name"] = item.ShowName;
  out["tag"] = item.Param;
  out["extra"] = item.Extra;
  out["local"] = item.LocalPath;
  out["localCopy"] = item.LocalCopyPath;
  return out;
}

Json::Value Album(const IOSPhotoAlbumItem& album) {
  Json::Value out;
  out["id"] = album.AlbumID;
  out["kind"] = album.Kind;
  out["name"] = album.ShowName;
  out["uuid"] = Uuid(album.UUID);
  out["operator"] = album.Operator;
  out["members"] = Json::Value(Json::arrayValue);
  // The key of each entry is the asset id; the value beside it isn't reported.
  for (const auto& member : album.AssetIDs)
    out["members"].append(member.first);
  return out;
}

// Reads the library as it stands and doesn't parse first, so "loaded" tells whether the rest can
// be expected to hold data. The caller has to hold the photo-library lock throughout, as the items
// and albums are reached by pointer.
Json::Value Dump(CSqlitePhotoDB_6X& library) {
  Json::Value out;
  out["schema"] = Schema(&library);
  out["loaded"] = library.IsLoaded();
  out["maxAlbumID"] = library.MaxAlbumID;
  out["maxAssetID"] = library.MaxAssetID;
  out["syncDir"] = library.SyncDirNumber;
  out["lastFile"] = library.LastFileNumber;
  out["highestFile"] = library.HighestFileNumber;
  out["lastFileNumber"] = library.GetPhotoLastFileNumber();
  out["thumbnailFormat"] = library.DeviceThumbnailFormat;
  out["libraryUUID"] = library.LibraryUUID;
  out["cameraAlbum"] = library.GetCameraPhotoAlbumID();
  out["items"] = Json::Value(Json::arrayValue);
  for (const auto& entry : library.Items)
    out["items"].append(Item(*entry.second));
  std::list<IOSPhotoAlbumItem*> albums;
  library.GetPhotoAlbums(albums);
  out["albums"] = Json::Value(Json::arrayValue);
  for (IOSPhotoAlbumItem* album : albums)
    out["albums"].append(Album(*album));
  out["synced"] = Json::Value(Json::objectValue);
  // Only the asset id is given for each key, as the full item can be looked up by it in "items".
  for (const auto& entry : library.SyncedItems)
    out["synced"][entry.first] = entry.second->AssetID;
  out["thumbnails"] = Json::Value(Json::arrayValue);
  for (const auto& cache : library.Thumbnails) {
    Json::Value row(Json::arrayValue);
    row.append(cache->CachePath);
    row.append(cache->CacheFormat->formatID);
    out["thumbnails"].append(row);
  }
  return out;
}

// Gives the held repair items by key. The repair commands end with it, so each answer shows what
// is held after the call.
Json::Value RepairItems(ISqlitePhotoDB& library) {
  Json::Value out(Json::objectValue);
  for (const auto& entry : library.RepairItems) {
    Json::Value held;
    held["id"] = entry.second->AssetID;
    held["local"] = entry.second->LocalCopyPath;
    held["path"] = entry.second->Path;
    out[entry.first] = held;
  }
  return out;
}

// An empty argument can't be read from the stream as a word, so "-" stands for it.
std::string Word(std::istringstream& in) {
  std::string word;
  in >> word;
  return word == "-" ? std::string() : word;
}

std::list<std::string> Uuids(std::istringstream& in) {
  std::list<std::string> uuids;
  std::istringstream split(Word(in));
  // Splits at commas: "a,b" gives two entries, "a,,b" gives an empty one in the middle, and "-"
  // gives an empty list because Word has already turned it into an empty text.
  for (std::string uuid; std::getline(split, uuid, ',');)
    uuids.push_back(uuid);
  return uuids;
}

// Prepared repair rows with fixed values and the given UUID and file name; which: asset, attrs or both.
void PrepareRows(CSqlitePhotoDB_6X& library, const std::string& uuid, const std::string& which,
                 const std::string& file) {
  // Each test excludes only the other kind, so "asset" fills the first row, "attrs" the second,
  // and any other word both.
  if (which != "attrs") {
    // The row is made on first use and found again later, so repeating the command with the same
    // UUID overwrites its fields.
    ZGENERICASSETS& row = library.RepairAssets[uuid];
    row.Z_ENT = 27;
    row.Z_OPT = 1;
    row.ZSAVEDASSETTYPE = 256;
    row.ZTHUMBNAILINDEX = 42;
    row.ZWIDTH = 640;
    row.ZHEIGHT = 480;
    row.ZDATECREATED = 5.5e8;
    row.ZMODIFICATIONDATE = 5.5e8;
    row.ZDIRECTORY = "PhotoData/Sync/100SYNCD";
    row.ZFILENAME = file;
    row.ZUNIFORMTYPEIDENTIFIER = "public.jpeg";
    row.ZUUID = uuid;
  }
  if (which != "asset") {
    ZADDITIONALASSETATTRS& row = library.RepairAssetAttrs[uuid];
    row.Z_ENT = 28;
    row.Z_OPT = 1;
    row.ZORIGINALFILESIZE = 1234;
    // The same number as Z_ENT in the asset row above; change the two together.
    row.Z23_ASSET = 27;
    row.ZORIGINALFILENAME = file;
    const unsigned char hash[] = {1, 2, 3};
    row.ZORIGINALHASH.SetBuffer(hash, sizeof(hash));
  }
}

// The edit, plist and repair commands on a library.
bool RunLibraryCommand(CSqlitePhotoDB_6X& library, const std::string& command, std::istringstream& in,
                       Json::Value& out) {
  if (command == "photolist") {
    int album = 0;
    in >> album;
    std::list<IOSPhotoItem*> photos;
    library.GetPhoto(album, photos);
    out["photos"] = Json::Value(Json::arrayValue);
    for (IOSPhotoItem* photo : photos)
      out["photos"].append(Item(*photo));
  } else if (command == "photouuid") {
    // Stays empty when no photo is found, and "id" is then null.
    boost::shared_ptr<IOSPhotoItem> item;
    out["found"] = library.GetPhotoByUUID(Word(in), item);
    out["id"] = item ? Json::Value(item->AssetID) : Json::Value();
  } else if (command == "photoaddalbum") {
    boost::shared_ptr<IOSPhotoAlbumItem> album;
    library.AddPhotoAlbum(Word(in), album);
    out["album"] = album ? Album(*album) : Json::Value();
  } else if (command == "photoadd") {
    const std::string path = Word(in);
    int album = 0;
    in >> album;
    // Stays null unless AddPhoto sets it, so a file that wasn't added gives a null "photo".
    IOSPhotoItem* photo = nullptr;
    library.AddPhoto(path, album, photo);
    out["photo"] = photo ? Item(*photo) : Json::Value();
  } else if (command == "photodelalbum" || command == "photodel" || command == "photorename") {
    int id = 0;
    in >> id;
    // The three commands share the id read above. Only photorename takes a further word, and the
    // conditional evaluates just the chosen branch, so the stream isn't read for the other two.
    out["rc"] = command == "photodelalbum" ? library.DeleteAlbum(id)
                : command == "photodel"    ? library.DeletePhoto(id)
                                           : library.UpdateAlbumName(id, Word(in));
  } else if (command == "photoadded") {
    // Same output as photoaddedlist, but through the call that gives raw pointers; that one gets
    // shared pointers. The ids from both can be compared.
    std::list<IOSPhotoItem*> photos;
    library.GetAddPhoto(photos);
    out["ids"] = Json::Value(Json::arrayValue);
    for (IOSPhotoItem* photo : photos)
      out["ids"].append(photo->AssetID);
  } else if (command == "photoaddedlist") {
    std::list<boost::shared_ptr<IOSPhotoItem>> photos;
    library.GetAddPhotoList(photos);
    out["ids"] = Json::Value(Json::arrayValue);
    for (const auto& photo : photos)
      out["ids"].append(photo->AssetID);
  } else if (command == "photoclear") {
    library.ClearAddPhoto();
    out["photoclear"] = true;
  } else if (command == "photothumb") {
    int asset = 0, edge = 0;
    in >> asset >> edge;
    // The path comes from the stream after both numbers, so the command's order is asset, edge,
    // path.
    out["photothumb"] = library.CreatePhotoThumbnail(asset, edge, Word(in));
  } else if (command == "photoplist") {
    out["photoplist"] = library.SavePlist(Word(in));
  } else if (command == "photorepaircopy") {
    out["photorepaircopy"] = library.GetDataBaseNew();
    // Listed whatever GetDataBaseNew returned, so a failure also shows what is held.
    out["repair"] = RepairItems(library);
  } else if (command == "photorepairitems") {
    out["repair"] = RepairItems(library);
  } else if (command == "photorow") {
    // Read in separate statements because the order in which call arguments are evaluated isn't
    // fixed; two reads inside one call could swap the words.
    const std::string uuid = Word(in);
    const std::string which = Word(in);
    PrepareRows(library, uuid, which, Word(in));
    out["photorow"] = true;
  } else if (command == "photorepair") {
    library.RepairPhotoData(Uuids(in));
    out["repair"] = RepairItems(library);
  } else if (command == "photocopyback") {
    library.CopyNewPhotoDataAndSqliteToIos(Uuids(in));
    out["repair"] = RepairItems(library);
  } else if (command == "photopid") {
    // A seed left in the answer means the lookup didn't write that path.
    std::string local = "unchanged", device = "unchanged";
    library.GetPhotoItemByPID(local, device, Word(in));
    out["local"] = local;
    out["device"] = device;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool RunMonitorCommand(const std::string& command, std::istringstream& in, Json::Value& out) {
  if (command == "monitorinit") {
    std::string workdir;
    in >> workdir;
    // A second monitorinit runs Init again on the same object instead of making another.
    if (!g_monitor)
      g_monitor.reset(new CKelvoro);
    out["monitorinit"] = g_monitor->Init(0, workdir, boost::shared_ptr<ITavroDeviceEvent>());
  } else if (command == "monitoruninit") {
    // Without an earlier monitorinit there is nothing to stop, and the answer is still true. The
    // object itself is kept, so monitorinit can be used again.
    if (g_monitor)
      g_monitor->UnInit();
    out["monitoruninit"] = true;
  } else if (command == "formats") {
    const CThumbnailManager::FormatMap table = CThumbnailManager::get_instance()->GetFormatTable();
    out["count"] = static_cast<int>(table.size());
    out["rows"] = Json::Value(Json::objectValue);
    for (const auto& entry : table) {
      const FormatInfo& f = *entry.second;
      Json::Value row(Json::arrayValue);
      // The columns have no names in the output, so readers depend on this order; 'f.formatID'
      // comes first and 'f.appleHeight' last.
      for (int value : {f.formatID, f.width, f.height, f.verticalPadding, f.horizontalPadding, f.thmbBlockSize,
                        f.appleWidth, f.appleHeight})
        row.append(value);
      // JSON object names are text, hence the conversion of the numeric key.
      out["rows"][std::to_string(entry.first)] = row;
    }
  } else if (command == "cloude") {
    std::string ids, version, type;
    in >> ids >> version >> type;
    std::vector<int> list;
    std::istringstream split(ids);
    // The ids come as one word without spaces: "1,2,3" gives three numbers. std::stoi throws on an
    // entry that doesn't start with a number, an empty one included.
    for (std::string id; std::getline(split, id, ',');)
      list.push_back(std::stoi(id));
    CThumbnailManager::get_instance()->Cloude(list, version, type);
    out["cloude"] = true;
  } else {
    return false;
  }
  return true;
}

bool RunPhotoCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  // rfind with position 0 can match only at the start, so this is a prefix test: "photodump"
  // passes, "myphoto" doesn't.
  if (command.rfind("photo", 0) != 0)
    return false;
  // Held until the function returns, because the library is a raw pointer and the helpers below
  // work on it directly.
  boost::mutex::scoped_lock lock(device.PhotoLibraryLock());
  ISqlitePhotoDB* library = device.GetPhotoLibrary();
  auto* loaded = dynamic_cast<CSqlitePhotoDB_6X*>(library);
  // Covers both no library and one of a class the helpers can't use. The command's own name gets a
  // null, and true marks it as handled.
  if (loaded == nullptr) {
    out[command] = Json::Value();
    return true;
  }
  // This and the next three commands concern the library as a whole. They are matched before
  // RunLibraryCommand, which doesn't know them.
  if (command == "photo") {
    out["photo"] = Schema(library);
    out["loaded"] = loaded->IsLoaded();
  } else if (command == "photoparse") {
    out["photoparse"] = library->Parse();
  } else if (command == "photoreset") {
    out["photoreset"] = library->Reset();
  } else if (command == "photodump") {
    // Replaces out completely, unlike the branches that add keys to it.
    out = Dump(*loaded);
  } else if (!RunLibraryCommand(*loaded, command, in, out)) {
    // The photo prefix already claimed the command, so an unknown name ends as an error entry with
    // true.
    out["error"] = "unknown command";
  }
  return true;
}
