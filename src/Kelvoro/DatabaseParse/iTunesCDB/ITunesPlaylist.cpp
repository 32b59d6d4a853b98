// Playlist records: playlists with their data objects and entries, positions, and change marks.
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesPlaylist.h"

#include <boost/make_shared.hpp>
#include <cstring>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ByteFields.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseLimits.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"
#include "TimeCovert.h"

using zu::itdb::GetField;
using zu::itdb::PutField;

// Reads playlist lists, playlists and entries from their byte form into records, edits the
// records, and writes them back. Each Read takes the fixed header first, then the header tail,
// then the data objects and, for a playlist, its entries; Write follows the same order. Deleting
// sets a mark in Operator, and sizes, counts and output have to leave the same marked entries out.
// The device's counters are shared state: reading the master playlist raises the position counter
// that InsertTrackToPlayList draws from, so a database should be read before tracks are inserted.
CITunesPlaylistItem::CITunesPlaylistItem(CIOSDevice* device) : CBaseDatabaseElement(device) {
  m_strIdentify = "mhip";
  m_iHeadSize = kNewHeadSize;
  m_iRequiredHeaderSize = kRequiredHeadSize;
  m_pItem = boost::make_shared<IOSPlaylistItem>();
}

// Offsets count from the start of the record. The last fixed field sits at 32 and takes four
// bytes, so it ends at 36, which is kRequiredHeadSize.
bool CITunesPlaylistItem::Read(CBinaryReader& reader) {
  unsigned char block[kRequiredHeadSize];
  if (!ReadHead(reader, "mhip") || !ReadFixedHeader(reader, block))
    return false;
  const int objects = GetField<int>(block, 12);
  if (!CheckTotalSize(GetField<int>(block, 8)))
    return false;
  IOSPlaylistItem& entry = *Entry();
  entry.GroupFlag = GetField<int>(block, 16);
  entry.GroupID = GetField<int>(block, 20);
  entry.TrackID = GetField<int>(block, 24);
  entry.EntryTime = GetField<unsigned int>(block, 28);
  entry.GroupRef = GetField<int>(block, 32);
  // The header tail has to be consumed first, because the data objects begin where the header
  // ends. The && stops before the objects when the tail cannot be read.
  return ReadToHeaderEnd(reader) && ReadDataObjects(reader, objects);
}

void CITunesPlaylistItem::Write(CBinaryWriter& writer) {
  // The block has no initial value, so the puts below must cover each byte from 8 to 35. A field
  // added to the fixed header needs a put here and a get in Read.
  unsigned char block[kRequiredHeadSize];
  const IOSPlaylistItem& entry = *Entry();
  PutField<int>(block, 8, GetSectionSize());
  PutField<int>(block, 12, static_cast<int>(m_vecChildren.size()));
  PutField<int>(block, 16, entry.GroupFlag);
  PutField<int>(block, 20, entry.GroupID);
  PutField<int>(block, 24, entry.TrackID);
  PutField<unsigned int>(block, 28, static_cast<unsigned int>(entry.EntryTime));
  PutField<int>(block, 32, entry.GroupRef);
  WriteFixedHeader(writer, block);
  WriteUnusedHead(writer);
  for (const Ptr& object : m_vecChildren)
    object->Write(writer);
}

bool CITunesPlaylistItem::GetOrder(int& order) const {
  // Looks at the first data object and no further. The cast gives null for an object of another
  // kind, and then order keeps the caller's value.
  auto* position = m_vecChildren.empty() ? nullptr : dynamic_cast<CMHODOrder*>(m_vecChildren.front().get());
  if (position)
    order = position->m_iOrder;
  return position != nullptr;
}

// Playlists about to be read are built here too; Read then replaces the id and the creation time
// set below.
CITunesPlaylist::CITunesPlaylist(CIOSDevice* device) : CBaseDatabaseElement(device), m_iHeaderWord36(0) {
  m_strIdentify = "mhyp";
  m_iHeadSize = kNewHeadSize;
  m_iRequiredHeaderSize = kRequiredHeadSize;
  std::memset(m_byHead21, 0, sizeof(m_byHead21));
  boost::shared_ptr<IOSPlaylistInfo> playlist(new IOSPlaylistInfo);
  playlist->StringMhodCount = 1;
  playlist->PlaylistPID = CGUIDHelp::CreatePID();
  playlist->CreateTime =
      zu::itdb::StoredTime(CTimeCovert::CurrentTimeToiTunesTimeSpan_1970(zu::itdb::TimeOffset(device)));
  m_pItem = playlist;
}

