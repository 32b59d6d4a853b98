// Safari bookmarks and bookmark folders over MobileSync ("com.apple.Bookmarks"): the read into a tree keyed by
// record id, and the write that deletes the top-level trees holding the changes and rebuilds them with the
// changes in a second session.
// External synchronization required: a module serves one request on one thread.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>

#include "Kelvoro/SyncModuleBase.h"
#include "Records/TavroBaseItem.h"
#include "Records/TavroPersonalItems.h"

class CIOSBookmark : public CSyncModuleBase {
 public:
  static constexpr const char* kDataClass = "com.apple.Bookmarks";
  static constexpr const char* kBookmarkEntity = "com.apple.bookmarks.Bookmark";
  static constexpr const char* kFolderEntity = "com.apple.bookmarks.Folder";

  explicit CIOSBookmark(CIOSDevice* device);

  // Enters the batch's records (those with a text entity) into the three maps.
  int ParseRecord(std::map<std::string, CVariant>* records) override;

  // Applies the list's changes (items whose Operator is not 0) after a read of this module: deletes the top-level
  // trees (as read) that hold them, then sends the folders and the bookmarks of those trees with the changes in
  // front, in a second session that is tried once more when trees were deleted and it failed. Sets the ids of
  // added items and of items the phone renamed, and the ParentIDs naming renamed folders. 0; the second
  // session's start code; 3001, 3002, or 9 (an answer of another shape or a cancellation) of the folder batch
  // (the bookmark batch is then not sent) or of the bookmark batch.
  int UpdateBookmark(Tavro_BookMarkList& items);
  // One session deleting the records the items name: 0, the session start's code, 3001, 3002 or 9.
  int DeleteBookmark(CommonPathParamList& items);

  std::map<std::string, boost::shared_ptr<Tavro_BookMark>> m_mapBookmarks;  // record id -> record, as read
  std::map<std::string, std::list<std::string>> m_mapChildren;              // parent id -> child ids, in reading order
  std::map<std::string, std::string> m_mapParent;  // record id -> parent id, for records read with one

 private:
  // The batches of the second session; the folders' ids before it and whether the folder batch was accepted.
  struct Rebuild;
  // The top-level ancestor of the id in the tree as read (the id itself at the top); a parent cycle stops the walk.
  std::string InterTopOf(const std::string& id) const;
  // Appends the folders named and, below them, their bookmarks and subfolders (Operator 2) to the batches,
  // passing over the folders in `removed` and what lies below them; `visited` stops parent cycles.
  void InterEnumFindFolder(const std::list<std::string>& ids, Rebuild& rebuild, std::set<std::string>& visited);
  // One second session: the folder batch (unless accepted before), then the bookmark batch.
  int InterRebuild(Rebuild& rebuild);
  // Sends the items as one batch of bookmarks or of folders on the open session; 0 without records. Added items
  // get new ids first; `sent` receives each item under the id it was sent with.
  int InterCreateBookmakr(long long connection, Tavro_BookMarkList& items, bool bookmarks,
                          std::map<std::string, Tavro_BookMark*>* sent);
  int InterDeleteBookmark(long long connection, CommonPathParamList& items);
};
