// Fetching the phone's database to a local copy and reading it; a phone without one gets the blank one.
#include <boost/make_shared.hpp>

#include "Kelvoro/DatabaseParse/iTunesCDB/BlankDatabase.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseFiles.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "filesystem/file_utility.h"
#include "filesystem/scoped_tmp.h"

bool CITunesCDB::ParseDB() {
  CIOSAfcChannelPtr afc = m_pDevice ? m_pDevice->MediaAfc() : CIOSAfcChannelPtr();
  if (!afc)
    return false;
  CIOSFileSystem files(afc, m_pDevice->TimeZoneOffset());
  zu::filesystem::scoped_tmp_file local;
  boost::shared_ptr<CopyFileParam> param = boost::make_shared<CopyFileParam>();
  param->m_strSrcPath = zu::itdb::kPhoneDatabasePath;
  param->m_strDstName = local.path();
  // A phone without the file, or with an empty one, gets the blank database; a later parse reads it.
  if (local.path().empty() || files.CopyFileToComputer(param) != 0 ||
      zu::filesystem::file_utility::get_filesize(local.path().c_str()) < 1) {
    zu::itdb::PlaceBlankDatabase(files);
    return false;
  }
  CBinaryReader reader;
  reader.LoadFile(local.path());
  return Read(reader);
}
