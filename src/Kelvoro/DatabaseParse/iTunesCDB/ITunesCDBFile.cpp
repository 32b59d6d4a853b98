// The root record of the iTunes database: its header, the stored image inflated, the data sets read from the
// body and written back, and the file form written (the tree, then its body deflated).
#include <cstring>

#include "Kelvoro/DatabaseParse/iTunesCDB/ByteFields.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseFiles.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ItdbHex.h"
#include "Kelvoro/HASH/NIPODZlib.h"
#include "filesystem/file_utility.h"
#include "filesystem/scoped_tmp.h"

using zu::itdb::GetField;
using zu::itdb::PutField;

// Turns the stored root record into a tree of data sets and back into a file. Read takes the
// header, loads the whole image, inflates it and passes the body to CITunesMHSD::ReadSets;
// WriteFile lets Write put the tree out plain, then reads that file back to deflate it.
// m_bReadCompleted ties the two directions together: a complete Read or MakeEmpty sets it, and
// WriteFile refuses to run without it.
CITunesCDB::CITunesCDB(CIOSDevice* device)
    : CBaseDatabaseElement(device),
      m_ullHeader24(0),
      m_sAudioLanguage(0),
      m_sSubtitleLanguage(0),
      m_llPersistentID(0),
      m_iHeader12(0),
      m_iHeader16(0),
      m_sHeader48(0),
      m_iCheckSumType(0),
      m_bReadCompleted(false) {
  m_iRequiredHeaderSize = kRequiredHeadSize;
  std::memset(m_byDeviceId, 0, sizeof(m_byDeviceId));
  std::memset(m_byHead32, 0, sizeof(m_byHead32));
  // Without a device the identifier bytes stay zero.
  if (device)
    itdb_hex_from_string(m_byDeviceId, sizeof(m_byDeviceId), zu::itdb::Identify(device).c_str());
}

void CITunesCDB::MakeEmpty(int headSize) {
  m_strIdentify = "mhbd";
  m_iHeadSize = headSize;
  InitUnusedData();
  m_vecChildren.clear();
  // No Read has happened, but WriteFile demands this flag before it writes anything.
  m_bReadCompleted = true;
}

// The reader is ignored, since the scheme is a constant. An object that never got through a header
// keeps the 0 from the constructor.
void CITunesCDB::GetCheckSumType(CBinaryReader&) { m_iCheckSumType = kCheckSumScheme; }

bool CITunesCDB::Read(CBinaryReader& reader) {
  m_bReadCompleted = false;
  m_vecChildren.clear();
  unsigned char block[kRequiredHeadSize];
  if (!ReadHead(reader, "mhbd") || !ReadFixedHeader(reader, block))
    return false;
  // Offsets count from the start of the header, so the first field here is at 8, behind the
  // four-byte tag and the header size.
  const int total = GetField<int>(block, 8);
  m_iHeader12 = GetField<int>(block, 12);
  m_iHeader16 = GetField<int>(block, 16);
  const int setCount = GetField<int>(block, 20);
  m_ullHeader24 = GetField<unsigned long long>(block, 24);
  std::memcpy(m_byHead32, block + 32, sizeof(m_byHead32));
  m_sHeader48 = GetField<short>(block, 48);
  if (!ReadToHeaderEnd(reader))
    return false;
  GetCheckSumType(reader);
  // The stored image: header and stored body, total bytes of the file.
  if (total < m_iHeadSize || static_cast<unsigned long long>(total) > m_ullReadEnd)
    return false;
  // The allocation is bounded by the read end: a negative total becomes huge in the unsigned
  // comparison above and is refused there.
  std::vector<unsigned char> image(static_cast<size_t>(total));
  // The header has already been consumed, but the image must start at byte 0 because ReadExterInfo
  // and InterReadBody count from there.
  reader.Seek(0, 0);
  if (reader.Read(image.data(), total) != total)
    return false;
  ReadExterInfo(image);
  // A body that does not inflate is taken as stored, so an uncompressed database reads the same way.
  NIPODZlib::DecompressiTunesDB(image);
  m_bReadCompleted = InterReadBody(image, setCount);
  return m_bReadCompleted;
}

