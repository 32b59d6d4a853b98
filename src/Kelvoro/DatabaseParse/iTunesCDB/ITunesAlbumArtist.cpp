// Album and artist records: ids, persistent ids and names, lookups and insertions.
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesAlbumArtist.h"

#include <boost/make_shared.hpp>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ByteFields.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseLimits.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"
#include "TextUtility.h"

using zu::itdb::GetField;
using zu::itdb::PutField;

namespace {

constexpr int kNewItemType = 2;

// Appends a name object to the record; the text it holds.
std::string InterAddName(CBaseDatabaseElement& record, Tavro_MhodType type, const std::string& name) {
  boost::shared_ptr<CMHODString> object = CMHODHelp::CreateMHODString(record.m_pDevice, type, name);
  record.m_vecChildren.push_back(object);
  return object->GetText();
}

}  // namespace

CITunesListItem::CITunesListItem(CIOSDevice* device, const char* tag, int newHeadSize) : CBaseDatabaseElement(device) {
  m_strIdentify = tag;
  m_iHeadSize = newHeadSize;
  m_iRequiredHeaderSize = kRequiredHeadSize;
}

bool CITunesListItem::Read(CBinaryReader& reader) {
  unsigned char block[kRequiredHeadSize];
  const std::string tag = m_strIdentify;
  if (!ReadHead(reader, tag.c_str()) || !ReadFixedHeader(reader, block))
    return false;
  const int objects = GetField<int>(block, 12);
  if (!CheckTotalSize(GetField<int>(block, 8)))
    return false;
  Header header{GetField<int>(block, 16), GetField<long long>(block, 20), GetField<int>(block, 28),
                GetField<long long>(block, 32)};
  InterSetHeader(header);
  if (!ReadToHeaderEnd(reader))
    return false;
  int& highest = zu::itdb::Counters(m_pDevice).m_iMaxAlbumArtistID;
  if (header.id > highest)
    highest = header.id;
  if (!ReadDataObjects(reader, objects))
    return false;
  for (const Ptr& object : m_vecChildren) {
    if (auto* text = dynamic_cast<CMHODString*>(object.get()))
      InterSetText(text->m_iMhodType, text->GetCutText());
  }
  return true;
}

void CITunesListItem::Write(CBinaryWriter& writer) {
  unsigned char block[kRequiredHeadSize];
  const Header header = InterGetHeader();
  PutField<int>(block, 8, GetSectionSize());
  PutField<int>(block, 12, static_cast<int>(m_vecChildren.size()));
  PutField<int>(block, 16, header.id);
  PutField<long long>(block, 20, header.pid);
  PutField<int>(block, 28, header.itemType);
  PutField<long long>(block, 32, header.secondPid);
  WriteFixedHeader(writer, block);
  WriteUnusedHead(writer);
  for (const Ptr& object : m_vecChildren)
    object->Write(writer);
}

CITunesAlbumItem::CITunesAlbumItem(CIOSDevice* device) : CITunesListItem(device, "mhia", kNewHeadSize) {
  boost::shared_ptr<IOSAlbumItem> album = boost::make_shared<IOSAlbumItem>();
  album->ID = zu::text::format_utility_t<char>::to_string(CGUIDHelp::CreatePID());
  album->ItemType = kNewItemType;
  m_pItem = album;
}

void CITunesAlbumItem::InterSetHeader(const Header& header) {
  IOSAlbumItem& album = *Album();
  album.AlbumID = header.id;
  album.ID = zu::text::format_utility_t<char>::to_string(header.pid);
  album.ItemType = header.itemType;
  album.SecondPID = header.secondPid;
}

CITunesListItem::Header CITunesAlbumItem::InterGetHeader() const {
  const IOSAlbumItem& album = *Album();
  return Header{album.AlbumID, zu::text::format_utility_t<char>::str_to_sint64(album.ID), album.ItemType,
                album.SecondPID};
}

void CITunesAlbumItem::InterSetText(int type, const std::string& text) {
  if (type == Tavro_MhodType_AlbumName)
    Album()->ShowName = text;
  else if (type == Tavro_MhodType_AlbumListArtist)
    Album()->AlbumArtist = text;
}

