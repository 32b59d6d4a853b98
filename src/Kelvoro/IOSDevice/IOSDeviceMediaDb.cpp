// Device object: places the bundle's blank iTunes database on a phone that has none or an empty one.
#include "Kelvoro/DatabaseParse/iTunesCDB/BlankDatabase.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

void CIOSDevice::InterUploadBlankMediaDb() {
  CIOSFileSystem files(m_mediaAfc.Share());
  zu::itdb::PlaceBlankDatabase(files);
}
