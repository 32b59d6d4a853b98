// CJsonConvert for request items (CommonPathParam).
#include "JsonCovert.h"
#include "JsonCovertHelp.h"

using namespace zu;

// Reads request items from JSON, leaving a field alone when its key is absent or null, and writes
// lists of them with Param reduced to true or false.
bool CJsonConvert::JsonConvert(const std::string& text, CommonPathParamList& items) {
  return JsonReadList<CommonPathParam>(text, items, [](const Json::Value& e, CommonPathParam& item) {
    // Only present, non-null keys are copied.
    if (!JsonMember(e, "Path").isNull())
      item.Path = JsonText(e, "Path");
    if (!JsonMember(e, "ID").isNull())
      item.ID = JsonText(e, "ID");
    if (!JsonMember(e, "ImportPath").isNull())
      item.ImportPath = JsonText(e, "ImportPath");
    if (!JsonMember(e, "Param").isNull()) {
      item.ParamText = JsonText(e, "Param");
      // Points into the item itself; a memberwise copy would still refer to the first item's text.
      item.Param = &item.ParamText;
    }
  });
}

void CJsonConvert::JsonConvert(const CommonPathParamList& items, std::string& out) {
  JsonListText(items, out, [](const CommonPathParam& item, auto& o) {
    o.Member("ID", item.ID);
    o.Member("Param", item.Param != nullptr);
    o.Member("Path", item.Path);
  });
}
