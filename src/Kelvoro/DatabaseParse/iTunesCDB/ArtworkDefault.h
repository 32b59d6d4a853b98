// A body held as raw bytes: the list of a data set whose type the system does not interpret.
#pragma once

#include "Kelvoro/DatabaseParse/iTunesCDB/BaseDatabaseElement.h"

class CArtworkDefault : public CBaseDatabaseElement {
 public:
  explicit CArtworkDefault(CIOSDevice* device);

  // The number of bytes the next Read takes.
  void SetReadCount(int count) { m_iReadCount = count; }
  // False when the count is negative or runs past the read end.
  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;
  int GetSectionSize() override { return m_iReadCount; }

  boost::shared_array<unsigned char> m_pData;
  int m_iReadCount;
};
