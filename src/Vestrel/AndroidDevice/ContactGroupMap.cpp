// The translation of contact-group members between the host and the companion app.
#include "Vestrel/AndroidDevice/ContactGroupMap.h"

#include <utility>

#include <json/json.h>

#include "JsonText.h"

namespace {

typedef std::pair<const char*, const char*> MemberPair;  // (from, to)

const MemberPair kToApp[] = {{"AlbumName", "GroupName"}, {"AlbumID", "ID"}, {"Operator", "Operator"}};
// "Operator" has no entry here, so it is dropped on the way to the host.
const MemberPair kToHost[] = {{"GroupName", "AlbumName"}, {"ID", "AlbumID"}};

// N is deduced from the table, so both lengths share one loop. Toward the app,
// {"AlbumName":"Work","Count":3} becomes {"GroupName":"Work","ID":null,"Operator":null}.
template <size_t N>
Json::Value InterMap(const Json::Value& groups, const MemberPair (&members)[N]) {
  Json::Value out(Json::arrayValue);
  for (const Json::Value& group : groups) {
    if (!group.isObject())
      continue;
    Json::Value mapped(Json::objectValue);
    for (const MemberPair& member : members)
      mapped[member.second] = group.isMember(member.first) ? group[member.first] : Json::Value();
    out.append(mapped);
  }
  return out;
}

}  // namespace

void MapContactGroups(std::string& json, ContactGroupDirection direction) {
  Json::Value groups;
  if (!zu::ParseJson(json, groups) || !groups.isArray())
    return;
  // The choice is between two calls, not two tables, because arrays of different length would
  // decay to pointers and lose N.
  json = zu::toSimpleString(direction == kGroupsToApp ? InterMap(groups, kToApp) : InterMap(groups, kToHost));
}
