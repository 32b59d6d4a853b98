// Media sync session: construction, preparing, the connection handle and the message thread's life.
#include "Kelvoro/IOSSync/IOSSync.h"

#include <system_error>

#include <boost/thread/locks.hpp>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"
#include "WriteLog.h"
#include "filesystem/scoped_tmp.h"

int CIOSSync::s_nATHostWaitMs = 30000;
int CIOSSync::s_nATHostPollMs = 30;

CIOSSync::CIOSSync(CIOSDevice* device) : m_pDevice(device) {
  m_mapSyncTypeName = {{ATHostSyncType_Keybag, "Keybag"},       {ATHostSyncType_Photo, "Photo"},
                       {ATHostSyncType_Media, "Media"},         {ATHostSyncType_Ringtone, "Ringtone"},
                       {ATHostSyncType_VoiceMemo, "VoiceMemo"}, {ATHostSyncType_Book, "Book"},
                       {ATHostSyncType_Data, "Data"},           {ATHostSyncType_Application, "Application"}};
  Reset();
}

CIOSSync::~CIOSSync() {
  EndMessageThread();
  InterRemoveUploads();
}

void CIOSSync::Reset() {
  {
    boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
    m_ATHostMessage.Reset();
  }
  m_pPhotoDB = nullptr;
  m_piTunesCDB = nullptr;
  m_pMediaLibrary = nullptr;
  InterRemoveUploads();
}

void CIOSSync::SetiTunesCDB(CITunesCDB* database, CMediaLibrary* library) {
  m_piTunesCDB = database;
  m_pMediaLibrary = library;
}

void CIOSSync::SetPhotoManager(ISqlitePhotoDB* library) { m_pPhotoDB = library; }

void CIOSSync::ATHostConnectionRelease() {
  ATHostConnectionRef connection;
  {
    std::lock_guard<std::mutex> guard(m_mutexConnection);
    connection = m_pConnection;
    m_pConnection = nullptr;
    m_bConnectionLost = false;
  }
  m_bThreadEnded = false;  // first: a thread reading the connection ends once it is released, and says so
  if (connection)
    CMobileExportFun::get_instance()->ATHostConnectionRelease(connection);
}

void CIOSSync::EndMessageThread() {
  std::lock_guard<std::mutex> threadGuard(m_mutexThread);
  {
    std::lock_guard<std::mutex> guard(m_mutexConnection);
    m_bEnding = true;
  }
  m_cvConnection.notify_all();
  ATHostConnectionRelease();
  if (m_thread.joinable())
    m_thread.join();
  {
    std::lock_guard<std::mutex> guard(m_mutexConnection);
    m_bEnding = false;
  }
  InterRemoveGrappa();
}

void CIOSSync::GetHostMessage(std::list<std::string>& failed) {
  if (!m_listFailedAsset.empty())
    failed = m_listFailedAsset;
}

std::string CIOSSync::GrappaFile() {
  boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
  return m_strGrappaFile;
}

ATHostConnectionRef CIOSSync::InterConnection() {
  std::lock_guard<std::mutex> guard(m_mutexConnection);
  return m_pConnection;
}

bool CIOSSync::InterConnectionLost() {
  std::lock_guard<std::mutex> guard(m_mutexConnection);
  return m_bConnectionLost;
}

bool CIOSSync::InterKeepConnection(ATHostConnectionRef connection) {
  {
    std::lock_guard<std::mutex> guard(m_mutexConnection);
    if (!m_bEnding) {
      m_pConnection = connection;
      m_bConnectionLost = false;
      m_cvConnection.notify_all();
      return true;
    }
  }
  CMobileExportFun::get_instance()->ATHostConnectionRelease(connection);
  return false;
}

ATHostConnectionRef CIOSSync::InterWaitConnection() {
  std::unique_lock<std::mutex> guard(m_mutexConnection);
  m_cvConnection.wait(guard, [this] { return m_bEnding || m_pConnection; });
  m_pThreadConnection = m_bEnding ? nullptr : m_pConnection;
  return m_pThreadConnection;
}

void CIOSSync::InterStartThread() {
  std::lock_guard<std::mutex> guard(m_mutexThread);
  bool ending;
  {
    std::lock_guard<std::mutex> connectionGuard(m_mutexConnection);
    ending = m_pThreadConnection && m_pThreadConnection != m_pConnection;
  }
  if (ending && m_thread.joinable())
    m_thread.join();  // its connection is released: it reads no other one
  if (!m_bThreadMayStart.exchange(false))
    return;  // one runs
  if (m_thread.joinable())
    m_thread.join();  // the one that ended
  try {
    m_thread = std::thread(&CIOSSync::StartATServer, this);
  } catch (const std::system_error&) {
    m_bThreadMayStart = true;
    CWriteLog::Get()->WriteIOSLog("StartATServer: no thread");
  }
}

void CIOSSync::InterRemoveUploads() {
  for (const auto& upload : m_mapUpload)
    zu::filesystem::remove_tmp_file(upload.first);
  m_mapUpload.clear();
}

void CIOSSync::InterRemoveGrappa() {
  std::string path;
  {
    boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
    path.swap(m_strGrappaFile);
  }
  if (!path.empty())
    zu::filesystem::remove_tmp_file(path);
}