void CITunesCDB::ReadExterInfo(const std::vector<unsigned char>& image) {
  // The value ends at byte 80 (72 + 8); a shorter image leaves the member as it was.
  if (image.size() >= kPersistentIdAt + 8u)
    m_llPersistentID = GetField<long long>(image.data(), kPersistentIdAt);
  // One check covers both languages: the subtitle value ends at 164 and the audio value lies just
  // before it.
  if (image.size() >= kSubtitleLanguageAt + 2u) {
    m_sAudioLanguage = GetField<short>(image.data(), kAudioLanguageAt);
    m_sSubtitleLanguage = GetField<short>(image.data(), kSubtitleLanguageAt);
  }
}

bool CITunesCDB::InterReadBody(const std::vector<unsigned char>& image, int setCount) {
  const size_t body = image.size() - static_cast<size_t>(m_iHeadSize);
  // A negative count would make ReadSets run to the end of the file. Each set needs at least 16
  // bytes, so a 100-byte body can hold 6 sets (96) but a claim of 7 (112) is refused.
  if (setCount < 0 || static_cast<unsigned long long>(setCount) * CITunesMHSD::kRequiredHeadSize > body)
    return false;
  // Declared before the reader, so the reader is destroyed first and the file outlives it.
  zu::filesystem::scoped_tmp_file file;
  if (!zu::itdb::WriteWholeFile(file.path(), image.data() + m_iHeadSize, body))
    return false;
  CBinaryReader reader;
  reader.LoadFile(file.path());
  std::vector<Ptr> sets;
  if (!CITunesMHSD::ReadSets(reader, m_pDevice, sets, setCount))
    return false;
  // The sets arrive only after all were read; on failure the children stay empty, as Read left
  // them.
  m_vecChildren.swap(sets);
  return true;
}

void CITunesCDB::Write(CBinaryWriter& writer) {
  unsigned char block[kRequiredHeadSize];
  PutField<int>(block, 8, GetSectionSize());
  PutField<int>(block, 12, m_iHeader12);
  PutField<int>(block, 16, m_iHeader16);
  PutField<int>(block, 20, static_cast<int>(m_vecChildren.size()));
  PutField<unsigned long long>(block, 24, m_ullHeader24);
  std::memcpy(block + 32, m_byHead32, sizeof(m_byHead32));
  // Ends at byte 50, which is kRequiredHeadSize; the rest of the header follows from
  // WriteUnusedHead.
  PutField<short>(block, 48, m_sHeader48);
  WriteFixedHeader(writer, block);
  WriteUnusedHead(writer);
  for (const Ptr& set : m_vecChildren)
    set->Write(writer);
}

bool CITunesCDB::WriteFile(const std::string& path) {
  if (!m_bReadCompleted || path.empty())
    return false;
  const long long expected = GetSectionSize();
  {
    // The inner scope destroys the writer before the file is measured and read back.
    CBinaryWriter writer;
    writer.LoadFile(path);
    Write(writer);
  }
  m_strDbPath = path;
  std::vector<unsigned char> image;
  // Write reports no errors, so a short file is noticed here by its size.
  if (zu::filesystem::file_utility::get_filesize(path.c_str()) != expected ||
      !zu::itdb::ReadWholeFile(path, image, static_cast<size_t>(expected)))
    return false;
  // If deflating fails, the plain file stays at the path and the caller gets false.
  if (m_iHeadSize > NIPODZlib::kLongestPlainHeader && !NIPODZlib::CompressiTunesDB(image))
    return false;
  return zu::itdb::WriteWholeFile(path, image.data(), image.size());
}
