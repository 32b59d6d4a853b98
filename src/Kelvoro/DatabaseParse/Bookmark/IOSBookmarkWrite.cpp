// Bookmarks module: the write (deletion of the trees that hold the changes, their rebuild with the changes) and
// the deletion session.
#include "Kelvoro/DatabaseParse/Bookmark/IOSBookmark.h"

#include "GUIDHelp.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/SyncChanges.h"
#include "WriteLog.h"

namespace {

void InterLog(const char* text) { CWriteLog::Get()->WriteIOSLog(text); }

// The record dictionary of a bookmark or a folder.
CVariant InterRecord(const Tavro_BookMark& item, bool bookmark) {
  CVariant record;
  record.Add("com.apple.syncservices.RecordEntityName",
             CVariant(bookmark ? CIOSBookmark::kBookmarkEntity : CIOSBookmark::kFolderEntity));
  if (bookmark)
    record.Add("url", CVariant(item.WebSite));
  // The parent goes out as an array of one text, the shape ParseRecord reads. A record at the top
  // has no parent key at all.
  if (!item.ParentID.empty())
    record.Add("parent", CVariant(std::vector<CVariant>{CVariant(item.ParentID)}));
  record.Add("name", CVariant(item.ShowName));
  record.Add("position", CVariant(item.Position));
  return record;
}

}  // namespace

struct CIOSBookmark::Rebuild {
  Tavro_BookMarkList folders, bookmarks;
  std::set<std::string> removed;                        // ids the request deletes: their trees are not rebuilt
  // Keyed by object because the ID inside it changes when the batch is sent, while the object
  // stays the same.
  std::map<const Tavro_BookMark*, std::string> before;  // each folder's id before the folder batch
  // Kept over both calls of InterRebuild, so that a second try does not send an accepted folder
  // batch again.
  bool foldersAccepted = false;
};

std::string CIOSBookmark::InterTopOf(const std::string& id) const {
  // With parents A to B and B to C, the walk from A gives C. With A to B and B to A it stops at B,
  // because A is in the set from the start.
  std::set<std::string> visited{id};
  std::string top = id;
  for (auto up = m_mapParent.find(top); up != m_mapParent.end(); up = m_mapParent.find(top)) {
    if (!visited.insert(up->second).second)
      break;
    top = up->second;
  }
  // The result can be an id that was named as a parent but never read as a record, so callers must
  // look it up before using it.
  return top;
}

int CIOSBookmark::UpdateBookmark(Tavro_BookMarkList& items) {
  Rebuild rebuild;
  std::set<std::string> tops;
  for (const auto& item : items) {
    if (item->Operator == Tavro_OperationType_None)
      continue;
    const std::string top = InterTopOf(item->ID);
    if (top != item->ID)
      tops.insert(top);
    if (tops.empty() && !item->ParentID.empty())
      tops.insert(item->ParentID);
    // The mark also covers what lies below: the rebuild does not descend into a removed folder, so
    // its contents are not sent again.
    if (item->Operator == Tavro_OperationType_Delete)
      rebuild.removed.insert(item->ID);
    (item->BookMark == 1 ? rebuild.bookmarks : rebuild.folders).push_back(item);
  }
  // Deletion entries name only records of the tree as read.
  CommonPathParamList deletions;
  std::list<std::string> trees;
  auto deleteRecord = [&](const std::string& id) {
    if (!m_mapBookmarks.count(id))
      return;
    boost::shared_ptr<CommonPathParam> deletion(new CommonPathParam);
    deletion->ID = id;
    deletions.push_back(deletion);
  };
  if (!tops.empty()) {
    for (const std::string& top : tops) {
      deleteRecord(top);
      // An id without a record may enter this list too; InterEnumFindFolder passes over it.
      trees.push_back(top);
    }
  } else {
    for (const auto& item : items) {
      if (item->Operator == Tavro_OperationType_None)
        continue;
      deleteRecord(item->ID);
      // A changed folder deleted here takes its tree with it on the phone: the tree is rebuilt.
      auto read = m_mapBookmarks.find(item->ID);
      // A changed bookmark needs no entry here, since it has nothing below it and is already in
      // the rebuild's own list.
      if (item->Operator == Tavro_OperationType_Modify && read != m_mapBookmarks.end() && read->second->BookMark == 0)
        trees.push_back(item->ID);
    }
  }
  // This session is ended before the rebuild opens its own. A failure is only logged, and the
  // changes are still sent.
  const int deleted = DeleteBookmark(deletions);
  if (deleted != 0)
    InterLog("DeleteBookmark fail");
  std::set<std::string> visited;
  InterEnumFindFolder(trees, rebuild, visited);
  // Must come before InterRebuild, which gives added folders new ids. Bookmarks of the caller
  // still name their parent by the id noted here.
  for (const auto& folder : rebuild.folders)
    rebuild.before[folder.get()] = folder->ID;
  int result = InterRebuild(rebuild);
  // A second try is made only when the deletion went through and named at least one record;
  // otherwise no tree was taken off the phone and the first code is returned.
  if (result != 0 && deleted == 0 && !deletions.empty())
    result = InterRebuild(rebuild);  // the deleted trees must come back
  return result;
}

