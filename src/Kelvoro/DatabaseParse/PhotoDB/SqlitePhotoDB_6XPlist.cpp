// The photo-sync property list: the synced part of the library as it shall be after the sync, written as XML.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"

#include <unistd.h>

#include <fstream>
#include <limits>
#include <vector>

#include <boost/shared_array.hpp>

#include "Kelvoro/CoreFoundation.h"
#include "TimeCovert.h"

namespace {

constexpr int kLibrarySubclass = 5;
constexpr int kComputerAlbumSubclass = 1;
const char kLibraryName[] = "Photo Library";
// Longer than this counts as a video.
constexpr double kVideoDuration = 0.1;

// Only a non-empty buffer is written. A variant that was never filled is refused before the file
// is opened, and SavePlist relies on that when no list could be built.
bool InterWrite(const std::string& path, const CVariant& bytes) {
  const auto* data = bytes.GetP<boost::shared_array<unsigned char>>();
  if (bytes.m_vType != VariantType_Buffer || data == nullptr || bytes.m_nBufLen <= 0)
    return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data->get()), bytes.m_nBufLen);
  // Closing flushes the remaining bytes, so the state has to be read after it, or a failure at
  // that point would go unnoticed.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

// Everything is gathered in local lists first. If one UUID cannot be turned into text, the method
// returns false with the caller's entries and AddedItems still unchanged.
bool CSqlitePhotoDB_6X::Create_Operations(CVariant& entries) {
  std::vector<CVariant> updates;
  std::list<boost::shared_ptr<IOSPhotoItem>> added;
  for (const auto& entry : Items) {
    const IOSPhotoItem& item = *entry.second;
    if (item.SavedAssetType == kSyncedAssetType && item.Operator != Tavro_OperationType_Delete) {
      std::string uuid;
      if (!PhotoUuidText(item.UUID, uuid))
        return false;
      CVariant asset;
      asset.Add("caption", CVariant(""));
      // Decided by duration, not by file name: the 1.0 that AddPhoto gives an imported video is
      // above 0.1 and yields 1.
      asset.Add("isVideo", CVariant(item.Duration > kVideoDuration ? 1 : 0));
      asset.Add("itemType", CVariant("Asset"));
      asset.Add("modificationDate",
                CVariant(PhotoWholeSeconds(CTimeCovert::ConvertToPhotoTimeSpan(item.ModificationDate))));
      asset.Add("uuid", CVariant(uuid));
      asset.Add("latitude", CVariant(std::numeric_limits<double>::infinity()));
      asset.Add("longitude", CVariant(std::numeric_limits<double>::infinity()));
      updates.push_back(asset);
    }
    if (item.Operator == Tavro_OperationType_Add)
      added.push_back(entry.second);
  }
  for (const auto& entry : Albums) {
    const IOSPhotoAlbumItem& album = *entry.second;
    // Albums of other kinds are read from the database but never written to this list.
    if (album.Operator == Tavro_OperationType_Delete ||
        (album.Kind != kLibraryAlbumKind && album.Kind != kComputerAlbumKind))
      continue;
    std::vector<CVariant> members;
    // Members that are unknown or pending deletion are dropped, so no album names a photo whose
    // removal is under way. An album left without members is still listed.
    for (const auto& member : album.AssetIDs) {
      auto item = Items.find(member.first);
      if (item == Items.end() || item->second->Operator == Tavro_OperationType_Delete)
        continue;
      std::string uuid;
      if (!PhotoUuidText(item->second->UUID, uuid))
        return false;
      members.push_back(CVariant(uuid));
    }
    std::string uuid;
    if (!PhotoUuidText(album.UUID, uuid))
      return false;
    const bool library = album.Kind == kLibraryAlbumKind;
    CVariant listed;
    listed.Add("assetUUIDs", CVariant(members));
    listed.Add("itemType", CVariant("Album"));
    listed.Add("albumName", CVariant(library ? std::string(kLibraryName) : album.ShowName));
    listed.Add("subclass", CVariant(library ? kLibrarySubclass : kComputerAlbumSubclass));
    listed.Add("uuid", CVariant(uuid));
    updates.push_back(listed);
  }
  // Assets were put in before albums, and this keeps that order in the output.
  for (const CVariant& update : updates)
    entries.Add(update);
  // Done last, so photos are handed to GetAddPhotoList only if the whole list was built.
  // ClearAddPhoto empties it again.
  AddedItems.insert(AddedItems.end(), added.begin(), added.end());
  return true;
}

// When the database is not loaded or the operations cannot be built, the XML stays empty,
// InterWrite refuses it, and the call ends in the same failure path as a write error.
bool CSqlitePhotoDB_6X::SavePlist(const std::string& path) {
  CVariant root;
  root.Add("libraryKind", CVariant("Folder"));
  root.Add("libraryUUID", CVariant(LibraryUUID));
  CVariant updates;
  CVariant xml;
  if (m_bLoaded && Create_Operations(updates)) {
    root.Add("updates", updates);
    CCoreFoundation::CreatePlistBinaryData(root, xml, true);
  }
  if (InterWrite(path, xml))
    return true;
  // Removes a partly written file as well as one left from an earlier sync, so after a failure no
  // outdated list remains at the path.
  unlink(path.c_str());
  return false;
}
