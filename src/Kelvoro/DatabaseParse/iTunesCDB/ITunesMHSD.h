// A data set of the iTunes database ("mhsd"): one list chosen by its type (tracks, playlists, albums,
// artists), or raw bytes for a type the system does not interpret. External synchronization required.
#pragma once

#include "Kelvoro/DatabaseParse/iTunesCDB/BaseDatabaseElement.h"

class CITunesMHSD : public CBaseDatabaseElement {
 public:
  static constexpr int kRequiredHeadSize = 16;

  explicit CITunesMHSD(CIOSDevice* device);

  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;
  // The data-set type: 1 tracks, 2 and 3 playlists, 4 albums, 8 artists.
  int GetChildType() override { return m_iType; }

  // Reads count data sets (every set up to the reader's end for -1) into sets; false when one fails.
  static bool ReadSets(CBinaryReader& reader, CIOSDevice* device, std::vector<Ptr>& sets, int count = -1);

  // A new, empty list for the type (none for the types kept raw), for sets made rather than read.
  static Ptr CreateBody(CIOSDevice* device, int type);

  int m_iType;
};
