// Reading and writing of the data objects: common header, texts, positions and raw values.
#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"

#include <boost/make_shared.hpp>

#include "Kelvoro/DatabaseParse/iTunesCDB/ByteFields.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseLimits.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/Utf16Text.h"

using zu::itdb::GetField;
using zu::itdb::kMhodHeaderSize;
using zu::itdb::kMhodOrderNewTail;
using zu::itdb::kMhodOrderValue;
using zu::itdb::kMhodStringValueHead;
using zu::itdb::PutField;

namespace {

// Reads count raw bytes into a new buffer (none for a count of 0); false when they did not all arrive.
bool InterReadBytes(CBinaryReader& reader, int count, boost::shared_array<unsigned char>& into) {
  // Dropping the old buffer first means a count of 0 or less leaves null, which InterWriteBytes
  // matches by writing nothing.
  into.reset();
  if (count <= 0)
    return true;
  into.reset(new unsigned char[count]);
  return reader.Read(into.get(), count) == count;
}

// Writes count bytes of the buffer, zero bytes when there is none.
void InterWriteBytes(CBinaryWriter& writer, int count, boost::shared_array<unsigned char>& bytes) {
  if (count <= 0)
    return;
  // A null buffer with a positive count is the state of a new CMHODOrder. The zeros are stored
  // through the reference, so the object keeps them and a second write reuses them.
  if (!bytes)
    bytes.reset(new unsigned char[count]());
  writer.Write(bytes.get(), count);
}

}  // namespace

CMHODBaseDatabase::CMHODBaseDatabase(CIOSDevice* device)
    : CBaseDatabaseElement(device), m_iMhodType(0), m_iHeaderWord16(0), m_iHeaderWord20(0), m_iTotalSize(0) {
  m_strIdentify = "mhod";
  m_iHeadSize = kMhodHeaderSize;
  m_iRequiredHeaderSize = kMhodHeaderSize;
}

bool CMHODBaseDatabase::Read(CBinaryReader& reader) {
  unsigned char block[kMhodHeaderSize];
  if (!ReadHead(reader, "mhod") || !ReadFixedHeader(reader, block))
    return false;
  m_iTotalSize = GetField<int>(block, 8);
  m_iMhodType = GetField<int>(block, 12);
  m_iHeaderWord16 = GetField<int>(block, 16);
  m_iHeaderWord20 = GetField<int>(block, 20);
  // The total is tested first; when it fails, the rest of the header is not consumed.
  return CheckTotalSize(m_iTotalSize) && ReadToHeaderEnd(reader);
}

void CMHODBaseDatabase::Write(CBinaryWriter& writer) {
  unsigned char block[kMhodHeaderSize];
  // GetSectionSize() is virtual, so the total comes from the derived object's present content.
  // m_iTotalSize keeps the value last read and is not updated here.
  PutField<int>(block, 8, GetSectionSize());
  PutField<int>(block, 12, m_iMhodType);
  PutField<int>(block, 16, m_iHeaderWord16);
  PutField<int>(block, 20, m_iHeaderWord20);
  WriteFixedHeader(writer, block);
  WriteUnusedHead(writer);
}

CMHODString::CMHODString(CIOSDevice* device)
    : CMHODBaseDatabase(device), m_iStringType(1), m_iStringWord32(0), m_iStringWord36(0), m_iTailSize(0) {}

bool CMHODString::Read(CBinaryReader& reader) {
  if (!CMHODBaseDatabase::Read(reader))
    return false;
  // Bytes left for text and tail once the header and the fixed value fields are taken off.
  // Computed in 64 bits so that an extreme total or header size cannot overflow the subtraction.
  const long long room = static_cast<long long>(m_iTotalSize) - m_iHeadSize - kMhodStringValueHead;
  if (room < 0)
    return false;
  unsigned char value[kMhodStringValueHead];
  if (reader.Read(value, sizeof(value)) != static_cast<int>(sizeof(value)))
    return false;
  m_iStringType = GetField<int>(value, 0);
  const int length = GetField<int>(value, 4);
  m_iStringWord32 = GetField<int>(value, 8);
  m_iStringWord36 = GetField<int>(value, 12);
  // The length counts bytes, not characters. Checking it against room before the resize keeps a
  // false length from causing a large allocation or a read beyond this object.
  if (length < 0 || length > room)
    return false;
  m_strUnits.resize(static_cast<size_t>(length));
  if (length > 0 && reader.Read(reinterpret_cast<unsigned char*>(&m_strUnits[0]), length) != length)
    return false;
  // Whatever the text does not fill is carried as a raw tail: with room for 20 bytes and a length
  // of 12, the tail is 8.
  m_iTailSize = static_cast<int>(room - length);
  return InterReadBytes(reader, m_iTailSize, m_pTail);
}

void CMHODString::Write(CBinaryWriter& writer) {
  CMHODBaseDatabase::Write(writer);
  unsigned char value[kMhodStringValueHead];
  PutField<int>(value, 0, m_iStringType);
  // The length is taken from the stored bytes, so it follows SetText without a separate field to
  // maintain.
  PutField<int>(value, 4, static_cast<int>(m_strUnits.size()));
  PutField<int>(value, 8, m_iStringWord32);
  PutField<int>(value, 12, m_iStringWord36);
  writer.Write(value, sizeof(value));
  writer.WriteString(m_strUnits);
  InterWriteBytes(writer, m_iTailSize, m_pTail);
}

