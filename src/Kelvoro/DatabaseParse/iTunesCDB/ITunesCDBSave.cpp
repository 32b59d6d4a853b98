// Saving the database: the tree written, read back, its body deflated, written again, and signed.
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseFiles.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseSigner.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/HASH/NIPODZlib.h"
#include "filesystem/file_utility.h"

bool CITunesCDB::Save(const std::string& path) {
  return WriteFile(path) && zu::itdb::SignDatabase(path, m_byDeviceId, sizeof(m_byDeviceId), m_iCheckSumType) !=
                                zu::itdb::SignOutcome::kRefused;
}

bool CITunesCDB::WriteFile(const std::string& path) {
  if (!m_bReadCompleted || path.empty())
    return false;
  const long long expected = GetSectionSize();
  {
    CBinaryWriter writer;
    writer.LoadFile(path);
    Write(writer);
  }
  m_strDbPath = path;
  std::vector<unsigned char> image;
  if (zu::filesystem::file_utility::get_filesize(path.c_str()) != expected ||
      !zu::itdb::ReadWholeFile(path, image, static_cast<size_t>(expected)))
    return false;
  if (m_iHeadSize > NIPODZlib::kLongestPlainHeader && !NIPODZlib::CompressiTunesDB(image))
    return false;
  return zu::itdb::WriteWholeFile(path, image.data(), image.size());
}
