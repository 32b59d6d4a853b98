// Data sets: the header and the body element chosen by the set's type.
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"

#include <boost/make_shared.hpp>

#include "Kelvoro/DatabaseParse/iTunesCDB/ArtworkDefault.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesAlbumArtist.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesPlaylist.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesTrackList.h"

// Reads and writes data sets, the typed layer between the root record and the lists. Read takes
// the type from the header, has CreateBody pick the list class and reads that body as a child;
// ReadSets repeats this for consecutive sets on one reader.
CITunesMHSD::CITunesMHSD(CIOSDevice* device) : CBaseDatabaseElement(device), m_iType(0) {
  m_strIdentify = "mhsd";
  m_iRequiredHeaderSize = kRequiredHeadSize;
}

// A null result tells Read to keep the body raw.
CBaseDatabaseElement::Ptr CITunesMHSD::CreateBody(CIOSDevice* device, int type) {
  switch (type) {
    case 1:
      return Ptr(new CITunesTrackList(device));
    case 2:
    case 3:
      return Ptr(new CITunesPlaylistList(device));
    case 4:
      return Ptr(new CITunesAlbumList(device));
    case 8:
      return Ptr(new CITunesArtistList(device));
    default:
      return Ptr();
  }
}

bool CITunesMHSD::Read(CBinaryReader& reader) {
  if (!ReadHead(reader, "mhsd"))
    return false;
  const int total = reader.ReadInt32();
  m_iType = reader.ReadInt32();
  if (!CheckTotalSize(total) || !ReadToHeaderEnd(reader))
    return false;
  Ptr body = CreateBody(m_pDevice, m_iType);
  if (!body) {
    boost::shared_ptr<CArtworkDefault> raw(new CArtworkDefault(m_pDevice));
    // The raw body is whatever the header leaves: a total of 500 with a header of 96 gives 404
    // bytes.
    raw->SetReadCount(total - m_iHeadSize);
    body = raw;
  }
  return ReadChild(reader, body);
}

bool CITunesMHSD::ReadSets(CBinaryReader& reader, CIOSDevice* device, std::vector<Ptr>& sets, int count) {
  unsigned long long length = 0, position = 0;
  reader.GetFileLength(length);
  // For a negative count the position is refreshed before each comparison; a count of 0 reads
  // nothing and succeeds.
  for (int read = 0; count < 0 ? (reader.GetCurPos(position), position < length) : read < count; ++read) {
    Ptr set = boost::make_shared<CITunesMHSD>(device);
    set->SetReadEnd(length);
    if (!set->Read(reader))
      return false;
    // Sets read before a failure stay in the vector, which is why InterReadBody passes a local
    // one.
    sets.push_back(set);
  }
  return true;
}

void CITunesMHSD::Write(CBinaryWriter& writer) {
  WriteTag(writer);
  writer.WriteInt32(m_iHeadSize);
  // Recomputed, since the lists may have grown since reading.
  writer.WriteInt32(GetSectionSize());
  writer.WriteInt32(m_iType);
  WriteUnusedHead(writer);
  for (const Ptr& body : m_vecChildren)
    body->Write(writer);
}
