// Message, call-history, note and bookmark records.
#pragma once

#include <list>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Records/TavroBaseItem.h"

// One text message; ShowName is the contact name that belongs to Phone.
class Tavro_SMSInfo : public Tavro_BaseItem {
 public:
  std::string Phone;
  std::string Content;
  int MsgType = 0;  // iOS: 1 received, 4 sent, 5 not sent
  std::string Date;
  int Read = 0;
};

// One call-log entry; ShowName is the contact name that belongs to Number.
class Tavro_CallHistoryInfo : public Tavro_BaseItem {
 public:
  std::string Number;
  int Duration = 0;  // seconds
  std::string Date;
  int Type = 0;
};

class Tavro_Notes : public Tavro_BaseItem {
 public:
  std::string Author;
  std::string Content;
  std::string ContentType;
  std::string Subject;
  std::string CreateTime;
  std::string ModifyTime;
  std::vector<std::string> Image;
};

// A bookmark or a bookmark folder; ShowName is its title.
class Tavro_BookMark : public Tavro_BaseItem {
 public:
  std::string ParentID;
  std::string WebSite;
  int BookMark = 1;  // 1 bookmark, 0 folder
  int Position = 1;
};

typedef std::list<boost::shared_ptr<Tavro_SMSInfo>> Tavro_SMSInfoList;
typedef std::list<boost::shared_ptr<Tavro_CallHistoryInfo>> Tavro_CallHistoryInfoList;
typedef std::list<boost::shared_ptr<Tavro_Notes>> Tavro_NotesList;
typedef std::list<boost::shared_ptr<Tavro_BookMark>> Tavro_BookMarkList;