// Nothing is rolled back on failure. When a data object or entry cannot be read, the record and
// the device counters keep what was set before that point.
bool CITunesPlaylist::Read(CBinaryReader& reader) {
  unsigned char block[kRequiredHeadSize];
  if (!ReadHead(reader, "mhyp") || !ReadFixedHeader(reader, block))
    return false;
  const int objects = GetField<int>(block, 12);
  const int entries = GetField<int>(block, 16);
  if (!CheckTotalSize(GetField<int>(block, 8)))
    return false;
  IOSPlaylistInfo& playlist = *Playlist();
  playlist.IsMaster = block[20];
  // Bytes 21 to 23 lie between the master flag and the creation time at 24. They are kept as they
  // came so that Write can put them back unchanged.
  std::memcpy(m_byHead21, block + 21, sizeof(m_byHead21));
  playlist.CreateTime = GetField<unsigned int>(block, 24);
  playlist.PlaylistPID = GetField<long long>(block, 28);
  m_iHeaderWord36 = GetField<int>(block, 36);
  playlist.StringMhodCount = GetField<short>(block, 40);
  playlist.PodcastFlag = GetField<short>(block, 42);
  playlist.SortOrder = GetField<int>(block, 44);
  if (!ReadToHeaderEnd(reader))
    return false;
  // The tail starts at offset 48, so the flag is at index 76 - 48 = 28 of it. A header of 76 bytes
  // or less does not reach the flag and counts as not hidden. This has to follow ReadToHeaderEnd,
  // which fetches the tail. Write does not take Hidden from the record, so changing the field
  // alone does not change the output.
  playlist.Hidden = m_iHeadSize > kHiddenAt ? m_pUnusedHead[kHiddenAt - kRequiredHeadSize] : 0;
  iTunesCDBInfo& counters = zu::itdb::Counters(m_pDevice);
  if (playlist.IsMaster) {
    counters.m_llMainPlaylistPID = playlist.PlaylistPID;
    playlist.CanDelete = 0;
  }
  if (!ReadDataObjects(reader, objects))
    return false;
  // When there are several title objects, the last one gives the name.
  for (const Ptr& object : m_vecChildren) {
    auto* text = dynamic_cast<CMHODString*>(object.get());
    if (text && text->m_iMhodType == Tavro_MhodType_Title)
      playlist.ShowName = text->GetCutText();
  }
  // The announced count is checked before the loop trusts it, with 36 bytes as the least an entry
  // can take.
  if (!CountFits(reader, entries, CITunesPlaylistItem::kRequiredHeadSize))
    return false;
  for (int i = 0; i < entries; ++i) {
    boost::shared_ptr<CITunesPlaylistItem> entry = boost::make_shared<CITunesPlaylistItem>(m_pDevice);
    if (!ReadChild(reader, entry, m_vecPlaylistItems))
      return false;
    int order = 0;
    // Keeps the highest position seen in the master playlist. From 0, entries at 3, 7 and 5 leave
    // the counter at 7, and the next inserted track gets 8.
    if (playlist.IsMaster == 1 && entry->GetOrder(order) && order > counters.m_iMaxPlaylistOrder)
      counters.m_iMaxPlaylistOrder = order;
  }
  return true;
}

void CITunesPlaylist::Write(CBinaryWriter& writer) {
  unsigned char block[kRequiredHeadSize];
  const IOSPlaylistInfo& playlist = *Playlist();
  PutField<int>(block, 8, GetSectionSize());
  PutField<int>(block, 12, static_cast<int>(m_vecChildren.size()));
  // This count must match the entries the loop at the end lets through: with five entries, two of
  // them marked deleted, it is 3.
  PutField<int>(block, 16, LiveCount(m_vecPlaylistItems));
  block[20] = static_cast<unsigned char>(playlist.IsMaster);
  std::memcpy(block + 21, m_byHead21, sizeof(m_byHead21));
  PutField<unsigned int>(block, 24, playlist.CreateTime);
  PutField<long long>(block, 28, playlist.PlaylistPID);
  PutField<int>(block, 36, m_iHeaderWord36);
  PutField<short>(block, 40, playlist.StringMhodCount);
  PutField<short>(block, 42, playlist.PodcastFlag);
  PutField<int>(block, 44, playlist.SortOrder);
  WriteFixedHeader(writer, block);
  WriteUnusedHead(writer);
  for (const Ptr& object : m_vecChildren)
    object->Write(writer);
  for (const Ptr& entry : m_vecPlaylistItems) {
    if (!entry->IsDeleted())
      entry->Write(writer);
  }
}

// Entries live in their own vector, apart from m_vecChildren, so they are added here. The sum goes
// into the header at offset 8 and must equal what Write puts out: a 140-byte header, a 60-byte
// title and two live entries of 100 bytes give 400.
int CITunesPlaylist::GetSectionSize() {
  int size = m_iHeadSize;
  for (const Ptr& object : m_vecChildren)
    size += object->GetSectionSize();
  return size + SectionSizeOf(m_vecPlaylistItems);
}

void CITunesPlaylist::InterMarkModified() {
  // Marks only move forward: an addition stays one and a deleted playlist stays deleted.
  if (m_pItem->Operator == Tavro_OperationType_None)
    m_pItem->Operator = Tavro_OperationType_Modify;
}

