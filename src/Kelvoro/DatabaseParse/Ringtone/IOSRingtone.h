// The ringtones of one phone: the entries of "/iTunes_Control/iTunes/Ringtones.plist" by sync id, ringtones queued
// for import or removal, and the catalogue's own iTunes database in which their tracks are added and marked
// deleted (the media sync writes it). Sync copies the new files and rewrites the list.
// External synchronization required; the database work holds the device's media-library lock.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"
#include "Ostrana/ITavroCallback.h"

class CIOSDevice;
class CITunesCDB;

class CIOSRingtone {
 public:
  static constexpr char kListPath[] = "/iTunes_Control/iTunes/Ringtones.plist";
  static constexpr char kFolder[] = "/iTunes_Control/Ringtones/";

  // The device (not owned) outlives the catalogue; the catalogue is empty until Parse.
  explicit CIOSRingtone(CIOSDevice* device);
  ~CIOSRingtone();
  CIOSRingtone(const CIOSRingtone&) = delete;
  CIOSRingtone& operator=(const CIOSRingtone&) = delete;

  // Reads the phone's database afresh and adds the list's entries to the map: true when the list was read or the
  // phone has none; false when it is malformed (the map is unchanged) or could not be read (the list is then
  // never rewritten by this catalogue).
  bool Parse();
  // A ringtone track made from the local file in the catalogue's database; the new record (owned by the map) in
  // *record. False, with nothing changed, when no track could be made.
  bool AddRingtone(const std::string& path, IOSTrackInfo** record);
  // Marks the ringtone deleted here and in the database; false for an unknown sync id, and for an entry whose
  // list key is no plain file name (it is kept as read).
  bool DeleteRingtone(long long syncId);
  // Takes back a ringtone this catalogue added and has not yet placed on the phone; nothing for any other id.
  void WithdrawRingtone(long long syncId);
  // The phone's iTunes database read afresh with this catalogue's pending changes: each added ringtone whose local
  // file is still there (the others are withdrawn) and each deletion. The database of the last read tried when the
  // phone's cannot be read. The caller holds the device's media-library lock.
  std::unique_ptr<CITunesCDB> PendingDatabase();
  // Copies the added ringtones' files, rewrites the list (only one that was read, or absent) and then removes
  // the deleted ones' files; ends with Reset. True only when every step succeeded; a ringtone whose copy failed
  // or was cancelled is left out of the list. Reports no progress; the cancel flag (may be null) stops the
  // ringtone copies.
  bool Sync(boost::shared_ptr<IProgressCallback> progress, int* cancel);
  // Drops the records marked deleted (and added ones that never reached the phone), clears the other marks and
  // reads the phone's database again.
  void Reset();

  std::map<long long, boost::shared_ptr<IOSTrackInfo>> m_mapRingtoneBySyncID;
  boost::shared_ptr<CITunesCDB> m_iTunesCDB;  // empty until Parse

 private:
  // A new database object for the device, read from the phone.
  void InterReadDatabase();
  // The list key of a record read from the list; the file name of its location otherwise.
  std::string InterEntryKey(const IOSTrackInfo& ringtone) const;

  CIOSDevice* m_pDevice;
  bool m_bListWritable = false;                // the list was read, or the phone has none
  std::map<long long, std::string> m_mapKeys;  // list keys of the ringtones on the phone (read or copied)
};
