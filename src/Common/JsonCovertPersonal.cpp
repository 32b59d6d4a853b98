// CJsonConvert for messages, call history, notes and bookmarks.
#include "JsonCovert.h"
#include "JsonCovertHelp.h"

using namespace zu;

namespace {

// Turns messages, calls, notes and bookmarks into JSON and back, a list at a time. The named Write
// lambdas accept different writers, so one lambda serves both the string overload, through
// JsonListText, and the Json::Value overload, through JsonListInto, and the two cannot drift apart
// in their keys. Notes have only a string overload, so their lambda sits inside it. The read
// overloads give JsonReadList a lambda that fills one record and sets its Operator through
// JsonOperator.
const auto WriteMessage = [](const Tavro_SMSInfo& m, auto& o) {
  o.Member("Content", m.Content);
  o.Member("Date", m.Date);
  o.Member("ID", m.ID);
  o.Member("MsgType", m.MsgType);
  o.Member("Operator", m.Operator);
  o.Member("Phone", m.Phone);
  o.Member("Read", m.Read);
  o.Member("ShowName", m.ShowName);
};

const auto WriteCall = [](const Tavro_CallHistoryInfo& c, auto& o) {
  // The keys stand in byte order, which CJsonTextWriter writes straight through; a key added out
  // of place would make it sort each object as it ends.
  o.Member("Date", c.Date);
  o.Member("Duration", c.Duration);
  o.Member("ID", c.ID);
  o.Member("Number", c.Number);
  o.Member("Operator", c.Operator);
  o.Member("ShowName", c.ShowName);
  o.Member("Type", c.Type);
};

const auto WriteBookmark = [](const Tavro_BookMark& b, auto& o) {
  o.Member("BookMark", b.BookMark);
  o.Member("ID", b.ID);
  o.Member("ParentID", b.ParentID);
  o.Member("Position", b.Position);
  // ShowName travels under the key Title, and the bookmark reader maps it back, so both sides must
  // change together.
  o.Member("Title", b.ShowName);
  o.Member("WebSite", b.WebSite);
};

}  // namespace

void CJsonConvert::JsonConvert(const Tavro_SMSInfoList& messages, std::string& out) {
  JsonListText(messages, out, WriteMessage);
}

void CJsonConvert::JsonConvert(const Tavro_SMSInfoList& messages, Json::Value& out) {
  JsonListInto(messages, out, WriteMessage);
}

bool CJsonConvert::JsonConvert(const std::string& text, Tavro_SMSInfoList& messages, Tavro_OperationType operation) {
  return JsonReadList<Tavro_SMSInfo>(text, messages, [operation](const Json::Value& e, Tavro_SMSInfo& m) {
    m.ID = JsonText(e, "ID");
    m.ShowName = JsonText(e, "ShowName");
    m.Phone = JsonText(e, "Phone");
    m.Content = JsonText(e, "Content");
    m.Date = JsonText(e, "Date");
    // JsonInt takes true as 1, but text such as "1" as 0, so senders must give a number or a
    // boolean.
    m.Read = JsonInt(e, "Read");
    m.MsgType = JsonInt(e, "MsgType");
    m.Operator = JsonOperator(e, operation);
  });
}

void CJsonConvert::JsonConvert(const Tavro_CallHistoryInfoList& calls, std::string& out) {
  JsonListText(calls, out, WriteCall);
}

void CJsonConvert::JsonConvert(const Tavro_CallHistoryInfoList& calls, Json::Value& out) {
  JsonListInto(calls, out, WriteCall);
}

bool CJsonConvert::JsonConvert(const std::string& text, Tavro_CallHistoryInfoList& calls,
                               Tavro_OperationType operation) {
  return JsonReadList<Tavro_CallHistoryInfo>(text, calls, [operation](const Json::Value& e, Tavro_CallHistoryInfo& c) {
    c.ID = JsonText(e, "ID");
    c.ShowName = JsonText(e, "ShowName");
    c.Type = JsonInt(e, "Type");
    c.Date = JsonText(e, "Date");
    // A real is cut toward zero, 61.8 giving 61, and a missing duration reads as 0.
    c.Duration = JsonInt(e, "Duration");
    c.Number = JsonText(e, "Number");
    c.Operator = JsonOperator(e, operation);
  });
}

void CJsonConvert::JsonConvert(const Tavro_NotesList& notes, std::string& out) {
  JsonListText(notes, out, [](const Tavro_Notes& n, auto& o) {
    o.Member("Author", n.Author);
    o.Member("Content", n.Content);
    o.Member("ContentType", n.ContentType);
    o.Member("CreateTime", n.CreateTime);
    o.Member("ID", n.ID);
    // Member takes a single value, so the array is opened and closed by hand: images a and b give
    // "Image":["a","b"], and a note without images gives an empty array.
    o.Key("Image");
    o.StartArray();
    for (const auto& image : n.Image)
      o.Value(image);
    o.EndArray();
    o.Member("ModifyTime", n.ModifyTime);
    o.Member("Subject", n.Subject);
  });
}

bool CJsonConvert::JsonConvert(const std::string& text, Tavro_NotesList& notes) {
  // Image is not read here, so the field keeps what the record already holds.
  return JsonReadList<Tavro_Notes>(text, notes, [](const Json::Value& e, Tavro_Notes& n) {
    n.Author = JsonText(e, "Author");
    n.Content = JsonText(e, "Content");
    n.ContentType = JsonText(e, "ContentType");
    n.ID = JsonText(e, "ID");
    n.CreateTime = JsonText(e, "CreateTime");
    n.ModifyTime = JsonText(e, "ModifyTime");
    n.Subject = JsonText(e, "Subject");
    // This overload has no operation parameter, so JsonOperator is given the None value for every
    // note.
    n.Operator = JsonOperator(e, Tavro_OperationType_None);
  });
}

void CJsonConvert::JsonConvert(const Tavro_BookMarkList& bookmarks, std::string& out) {
  JsonListText(bookmarks, out, WriteBookmark);
}

void CJsonConvert::JsonConvert(const Tavro_BookMarkList& bookmarks, Json::Value& out) {
  JsonListInto(bookmarks, out, WriteBookmark);
}

bool CJsonConvert::JsonConvert(const std::string& text, Tavro_BookMarkList& bookmarks, Tavro_OperationType operation) {
  return JsonReadList<Tavro_BookMark>(text, bookmarks, [operation](const Json::Value& e, Tavro_BookMark& b) {
    b.WebSite = JsonText(e, "WebSite");
    b.ShowName = JsonText(e, "Title");
    b.ID = JsonText(e, "ID");
    b.ParentID = JsonText(e, "ParentID");
    b.BookMark = JsonInt(e, "BookMark");
    b.Position = JsonInt(e, "Position");
    b.Operator = JsonOperator(e, operation);
  });
}