// Does not look for an object of the same type, so a second call with one type leaves two objects.
void CITunesPlaylist::AddPlaylistAttr(Tavro_MhodType type, const std::string& value) {
  boost::shared_ptr<CMHODString> object = CMHODHelp::CreateMHODString(m_pDevice, type, value);
  m_vecChildren.push_back(object);
  if (type == Tavro_MhodType_Title)
    m_pItem->ShowName = object->GetText();
  InterMarkModified();
}

void CITunesPlaylist::DeletePlaylistAttr(Tavro_MhodType type) {
  for (auto it = m_vecChildren.begin(); it != m_vecChildren.end(); ++it) {
    auto* object = dynamic_cast<CMHODBaseDatabase*>(it->get());
    if (object && object->m_iMhodType == type) {
      // The erase invalidates the iterator, so the method must leave right after it. ShowName
      // keeps its text even when the title object goes.
      m_vecChildren.erase(it);
      InterMarkModified();
      return;
    }
  }
}

bool CITunesPlaylist::UpdatePlaylistName(const std::string& name) {
  // The old title must go before the new one is added. The other way round, a playlist without a
  // title would lose the one just appended.
  DeletePlaylistAttr(Tavro_MhodType_Title);
  AddPlaylistAttr(Tavro_MhodType_Title, name);
  return true;
}

// There is no check for an earlier entry, so inserting a track twice gives two entries with
// different positions.
void CITunesPlaylist::InsertTrackToPlayList(int trackId) {
  boost::shared_ptr<CITunesPlaylistItem> entry = boost::make_shared<CITunesPlaylistItem>(m_pDevice);
  entry->Entry()->TrackID = trackId;
  entry->Entry()->Operator = Tavro_OperationType_Add;
  boost::shared_ptr<CMHODOrder> position = boost::make_shared<CMHODOrder>(m_pDevice);
  position->m_iOrder = ++zu::itdb::Counters(m_pDevice).m_iMaxPlaylistOrder;
  // The position must be the first data object, because GetOrder reads no other.
  entry->m_vecChildren.push_back(position);
  m_vecPlaylistItems.push_back(entry);
  InterMarkModified();
}

bool CITunesPlaylist::DeleteTrackFromPlaylist(int trackId) {
  // Stops at the first match. For a track listed more than once, DeleteTrackEntries marks the rest
  // as well.
  for (const Ptr& element : m_vecPlaylistItems) {
    IOSPlaylistItem* entry = static_cast<CITunesPlaylistItem&>(*element).Entry();
    if (entry->TrackID == trackId) {
      entry->Operator = Tavro_OperationType_Delete;
      InterMarkModified();
      return true;
    }
  }
  return false;
}

int CITunesPlaylist::DeleteTrackEntries(int trackId) {
  int marked = 0;
  for (const Ptr& element : m_vecPlaylistItems) {
    IOSPlaylistItem* entry = static_cast<CITunesPlaylistItem&>(*element).Entry();
    if (entry->TrackID == trackId) {
      entry->Operator = Tavro_OperationType_Delete;
      // Entries that already carried the mark are counted too, so the result can exceed the number
      // newly marked.
      ++marked;
    }
  }
  if (marked)
    InterMarkModified();
  return marked;
}

CITunesPlaylistList::CITunesPlaylistList(CIOSDevice* device) : CBaseDatabaseElement(device) {
  m_strIdentify = "mhlp";
  m_iHeadSize = zu::itdb::kListHeadSize;
  m_iRequiredHeaderSize = zu::itdb::kListHeadSize;
}

bool CITunesPlaylistList::Read(CBinaryReader& reader) {
  return ReadList(reader, "mhlp", CITunesPlaylist::kRequiredHeadSize,
                  [this] { return boost::make_shared<CITunesPlaylist>(m_pDevice); });
}

void CITunesPlaylistList::Write(CBinaryWriter& writer) { WriteList(writer); }

void CITunesPlaylistList::AddPlaylist(const std::string& name, IOSPlaylistInfo** playlist) {
  boost::shared_ptr<CITunesPlaylist> added(new CITunesPlaylist(m_pDevice));
  added->AddPlaylistAttr(Tavro_MhodType_Title, name);
  // Set after the title is added, because AddPlaylistAttr turns an unmarked playlist into a
  // modified one. Later edits leave the added mark alone.
  added->Playlist()->Operator = Tavro_OperationType_Add;
  // The record stays owned by the playlist, so the caller's pointer is good while the playlist
  // exists.
  if (playlist)
    *playlist = added->Playlist();
  m_vecChildren.push_back(added);
}

bool CITunesPlaylistList::DeletePlaylist(long long playlistPid) {
  for (const Ptr& element : m_vecChildren) {
    IOSPlaylistInfo* playlist = static_cast<CITunesPlaylist&>(*element).Playlist();
    if (playlist->PlaylistPID == playlistPid) {
      // The entries keep their own marks; the playlist is left out as a whole when the list is
      // written.
      playlist->Operator = Tavro_OperationType_Delete;
      return true;
    }
  }
  return false;
}
