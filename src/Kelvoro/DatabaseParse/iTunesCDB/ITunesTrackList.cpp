// Track records: the header fields of each track at their offsets, its data objects, and deletion marks.
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesTrackList.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstring>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ByteFields.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseLimits.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"
#include "TimeCovert.h"
#include "filesystem/scoped_tmp.h"

using zu::itdb::GetField;
using zu::itdb::PutField;

namespace {

// The record field a track's text object of the type fills; null for the types only carried.
std::string* InterTextField(IOSTrackInfo& track, int type) {
  switch (type) {
    case Tavro_MhodType_Title:
      return &track.Title;
    case Tavro_MhodType_Location:
      return &track.Location;
    case Tavro_MhodType_Album:
      return &track.Album;
    case Tavro_MhodType_Artist:
      return &track.Artist;
    case Tavro_MhodType_Genre:
      return &track.Genre;
    case Tavro_MhodType_Comment:
      return &track.Comment;
    case Tavro_MhodType_Composer:
      return &track.Composer;
    case Tavro_MhodType_Description:
      return &track.Description;
    case Tavro_MhodType_AlbumArtist:
      return &track.AlbumArtist;
    default:
      // Read skips these objects, but they stay among the children and Write puts them out again.
      return nullptr;
  }
}

// The header fields from offset 16 to 258, one direction each; the layout lives in this one table.
template <typename Block, typename Track>
void InterFields(Block& io, Track& t, unsigned char* r126, unsigned char* r178, unsigned char* r212) {
  // The type of each record member decides how many bytes are moved, so changing a member's type
  // in IOSTrackInfo changes the file layout.
  io.Int(16, t.TrackID);
  io.Int(20, t.Visible);
  io.Int(24, t.FileType);
  // Offsets 28 to 31 are one apart, so these four members must be one byte wide.
  io.Int(28, t.Type1);
  io.Int(29, t.Type2);
  io.Int(30, t.Compilation);
  io.Int(31, t.Rating);
  io.Int(32, t.ModifyTime);
  io.Int(36, t.Size);
  io.Int(40, t.Duration);
  io.Int(44, t.TrackNumber);
  io.Int(48, t.TrackCount);
  io.Int(52, t.Year);
  io.Int(56, t.BitRate);
  io.Int(60, t.SampleRate);
  io.Int(64, t.Volume);
  io.Int(68, t.StartTime);
  io.Int(72, t.StopTime);
  io.Int(76, t.SoundCheck);
  io.Int(80, t.PlayCount);
  io.Int(84, t.PlayCount2);
  io.Int(88, t.LastPlayTime);
  io.Int(92, t.DiscNumber);
  io.Int(96, t.DiscCount);
  io.Int(100, t.DRMUserID);
  io.Int(104, t.AddTime);
  io.Int(108, t.BookmarkTime);
  // Eight bytes, up to the next field at 120.
  io.Int(112, t.SyncID);
  io.Int(120, t.Ticked);
  io.Int(121, t.AppRating);
  io.Int(122, t.BPM);
  io.Int(124, t.ArtworkCount);
  // The raw stretches carry bytes that have no field, and they fill the gaps exactly: 126 + 38 =
  // 164, 178 + 30 = 208 and 212 + 44 = 256.
  io.Raw(126, r126, 38);
  io.Int(164, t.HasArtwork);
  io.Int(165, t.Flag165);
  io.Int(166, t.Flag166);
  io.Int(167, t.Flag167);
  io.Int(168, t.ItemPID);
  io.Int(176, t.LyricsFlag);
  io.Int(177, t.MovieFlag);
  io.Raw(178, r178, 30);
  io.Enum(208, t.MediaKind);
  io.Raw(212, r212, 44);
  // Two bytes from here end at 258, which is kRequiredHeadSize. A field beyond that would overrun
  // the block.
  io.Int(256, t.Flag256);
}

// Has the same member names as InterToBlock, so InterFields compiles against either and reading
// cannot drift from writing. It borrows the block, which must hold the whole fixed header.
struct InterFromBlock {
  const unsigned char* block;
  template <typename T>
  void Int(int at, T& field) {
    field = GetField<T>(block, at);
  }
  template <typename E>
  void Enum(int at, E& field) {
    // Goes through an int, so an enum takes four bytes in the file whatever its own size. A value
    // without an enumerator is not rejected.
    field = static_cast<E>(GetField<int>(block, at));
  }
  void Raw(int at, unsigned char* raw, size_t n) { std::memcpy(raw, block + at, n); }
};

struct InterToBlock {
  unsigned char* block;
  template <typename T>
  void Int(int at, const T& field) {
    PutField<T>(block, at, field);
  }
  template <typename E>
  void Enum(int at, const E& field) {
    PutField<int>(block, at, static_cast<int>(field));
  }
  void Raw(int at, const unsigned char* raw, size_t n) { std::memcpy(block + at, raw, n); }
};

}  // namespace