void CIOSBookmark::InterEnumFindFolder(const std::list<std::string>& ids, Rebuild& rebuild,
                                       std::set<std::string>& visited) {
  for (const std::string& id : ids) {
    auto folder = m_mapBookmarks.find(id);
    // The order of the tests matters: an id enters the visited set only when it is a known record
    // that is not being removed.
    if (folder == m_mapBookmarks.end() || rebuild.removed.count(id) || !visited.insert(id).second)
      continue;
    // This marks the record held in m_mapBookmarks itself, not a copy. If the phone renames it
    // later, its ID changes there while the map key stays as read.
    folder->second->Operator = Tavro_OperationType_Modify;
    rebuild.folders.push_back(folder->second);
    std::list<std::string> subfolders;
    auto children = m_mapChildren.find(id);
    for (const std::string& childId : children != m_mapChildren.end() ? children->second : std::list<std::string>()) {
      auto child = m_mapBookmarks.find(childId);
      if (child == m_mapBookmarks.end() || rebuild.removed.count(childId))
        continue;
      if (child->second->BookMark == 0) {
        // Subfolders wait until this folder's children are sorted, and each folder is appended
        // before its descent, so a parent stands ahead of its subfolders in the batch.
        subfolders.push_back(childId);
      } else {
        child->second->Operator = Tavro_OperationType_Modify;
        rebuild.bookmarks.push_back(child->second);
      }
    }
    if (!subfolders.empty())
      InterEnumFindFolder(subfolders, rebuild, visited);
  }
}

int CIOSBookmark::InterRebuild(Rebuild& rebuild) {
  CIOSServiceHandle connection;
  int result = m_pDevice->InterBeginMobileSync(kDataClass, connection.Put());
  if (result != 0) {
    InterLog("bookmark InterBeginMobileSync fail");
    return result;
  }
  if (!rebuild.foldersAccepted) {
    std::map<std::string, Tavro_BookMark*> sent;
    result = InterCreateBookmakr(connection.Get(), rebuild.folders, false, &sent);
    if (result == 0) {
      rebuild.foldersAccepted = true;
      // Bookmarks name a folder the batch renamed by its final id: the caller's id or the one it was sent under.
      std::map<std::string, std::string> renamed;
      // An added folder the caller called "n1" is sent as G and renamed P by the phone. This loop
      // maps G to P and the next maps "n1" to P, so a bookmark under either name ends with P.
      for (const auto& entry : sent)
        renamed[entry.first] = entry.second->ID;
      for (const auto& folder : rebuild.before)
        renamed[folder.second] = folder.first->ID;
      for (const auto& bookmark : rebuild.bookmarks) {
        auto name = renamed.find(bookmark->ParentID);
        if (name != renamed.end())
          bookmark->ParentID = name->second;
      }
    }
  }
  // Bookmarks go last because their ParentID must already be the folder's final id. On a second
  // try with the folders accepted, the result is still 0 from the session start and this is the
  // first batch sent.
  if (result == 0)
    result = InterCreateBookmakr(connection.Get(), rebuild.bookmarks, true, nullptr);
  if (result != 0)
    InterLog("bookmark InterCreateBookmakr fail");
  // Reached after a failed batch as well; only a session that did not start is left without this
  // call.
  CIOSDevice::InterEndMobileSync(connection.Get(), kDataClass);
  return result;
}

int CIOSBookmark::InterCreateBookmakr(long long connection, Tavro_BookMarkList& items, bool bookmarks,
                                      std::map<std::string, Tavro_BookMark*>* sent) {
  CSyncChanges changes(kDataClass, ios_result::kBadReply);
  std::map<std::string, Tavro_BookMark*> remembered;
  for (const auto& item : items) {
    switch (item->Operator) {
      case Tavro_OperationType_Add:
        // The id is made before the record is put and remembered, as both use it. A repeated batch
        // makes another one, and the ids noted in the rebuild still lead to the object.
        item->ID = CGUIDHelp::CreateGUID_D();
        changes.Put(item->ID, InterRecord(*item, bookmarks));
        remembered[item->ID] = item.get();
        break;
      case Tavro_OperationType_Modify:
        changes.Put(item->ID, InterRecord(*item, bookmarks));
        remembered[item->ID] = item.get();
        break;
      case Tavro_OperationType_Delete:
        // An id that was not in the tree as read is left out, so such a deletion alone gives an
        // empty batch.
        if (m_mapBookmarks.count(item->ID))
          changes.Delete(item->ID);
        break;
      default:
        break;
    }
  }
  // An empty batch counts as success without a message, and the caller's map of sent items stays
  // untouched.
  if (changes.Empty())
    return 0;
  // The callbacks hold plain pointers; the list passed in keeps the items alive until the exchange
  // is over. The map key stays the sent id even after the item has a new one.
  for (const auto& entry : remembered) {
    Tavro_BookMark* item = entry.second;
    changes.Remap(
        entry.first, [item](const std::string& id) { item->ID = id; }, false);
  }
  if (sent)
    *sent = remembered;
  return changes.Exchange(connection, bookmarks ? kBookmarkEntity : kFolderEntity);
}

int CIOSBookmark::DeleteBookmark(CommonPathParamList& items) {
  CIOSServiceHandle connection;
  int result = m_pDevice->InterBeginMobileSync(kDataClass, connection.Put());
  if (result != 0)
    return result;
  result = InterDeleteBookmark(connection.Get(), items);
  CIOSDevice::InterEndMobileSync(connection.Get(), kDataClass);
  return result;
}

int CIOSBookmark::InterDeleteBookmark(long long connection, CommonPathParamList& items) {
  CSyncChanges changes(kDataClass, ios_result::kBadReply);
  for (const auto& item : items)
    changes.Delete(item->ID);
  // Folders are deleted under the bookmark entity too. An empty list gives 0, though the session
  // has been opened by then.
  return changes.Empty() ? 0 : changes.Exchange(connection, kBookmarkEntity);
}
