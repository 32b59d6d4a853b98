// Raw bodies of the data sets the system does not interpret.
#include "Kelvoro/DatabaseParse/iTunesCDB/ArtworkDefault.h"

CArtworkDefault::CArtworkDefault(CIOSDevice* device) : CBaseDatabaseElement(device), m_iReadCount(0) {}

bool CArtworkDefault::Read(CBinaryReader& reader) {
  BeginRead(reader);
  if (m_iReadCount < 0 || static_cast<unsigned long long>(m_iReadCount) > BytesLeft(reader))
    return false;
  m_pData.reset(new unsigned char[m_iReadCount > 0 ? m_iReadCount : 1]);
  return reader.Read(m_pData.get(), m_iReadCount) == m_iReadCount;
}

void CArtworkDefault::Write(CBinaryWriter& writer) { writer.Write(m_pData.get(), m_iReadCount); }
