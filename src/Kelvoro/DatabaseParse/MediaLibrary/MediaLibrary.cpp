// The media-library model: fetching the phone's database into a private temporary folder and reading it.
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

namespace {

const char kPhoneDb[] = "/iTunes_Control/iTunes/MediaLibrary.sqlitedb";
const char kPhoneShm[] = "/iTunes_Control/iTunes/MediaLibrary.sqlitedb-shm";
const char kPhoneWal[] = "/iTunes_Control/iTunes/MediaLibrary.sqlitedb-wal";
// SQLite finds the log and its index beside the copy under the copy's name.
const char kLocalDb[] = "MediaLibrary.sqlite";
const char kLocalShm[] = "MediaLibrary.sqlite-shm";
const char kLocalWal[] = "MediaLibrary.sqlite-wal";

}  // namespace

CMediaLibrary::CMediaLibrary(CIOSDevice* device) : m_pDevice(device) {}

CMediaLibrary::~CMediaLibrary() { m_db.Close(); }

int CMediaLibrary::InterVersion() const { return m_pDevice ? m_pDevice->OSVersion() : 0; }

CIOSFileSystem CMediaLibrary::InterFileSystem() const {
  return CIOSFileSystem(m_pDevice ? m_pDevice->MediaAfc() : nullptr);
}

int CMediaLibrary::InterCopyFromPhone(const std::string& phonePath, const std::string& localPath) const {
  boost::shared_ptr<CopyFileParam> param(new CopyFileParam);
  param->m_strSrcPath = phonePath;
  param->m_strDstName = localPath;
  return InterFileSystem().CopyFileToComputer(param);
}

bool CMediaLibrary::Parse() {
  // The copies are private phone data: they go with their folder when Parse ends.
  zu::filesystem::scoped_tmp_dir folder;
  if (folder.path().empty())
    return false;
  namespace paths = zu::filesystem::path_utility;
  const std::string db = paths::combine(folder.path().c_str(), kLocalDb, "/");
  if (InterCopyFromPhone(kPhoneDb, db) != 0)
    return false;
  InterCopyFromPhone(kPhoneShm, paths::combine(folder.path().c_str(), kLocalShm, "/"));
  InterCopyFromPhone(kPhoneWal, paths::combine(folder.path().c_str(), kLocalWal, "/"));
  // A copy that does not open leaves no connection: every query below then fails to prepare.
  m_db.OpenReadOnly(db.c_str());
  const bool read = LoadItems() && LoadPlayList() && LoadShortCut();
  m_db.Close();
  if (!read)
    InterClear();
  return read;
}