// Must add up to exactly what Write puts out, since the base class writes it as the total by which
// a reader finds the tail. A negative tail size counts as 0, as in InterWriteBytes.
int CMHODString::GetSectionSize() {
  return m_iHeadSize + kMhodStringValueHead + static_cast<int>(m_strUnits.size()) + (m_iTailSize > 0 ? m_iTailSize : 0);
}

// Without a NUL, find gives npos and substr keeps the whole text. "ab", NUL, "cd" is stored as the
// 4 bytes of "ab". The tail and the other value fields stay as they were.
void CMHODString::SetText(const std::string& text) {
  m_strUnits = zu::itdb::Utf8ToUtf16Le(text.substr(0, text.find('\0')));
}

// An odd last byte belongs to no UTF-16 unit and is missing here, although Write still puts it
// out.
std::string CMHODString::GetText() const { return zu::itdb::Utf16LeToUtf8(m_strUnits.data(), m_strUnits.size()); }

// The cut can be made after the conversion because a NUL unit becomes a single zero byte in UTF-8.
std::string CMHODString::GetCutText() const {
  std::string text = GetText();
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

// The tail has a size but no buffer yet; the first Write supplies the zero bytes.
CMHODOrder::CMHODOrder(CIOSDevice* device) : CMHODBaseDatabase(device), m_iOrder(0), m_iTailSize(kMhodOrderNewTail) {
  m_iMhodType = Tavro_MhodType_PlaylistOrder;
}

bool CMHODOrder::Read(CBinaryReader& reader) {
  if (!CMHODBaseDatabase::Read(reader))
    return false;
  // Same bound as for texts, with the position as the only fixed value; all that remains is the
  // tail.
  const long long room = static_cast<long long>(m_iTotalSize) - m_iHeadSize - kMhodOrderValue;
  if (room < 0)
    return false;
  m_iOrder = reader.ReadInt32();
  m_iTailSize = static_cast<int>(room);
  return InterReadBytes(reader, m_iTailSize, m_pTail);
}

void CMHODOrder::Write(CBinaryWriter& writer) {
  CMHODBaseDatabase::Write(writer);
  writer.WriteInt32(m_iOrder);
  InterWriteBytes(writer, m_iTailSize, m_pTail);
}

int CMHODOrder::GetSectionSize() { return m_iHeadSize + kMhodOrderValue + (m_iTailSize > 0 ? m_iTailSize : 0); }

CMHOD_Default::CMHOD_Default(CIOSDevice* device) : CMHODBaseDatabase(device) {}

bool CMHOD_Default::Read(CBinaryReader& reader) {
  // The data length is the total less the header, and a difference of 0 or less leaves m_pData
  // null. GetSectionSize returns the same m_iTotalSize, so replacing m_pData with data of another
  // length requires changing m_iTotalSize too.
  return CMHODBaseDatabase::Read(reader) && InterReadBytes(reader, m_iTotalSize - m_iHeadSize, m_pData);
}

void CMHOD_Default::Write(CBinaryWriter& writer) {
  CMHODBaseDatabase::Write(writer);
  InterWriteBytes(writer, m_iTotalSize - m_iHeadSize, m_pData);
}

// Decides which class reads an object. Some listed values, such as 23 and 202 to 204, have no
// enumerator, so the enum alone is no guide to what is read as text.
bool CMHODHelp::IsStringType(int type) {
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 12:
    case 14:
    case 22:
    case 23:
    case 200:
    case 201:
    case 202:
    case 203:
    case 204:
    case 300:
      return true;
    default:
      return false;
  }
}

CBaseDatabaseElement::Ptr CMHODHelp::ParseItunesCDBMHOD(CIOSDevice* device, CBinaryReader& reader,
                                                        unsigned long long readEnd) {
  // Tag, header size, total size and type, read ahead and stepped back over.
  unsigned char head[16] = {};
  const int got = reader.Read(head, sizeof(head));
  // Steps back by the count that arrived rather than by 16, so a short read near the end also
  // restores the position.
  reader.Seek(-got, 1);
  // The count is tested before the bytes are interpreted, and a header size too small for the
  // fixed fields is refused before an element is made.
  if (got != static_cast<int>(sizeof(head)) || std::string(reinterpret_cast<char*>(head), 4) != "mhod" ||
      GetField<int>(head, 4) < kMhodHeaderSize)
    return CBaseDatabaseElement::Ptr();
  const int type = GetField<int>(head, 12);
  CBaseDatabaseElement::Ptr element;
  if (IsStringType(type))
    element = boost::make_shared<CMHODString>(device);
  else if (type == Tavro_MhodType_PlaylistOrder || type == 102)
    element = boost::make_shared<CMHODOrder>(device);
  else
    element = boost::make_shared<CMHOD_Default>(device);
  // Has to be set before the caller reads the element, because Read checks the total against this
  // end.
  element->SetReadEnd(readEnd);
  return element;
}

// The type is stored unchecked. One that IsStringType does not list would be written in text
// layout but read back as another class.
boost::shared_ptr<CMHODString> CMHODHelp::CreateMHODString(CIOSDevice* device, Tavro_MhodType type,
                                                           const std::string& text) {
  boost::shared_ptr<CMHODString> element = boost::make_shared<CMHODString>(device);
  element->m_iMhodType = type;
  element->SetText(text);
  return element;
}
