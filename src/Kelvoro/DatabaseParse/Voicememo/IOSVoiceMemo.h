// The voice memos of one phone: a private copy of the Core Data store "/Recordings/Recordings.db" (with its "-shm"
// and "-wal"), its recordings by key, recordings queued for addition and removal, and Sync, which writes them into
// the copy and puts the audio files and the new store on the phone. Made for one device operation.
// External synchronization required.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroCallback.h"
#include "Records/TavroMediaItems.h"
#include "Sqlite3/SqliteOperator.h"
#include "filesystem/scoped_tmp.h"

class CIOSDevice;
class CIOSFileSystem;

class CIOSVoiceMemo {
 public:
  static constexpr char kStorePath[] = "/Recordings/Recordings.db";
  static constexpr char kFolder[] = "/Recordings/";
  // The phone's media root, which the store's paths carry in front.
  static constexpr char kMediaRoot[] = "/var/mobile/Media";
  // Adding and deleting need the store layout of iOS 6 or later; revision rows and the next id come with iOS 8.
  static constexpr int kFirstWritableVersion = 600;
  static constexpr int kRevisionVersion = 800;

  // The device (not owned) outlives the catalogue.
  explicit CIOSVoiceMemo(CIOSDevice* device);
  ~CIOSVoiceMemo();
  CIOSVoiceMemo(const CIOSVoiceMemo&) = delete;
  CIOSVoiceMemo& operator=(const CIOSVoiceMemo&) = delete;

  // Copies the store (with its log and index) into a private folder, removed with the catalogue, and loads it.
  // False, with an empty map, when the store or an existing log could not be copied or the store not read.
  bool Parse();
  // The loading steps of Parse: the recordings, then the last primary key; false when their rows end in an error.
  bool LoadItems();
  bool LoadIDS();
  // Queues the local audio file as a new recording; the new record (also in the map) in record. False, with no
  // key taken, when the file cannot be read as media, after a failed Parse and below iOS 6.
  bool AddVoiceMemo(const std::string& path, boost::shared_ptr<TavroVoiceMemo>& record);
  // Marks the recording deleted; false for an unknown key, a recording whose path is no file of "/Recordings/",
  // after a failed Parse and below iOS 6.
  bool DeleteVoiceMemo(const std::string& id);
  // Writes the marks into the copy (every statement checked) and uploads the added audio files with the cancel
  // flag (may be null); then the new store replaces the phone's, its stale log and index go, and the deleted
  // recordings' files are removed. Any failure before the store is replaced rolls back and removes this sync's
  // uploads. True only when every step succeeded; nothing is touched after a failed Parse. Reports no progress.
  // The catalogue is spent afterwards.
  bool Sync(boost::shared_ptr<IProgressCallback> progress, int* cancel);

  std::map<std::string, boost::shared_ptr<TavroVoiceMemo>> m_mapVoiceMemo;  // by ID, in text order

 private:
  // The statements of one marked record; false when one failed.
  bool InterWriteRecord(const TavroVoiceMemo& memo, int version);
  // Runs one statement with the values bound from ?1; false unless it ran to its end.
  template <typename... Values>
  bool InterRun(const char* sql, const Values&... values);
  int InterVersion() const;

  CSqliteDb m_db;
  CIOSDevice* m_pDevice;
  int m_nLastPK = 1;
  std::unique_ptr<zu::filesystem::scoped_tmp_dir> m_pFolder;  // the working folder
  bool m_bParsed = false;
};