CITunesTrackItem::CITunesTrackItem(CIOSDevice* device) : CBaseDatabaseElement(device) {
  m_strIdentify = "mhit";
  m_iHeadSize = kNewHeadSize;
  m_iRequiredHeaderSize = kRequiredHeadSize;
  // A track that was not read still writes these stretches, so they need defined bytes.
  std::memset(m_byHead126, 0, sizeof(m_byHead126));
  std::memset(m_byHead178, 0, sizeof(m_byHead178));
  std::memset(m_byHead212, 0, sizeof(m_byHead212));
  boost::shared_ptr<IOSTrackInfo> track = boost::make_shared<IOSTrackInfo>();
  track->Visible = 1;
  track->Type2 = 1;
  track->Flag256 = 1;
  track->SyncID = CGUIDHelp::CreatePID();
  track->ItemPID = CGUIDHelp::CreatePID();
  track->ModifyTime = zu::itdb::StoredTime(CTimeCovert::CurrentTimeToiTunesTimeSpan_1904(zu::itdb::TimeOffset(device)));
  // Copied, not taken from the clock again, so a new track's two times are equal.
  track->AddTime = track->ModifyTime;
  m_pItem = track;
}

CITunesTrackItem::~CITunesTrackItem() {
  // Read does not set ArtworkFile; the import does, with a temporary picture that belongs to this
  // item.
  if (!Track()->ArtworkFile.empty())
    zu::filesystem::remove_tmp_file(Track()->ArtworkFile);
}

bool CITunesTrackItem::Read(CBinaryReader& reader) {
  unsigned char block[kRequiredHeadSize];
  if (!ReadHead(reader, "mhit") || !ReadFixedHeader(reader, block))
    return false;
  const int total = GetField<int>(block, 8);
  const int objects = GetField<int>(block, 12);
  if (!CheckTotalSize(total))
    return false;
  IOSTrackInfo& track = *Track();
  InterFromBlock from{block};
  InterFields(from, track, m_byHead126, m_byHead178, m_byHead212);
  // A track without an adding time gets its modification time, and Write then stores that.
  if (track.AddTime == 0)
    track.AddTime = track.ModifyTime;
  // Derived from the media kind, so it has to follow InterFields.
  track.MediaType = CApplication::MediaKindToMediaType(track.MediaKind);
  if (!ReadToHeaderEnd(reader))
    return false;
  track.ArtworkID = 0;
  // The id takes bytes 352 to 355, so a header of 355 bytes is too short and the id stays 0. In
  // the tail it is at index 352 - 258 = 94, which is why the tail must have been read by now.
  if (m_iHeadSize >= kArtworkIdHeadSize) {
    track.ArtworkID = GetField<unsigned int>(m_pUnusedHead.get(), kArtworkIdAt - kRequiredHeadSize);
    int& highest = zu::itdb::Counters(m_pDevice).m_iMaxArtworkID;
    // Raises the counter the import draws from: with 12 so far, an id of 20 makes the next new
    // artwork 21.
    if (static_cast<int>(track.ArtworkID) > highest)
      highest = static_cast<int>(track.ArtworkID);
    // A positive artwork id outweighs the header's own flag, and the corrected flag is what Write
    // puts out.
    if (track.ArtworkID > 0 && track.HasArtwork != 1)
      track.HasArtwork = 1;
  }
  if (!ReadDataObjects(reader, objects))
    return false;
  for (const Ptr& object : m_vecChildren) {
    auto* text = dynamic_cast<CMHODString*>(object.get());
    // An object that is not text gives null and is passed over. Of several objects of one type,
    // the last fills the field.
    if (std::string* field = text ? InterTextField(track, text->m_iMhodType) : nullptr)
      *field = text->GetCutText();
  }
  return true;
}

