// Saving the database: written in its file form, then signed.
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseSigner.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"

bool CITunesCDB::Save(const std::string& path) {
  return WriteFile(path) && zu::itdb::SignDatabase(path, m_iHeadSize, m_byDeviceId, sizeof(m_byDeviceId),
                                                   m_iCheckSumType) != zu::itdb::SignOutcome::kRefused;
}