CITunesArtistItem::CITunesArtistItem(CIOSDevice* device) : CITunesListItem(device, "mhii", kNewHeadSize) {
  boost::shared_ptr<IOSArtistItem> artist = boost::make_shared<IOSArtistItem>();
  artist->ArtistPID = CGUIDHelp::CreatePID();
  artist->ItemType = kNewItemType;
  m_pItem = artist;
}

void CITunesArtistItem::InterSetHeader(const Header& header) {
  IOSArtistItem& artist = *Artist();
  artist.ArtistID = header.id;
  artist.ArtistPID = header.pid;
  artist.ItemType = header.itemType;
  artist.SecondPID = header.secondPid;
}

CITunesListItem::Header CITunesArtistItem::InterGetHeader() const {
  const IOSArtistItem& artist = *Artist();
  return Header{artist.ArtistID, artist.ArtistPID, artist.ItemType, artist.SecondPID};
}

void CITunesArtistItem::InterSetText(int type, const std::string& text) {
  if (type == Tavro_MhodType_ArtistName)
    Artist()->ShowName = text;
}

template <typename Item>
CITunesItemList<Item>::CITunesItemList(CIOSDevice* device, const char* tag) : CBaseDatabaseElement(device) {
  m_strIdentify = tag;
  m_iHeadSize = zu::itdb::kListHeadSize;
  m_iRequiredHeaderSize = zu::itdb::kListHeadSize;
}

template <typename Item>
bool CITunesItemList<Item>::Read(CBinaryReader& reader) {
  const std::string tag = m_strIdentify;
  return ReadList(reader, tag.c_str(), CITunesListItem::kRequiredHeadSize,
                  [this] { return boost::make_shared<Item>(m_pDevice); });
}

template <typename Item>
void CITunesItemList<Item>::Write(CBinaryWriter& writer) {
  WriteList(writer);
}

template <typename Item>
boost::shared_ptr<Item> CITunesItemList<Item>::InterAppend() {
  boost::shared_ptr<Item> item(new Item(m_pDevice));
  item->m_pItem->Operator = Tavro_OperationType_Add;
  m_vecChildren.push_back(item);
  return item;
}

template class CITunesItemList<CITunesAlbumItem>;
template class CITunesItemList<CITunesArtistItem>;

void CITunesAlbumList::InsertAlbumToList(const std::string& album, const std::string& artist, IOSAlbumItem** item) {
  boost::shared_ptr<CITunesAlbumItem> added = InterAppend();
  IOSAlbumItem& record = *added->Album();
  record.AlbumID = ++zu::itdb::Counters(m_pDevice).m_iMaxAlbumArtistID;
  if (!album.empty())
    record.ShowName = InterAddName(*added, Tavro_MhodType_AlbumName, album);
  if (!artist.empty())
    record.AlbumArtist = InterAddName(*added, Tavro_MhodType_AlbumListArtist, artist);
  if (item)
    *item = &record;
}

bool CITunesAlbumList::GetAlbumItem(const std::string& album, const std::string& artist, IOSAlbumItem** item) {
  for (const Ptr& element : m_vecChildren) {
    IOSAlbumItem* record = static_cast<CITunesAlbumItem&>(*element).Album();
    if (record->ShowName == album && record->AlbumArtist == artist) {
      if (item)
        *item = record;
      return true;
    }
  }
  return false;
}

bool CITunesArtistList::InsertArtistToList(const std::string& artist, IOSArtistItem** item) {
  boost::shared_ptr<CITunesArtistItem> added = InterAppend();
  IOSArtistItem& record = *added->Artist();
  if (!artist.empty())
    record.ShowName = InterAddName(*added, Tavro_MhodType_ArtistName, artist);
  record.ArtistID = ++zu::itdb::Counters(m_pDevice).m_iMaxAlbumArtistID;
  if (item)
    *item = &record;
  return true;
}

bool CITunesArtistList::GetArtistItem(const std::string& artist, IOSArtistItem** item) {
  for (const Ptr& element : m_vecChildren) {
    IOSArtistItem* record = static_cast<CITunesArtistItem&>(*element).Artist();
    if (record->ShowName == artist) {
      if (item)
        *item = record;
      return true;
    }
  }
  return false;
}