void CITunesTrackItem::Write(CBinaryWriter& writer) {
  unsigned char block[kRequiredHeadSize];
  // Size and object count are not in InterFields, so they are put here by hand.
  PutField<int>(block, 8, GetSectionSize());
  PutField<int>(block, 12, static_cast<int>(m_vecChildren.size()));
  InterToBlock to{block};
  InterFields(to, static_cast<const IOSTrackInfo&>(*Track()), m_byHead126, m_byHead178, m_byHead212);
  WriteFixedHeader(writer, block);
  if (m_iHeadSize >= kArtworkIdHeadSize) {
    // A new track has no tail yet, but its 584-byte header has room for the id, so the tail must
    // be created before the id is put into it. The id in turn must be in place before the tail is
    // written.
    if (!m_pUnusedHead)
      InitUnusedData();
    PutField<unsigned int>(m_pUnusedHead.get(), kArtworkIdAt - kRequiredHeadSize, Track()->ArtworkID);
  }
  WriteUnusedHead(writer);
  // Texts go out from these objects, not from the record. Changing Title in the record alone does
  // not change the file.
  for (const Ptr& object : m_vecChildren)
    object->Write(writer);
}

CITunesTrackList::CITunesTrackList(CIOSDevice* device) : CBaseDatabaseElement(device) {
  m_strIdentify = "mhlt";
  m_iHeadSize = zu::itdb::kListHeadSize;
  m_iRequiredHeaderSize = zu::itdb::kListHeadSize;
}

bool CITunesTrackList::Read(CBinaryReader& reader) {
  if (!ReadList(reader, "mhlt", CITunesTrackItem::kRequiredHeadSize,
                [this] { return boost::make_shared<CITunesTrackItem>(m_pDevice); }))
    return false;
  // Reached only when the whole list was read. Ids 5, 12 and 9 raise the counter to at least 12,
  // so the next import gets a higher one.
  int& highest = zu::itdb::Counters(m_pDevice).m_iMaxTrackID;
  for (const Ptr& element : m_vecChildren)
    highest = std::max(highest, static_cast<CITunesTrackItem&>(*element).Track()->TrackID);
  return true;
}

void CITunesTrackList::Write(CBinaryWriter& writer) { WriteList(writer); }

// Playlists are not touched. Their entries for the track are marked separately, with
// DeleteTrackEntries on each playlist.
bool CITunesTrackList::DeleteTrack(int trackId) {
  for (const Ptr& element : m_vecChildren) {
    IOSTrackInfo* track = static_cast<CITunesTrackItem&>(*element).Track();
    if (track->TrackID == trackId) {
      track->Operator = Tavro_OperationType_Delete;
      return true;
    }
  }
  return false;
}

int CITunesTrackList::DeleteTrackBySyncID(long long syncId) {
  for (const Ptr& element : m_vecChildren) {
    IOSTrackInfo* track = static_cast<CITunesTrackItem&>(*element).Track();
    if (track->SyncID == syncId) {
      track->Operator = Tavro_OperationType_Delete;
      // Playlist entries know a track by this id, so the caller can use it to mark them as well.
      return track->TrackID;
    }
  }
  return -1;
}
