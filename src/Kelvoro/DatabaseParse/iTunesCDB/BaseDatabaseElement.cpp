// The common reading, bounding and writing steps of the iTunes database records.
#include "Kelvoro/DatabaseParse/iTunesCDB/BaseDatabaseElement.h"

#include <cstring>

#include "Kelvoro/DatabaseParse/iTunesCDB/ByteFields.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseLimits.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"
#include "TavroAssert.h"

CBaseDatabaseElement::CBaseDatabaseElement(CIOSDevice* device)
    : m_iHeadSize(0), m_iRequiredHeaderSize(0), m_iUnusedHeadSize(0), m_pDevice(device) {}

CBaseDatabaseElement::~CBaseDatabaseElement() = default;

int CBaseDatabaseElement::GetChildType() {
  TAVRO_ASSERT(m_strIdentify != "mhsd");
  return 0;
}

int CBaseDatabaseElement::GetSectionSize() { return m_iHeadSize + SectionSizeOf(m_vecChildren); }

void CBaseDatabaseElement::InitUnusedData() {
  TAVRO_ASSERT(m_iRequiredHeaderSize != 0);
  TAVRO_ASSERT(m_iHeadSize != 0);
  m_iUnusedHeadSize = m_iHeadSize - m_iRequiredHeaderSize;
  m_pUnusedHead.reset();
  if (m_iUnusedHeadSize > 0)
    m_pUnusedHead.reset(new unsigned char[m_iUnusedHeadSize]());
}

bool CBaseDatabaseElement::ReadToHeaderEnd(CBinaryReader& reader) {
  TAVRO_ASSERT(m_iRequiredHeaderSize != 0);
  m_iUnusedHeadSize = m_iHeadSize - m_iRequiredHeaderSize;
  m_pUnusedHead.reset();
  if (m_iUnusedHeadSize <= 0)
    return true;
  m_pUnusedHead.reset(new unsigned char[m_iUnusedHeadSize]);
  return reader.Read(m_pUnusedHead.get(), m_iUnusedHeadSize) == m_iUnusedHeadSize;
}

bool CBaseDatabaseElement::ValidateHeader(const std::string& tag) const { return m_strIdentify == tag; }

void CBaseDatabaseElement::WriteUnusedHead(CBinaryWriter& writer) {
  TAVRO_ASSERT(m_iRequiredHeaderSize != 0);
  TAVRO_ASSERT(m_iHeadSize != 0);
  m_iUnusedHeadSize = m_iHeadSize - m_iRequiredHeaderSize;
  if (m_iUnusedHeadSize <= 0)
    return;
  if (!m_pUnusedHead)
    m_pUnusedHead.reset(new unsigned char[m_iUnusedHeadSize]());
  writer.Write(m_pUnusedHead.get(), m_iUnusedHeadSize);
}

bool CBaseDatabaseElement::IsDeleted() const { return m_pItem && m_pItem->Operator == Tavro_OperationType_Delete; }

void CBaseDatabaseElement::BeginRead(CBinaryReader& reader) {
  if (m_ullReadEnd == kToFileEnd)
    reader.GetFileLength(m_ullReadEnd);
  reader.GetCurPos(m_ullStart);
  m_ullRecordEnd = m_ullReadEnd;
}

bool CBaseDatabaseElement::ReadHead(CBinaryReader& reader, const char* tag) {
  BeginRead(reader);
  char bytes[5] = {};
  reader.Read(reinterpret_cast<unsigned char*>(bytes), 4);
  m_strIdentify.assign(bytes, strnlen(bytes, 4));
  if (!ValidateHeader(tag))
    return false;
  m_iHeadSize = reader.ReadInt32();
  // The tag and header size lie inside the file once the header itself does.
  return m_iHeadSize >= m_iRequiredHeaderSize && m_ullStart <= m_ullReadEnd &&
         static_cast<unsigned long long>(m_iHeadSize) <= m_ullReadEnd - m_ullStart;
}

