// The process-wide table of thumbnail formats (built-in rows merged with those of the settings database), the
// listing of a phone's thumbnail cache files, and the lookup of unknown formats at the maker's service.
// Safe for concurrent use: the table's mutex is held for each id look-up and for each merge, never across a
// request or a database call. At most one lookup runs at a time, each format id is asked once per process, and
// UnInit (or the end of the process) waits for a running lookup.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "Kelvoro/DatabaseParse/PhotoDB/PhotoThumbnail.h"
#include "SqliteManager.h"

class CIOSDevice;

class CThumbnailManager {
 public:
  typedef std::map<int, boost::shared_ptr<FormatInfo>> FormatMap;

  // Bounds on the lookup and its reply.
  static constexpr int kLookupTimeoutSeconds = 20;
  static constexpr size_t kMaxLookupIds = 64;        // ids in one request
  static constexpr size_t kMaxReplyBytes = 1 << 20;  // a longer reply is ignored
  static constexpr int kMaxFormatEdge = 4096;        // widths, heights and paddings
  static constexpr int kMaxBlockSize = 64 << 20;     // bytes of one thumbnail
  static constexpr size_t kMaxStoredFormats = 1024;  // rows of the settings table a lookup may add to
  // The service's path below the setting's base address.
  static constexpr const char* kLookupPath = "/getIOSThumbnailInfo.php";
  static constexpr const char* kBaseUrlSetting = "ThumbnailFormatBaseUrl";

  static CThumbnailManager* get_instance();

  // Sets the built-in rows, then merges the stored ones.
  void Init();
  // Waits for a running lookup to end.
  void UnInit();
  // Merges every row of the settings table into the table, in stored order.
  void ReloadDatabase();
  // Appends one entry per cache file of the phone whose format is known, in listing order, and starts a lookup
  // of the unknown ids that were not asked yet, when the service is set and no lookup runs.
  void GePhotoThumbnail(CIOSDevice* device, std::vector<boost::shared_ptr<CPhotoThumbnail>>& thumbnails);
  // One lookup: posts the ids, stores the rows the reply gives for them and reloads the table.
  void Cloude(std::vector<int> ids, std::string productVersion, std::string productType);
  // The table as it stands (rows shared).
  FormatMap GetFormatTable();

  // The request body: "FormatID=" and each id followed by ",", then "&IOSVer=" and "&Device=" with the texts
  // form-encoded (letters, digits, "." and "," kept).
  static std::string BuildLookupRequest(const std::vector<int>& ids, const std::string& productVersion,
                                        const std::string& productType);
  // Reads a reply: false (and no row) unless it is an object with an integer "status" 1 and, when present, an
  // array "data" of objects whose eight values are integers. Of those, rows of asked ids with values in range
  // are appended, one per id (the last one given).
  static bool ReadLookupReply(const std::string& reply, const std::set<int>& asked, FormatInfoList& rows);

 private:
  CThumbnailManager() = default;
  ~CThumbnailManager();
  CThumbnailManager(const CThumbnailManager&) = delete;
  CThumbnailManager& operator=(const CThumbnailManager&) = delete;

  // The cache file's format id, or false when its name gives none on this iOS version.
  static bool InterFormatId(const std::string& path, int version, int& id);
  void InterStartLookup(const std::vector<int>& missing, CIOSDevice* device);

  FormatMap FormatTable;  // under m_mutexTable
  boost::mutex m_mutexTable;
  std::set<int> m_setAsked;      // under m_mutexLookup
  boost::thread m_threadLookup;  // under m_mutexLookup
  bool m_bLookupBusy = false;    // under m_mutexLookup
  boost::mutex m_mutexLookup;
};
