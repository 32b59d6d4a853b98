// CJsonConvert for messages, call history, notes and bookmarks.
#include "JsonCovert.h"
#include "JsonCovertHelp.h"

using namespace zu;

namespace {

void WriteMessage(const Tavro_SMSInfo& m, Json::Value& o) {
  o["Content"] = m.Content;
  o["Date"] = m.Date;
  o["ID"] = m.ID;
  o["MsgType"] = m.MsgType;
  o["Operator"] = m.Operator;
  o["Phone"] = m.Phone;
  o["Read"] = m.Read;
  o["ShowName"] = m.ShowName;
}

void WriteCall(const Tavro_CallHistoryInfo& c, Json::Value& o) {
  o["Date"] = c.Date;
  o["Duration"] = c.Duration;
  o["ID"] = c.ID;
  o["Number"] = c.Number;
  o["Operator"] = c.Operator;
  o["ShowName"] = c.ShowName;
  o["Type"] = c.Type;
}

void WriteBookmark(const Tavro_BookMark& b, Json::Value& o) {
  o["BookMark"] = b.BookMark;
  o["ID"] = b.ID;
  o["ParentID"] = b.ParentID;
  o["Position"] = b.Position;
  o["Title"] = b.ShowName;
  o["WebSite"] = b.WebSite;
}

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
    c.Duration = JsonInt(e, "Duration");
    c.Number = JsonText(e, "Number");
    c.Operator = JsonOperator(e, operation);
  });
}

void CJsonConvert::JsonConvert(const Tavro_NotesList& notes, std::string& out) {
  JsonListText(notes, out, [](const Tavro_Notes& n, Json::Value& o) {
    o["Author"] = n.Author;
    o["Content"] = n.Content;
    o["ContentType"] = n.ContentType;
    o["CreateTime"] = n.CreateTime;
    o["ID"] = n.ID;
    Json::Value& images = o["Image"] = Json::Value(Json::arrayValue);
    for (const auto& image : n.Image) images.append(image);
    o["ModifyTime"] = n.ModifyTime;
    o["Subject"] = n.Subject;
  });
}

bool CJsonConvert::JsonConvert(const std::string& text, Tavro_NotesList& notes) {
  return JsonReadList<Tavro_Notes>(text, notes, [](const Json::Value& e, Tavro_Notes& n) {
    n.Author = JsonText(e, "Author");
    n.Content = JsonText(e, "Content");
    n.ContentType = JsonText(e, "ContentType");
    n.ID = JsonText(e, "ID");
    n.CreateTime = JsonText(e, "CreateTime");
    n.ModifyTime = JsonText(e, "ModifyTime");
    n.Subject = JsonText(e, "Subject");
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