bool CBaseDatabaseElement::ReadFixedHeader(CBinaryReader& reader, unsigned char* block) {
  const int count = m_iRequiredHeaderSize - 8;
  return reader.Read(block + 8, count) == count;
}

void CBaseDatabaseElement::WriteFixedHeader(CBinaryWriter& writer, unsigned char* block) {
  PutTag(block);
  zu::itdb::PutField<int>(block, 4, m_iHeadSize);
  writer.Write(block, m_iRequiredHeaderSize);
}

bool CBaseDatabaseElement::CheckTotalSize(long long total) {
  if (total < m_iHeadSize || static_cast<unsigned long long>(total) > m_ullReadEnd - m_ullStart)
    return false;
  m_ullRecordEnd = m_ullStart + static_cast<unsigned long long>(total);
  return true;
}

unsigned long long CBaseDatabaseElement::BytesLeft(CBinaryReader& reader) {
  unsigned long long position = 0;
  reader.GetCurPos(position);
  return position <= m_ullRecordEnd ? m_ullRecordEnd - position : 0;
}

bool CBaseDatabaseElement::CountFits(CBinaryReader& reader, long long count, int minSize) {
  return count >= 0 &&
         static_cast<unsigned long long>(count) * static_cast<unsigned long long>(minSize) <= BytesLeft(reader);
}

bool CBaseDatabaseElement::ReadChild(CBinaryReader& reader, const Ptr& child, std::vector<Ptr>& into) {
  child->SetReadEnd(m_ullRecordEnd);
  if (!child->Read(reader))
    return false;
  into.push_back(child);
  return true;
}

bool CBaseDatabaseElement::ReadList(CBinaryReader& reader, const char* tag, int minRecord,
                                    const std::function<Ptr()>& make) {
  if (!ReadHead(reader, tag))
    return false;
  const int count = reader.ReadInt32();
  if (!ReadToHeaderEnd(reader) || !CountFits(reader, count, minRecord))
    return false;
  m_vecChildren.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (!ReadChild(reader, make()))
      return false;
  }
  return true;
}

void CBaseDatabaseElement::WriteList(CBinaryWriter& writer) {
  WriteTag(writer);
  writer.WriteInt32(m_iHeadSize);
  writer.WriteInt32(LiveCount(m_vecChildren));
  WriteUnusedHead(writer);
  for (const Ptr& child : m_vecChildren) {
    if (!child->IsDeleted())
      child->Write(writer);
  }
}

bool CBaseDatabaseElement::ReadDataObjects(CBinaryReader& reader, int count) {
  if (!CountFits(reader, count, zu::itdb::kMhodHeaderSize))
    return false;
  m_vecChildren.reserve(m_vecChildren.size() + static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Ptr object = CMHODHelp::ParseItunesCDBMHOD(m_pDevice, reader, m_ullRecordEnd);
    if (!object || !ReadChild(reader, object))
      return false;
  }
  return true;
}

int CBaseDatabaseElement::SectionSizeOf(const std::vector<Ptr>& elements) {
  int size = 0;
  for (const Ptr& element : elements) {
    if (!element->IsDeleted())
      size += element->GetSectionSize();
  }
  return size;
}

int CBaseDatabaseElement::LiveCount(const std::vector<Ptr>& elements) {
  int count = 0;
  for (const Ptr& element : elements) {
    if (!element->IsDeleted())
      ++count;
  }
  return count;
}

void CBaseDatabaseElement::PutTag(unsigned char* bytes) const {
  std::memset(bytes, 0, 4);
  std::memcpy(bytes, m_strIdentify.data(), m_strIdentify.size() < 4 ? m_strIdentify.size() : 4);
}

void CBaseDatabaseElement::WriteTag(CBinaryWriter& writer) {
  unsigned char bytes[4];
  PutTag(bytes);
  writer.Write(bytes, 4);
}
