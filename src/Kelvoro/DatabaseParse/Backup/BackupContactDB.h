// Reader of a local copy of the phone's address book ("AddressBook.sqlitedb"): contacts with their phone,
// e-mail, postal-address, instant-message and group items, and an index from phone number to name. It also
// owns the label tables that turn the phone's label texts into label types and back.
// External synchronization required: one thread loads and queries a reader; the static functions are
// safe for concurrent use.
#pragma once

#include <list>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Records/TavroContactItems.h"
#include "Sqlite3/SqliteOperator.h"

class CBackupContactDB {
 public:
  CBackupContactDB();
  ~CBackupContactDB();
  CBackupContactDB(const CBackupContactDB&) = delete;
  CBackupContactDB& operator=(const CBackupContactDB&) = delete;

  // Adds the database's contacts to the list and their numbers to the index; clears nothing. A file that
  // is missing, not a database or lacks a table gives fewer or no contacts. False, with the list and the
  // index as they were, when the database could not be read (busy past the wait, an I/O error, damage).
  bool LoadDB(const std::string& path);
  // The name of the contact that owns the number (compared normalised); the name is left as it was when no
  // contact does.
  void QueryNameByNumber(const std::string& number, std::string& name) const;
  // The number with every strip text of the module object removed, text by text in their order.
  static std::string NormalizeNumber(const std::string& number);

  // Label type of a label text in the phone's or the plain form; "other" is 100 (own label) when the item
  // has a label text of its own and 99 when not; an unknown text is 99. The kind plays no part.
  static void LabelToTextType(Tavro_ContactItemType kind, const std::string& itemLabel, const std::string& label,
                              Tavro_ContactItemLabelType& type);
  // The plain form of a label type ("other" for 99 and 100); "" for a type without one.
  static std::string TypeToLabelText(Tavro_ContactItemType kind, Tavro_ContactItemLabelType type);

  Tavro_ContactInfoList m_listContacts;  // in the order of the person rows

 private:
  // The statements of one load, prepared once on the open connection.
  struct Statements;
  void LoadGroup(Statements& sql, std::map<std::string, std::string>& groupNames,
                 std::map<std::string, std::list<std::string>>& personGroups);
  void LoadMulitValue(Statements& sql, const boost::shared_ptr<Tavro_ContactInfo>& contact);
  void LoadMulitValueEntry(Statements& sql, const boost::shared_ptr<Tavro_ContactInfo>& contact);
  void LoadMulitValueEntryAddress(Statements& sql, int uid, const boost::shared_ptr<Tavro_AddressInfo>& address);
  void LoadMulitValueEntryIM(Statements& sql, int uid, const boost::shared_ptr<Tavro_IMInfo>& account);

  std::map<std::string, std::string> m_mapNumberToName;  // normalised number -> display name
  CSqliteDb m_db;                                        // open only while LoadDB runs
};
