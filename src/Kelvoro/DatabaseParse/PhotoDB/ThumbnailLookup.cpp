// The lookup of unknown thumbnail formats at the maker's service: request, reply and storing the rows.
#include "Kelvoro/DatabaseParse/PhotoDB/ThumbnailManager.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>

#include <json/json.h>

#include "Kelvoro/KelvoroModule.h"
#include "XNetCore/XNetCore.h"

namespace {

// The reply's keys, in the order of FormatInfo's fields.
const char* const kReplyKeys[] = {"formatID",          "width",         "height",     "verticalPadding",
                                  "horizontalPadding", "thmbBlockSize", "appleWidth", "appleHeight"};

// Works byte by byte, so a space becomes %20 and a multi-byte character becomes several escapes,
// while "iPhone8,1" passes unchanged.
std::string InterFormEncode(const std::string& text) {
  std::string out;
  // The unsigned type matters: isalnum needs a non-negative value, and a negative char would print
  // as more than two hex digits.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == ',') {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

bool InterInRange(const FormatInfo& row) {
  const auto edge = [](int v) { return v > 0 && v <= CThumbnailManager::kMaxFormatEdge; };
  const auto padding = [](int v) { return v >= 0 && v <= CThumbnailManager::kMaxFormatEdge; };
  return edge(row.width) && edge(row.height) && edge(row.appleWidth) && edge(row.appleHeight) &&
         padding(row.verticalPadding) && padding(row.horizontalPadding) && row.thmbBlockSize > 0 &&
         row.thmbBlockSize <= CThumbnailManager::kMaxBlockSize;
}

// An integer value of the object, 0 when the key is missing; false for a value of another kind.
bool InterReadInt(const Json::Value& object, const char* key, int& value) {
  // Reading through the const reference yields null for a missing key without adding it; an
  // explicit null therefore also counts as 0.
  const Json::Value& member = object[key];
  if (member.isNull()) {
    value = 0;
    return true;
  }
  // The type is tested as well because isInt alone also accepts a real such as 3.0; isInt then
  // rejects integers too large for int.
  const bool integer = member.type() == Json::intValue || member.type() == Json::uintValue;
  if (!integer || !member.isInt())
    return false;
  value = member.asInt();
  return true;
}

}  // namespace

// Ids 4031 and 4132 with "9.3" and "iPhone8,1" give
// "FormatID=4031,4132,&IOSVer=9.3&Device=iPhone8,1".
std::string CThumbnailManager::BuildLookupRequest(const std::vector<int>& ids, const std::string& productVersion,
                                                  const std::string& productType) {
  std::string body = "FormatID=";
  for (int id : ids)
    body += std::to_string(id) + ",";
  return body + "&IOSVer=" + InterFormEncode(productVersion) + "&Device=" + InterFormEncode(productType);
}

bool CThumbnailManager::ReadLookupReply(const std::string& reply, const std::set<int>& asked, FormatInfoList& rows) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // The size is tested first so that an oversized reply is never parsed, and the object test must
  // precede the look-ups by key below.
  if (reply.size() > kMaxReplyBytes || !reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors) ||
      !root.isObject())
    return false;
  int status = 0;
  if (!InterReadInt(root, "status", status) || status != 1)
    return false;
  const Json::Value& data = root["data"];
  if (!data.isNull() && !data.isArray())
    return false;
  // Rows gather here first, so a bad element further on leaves the caller's list untouched; they
  // are appended in ascending id order.
  std::map<int, FormatInfo> found;
  for (const Json::Value& element : data) {
    if (!element.isObject())
      return false;
    int values[8] = {0};
    for (int i = 0; i < 8; ++i) {
      if (!InterReadInt(element, kReplyKeys[i], values[i]))
        return false;
    }
    // The positions tie kReplyKeys to FormatInfo's field order, so both must change together. A
    // missing padding passes as 0, but a missing edge or block size fails the range check.
    const FormatInfo row = {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]};
    if (asked.count(row.formatID) && InterInRange(row))
      found[row.formatID] = row;
  }
  for (const auto& entry : found)
    rows.push_back(boost::shared_ptr<FormatInfo>(new FormatInfo(entry.second)));
  return true;
}

// Runs on the lookup thread without m_mutexLookup held. Every failure just returns and leaves the
// table as it was; the ids stay marked as asked.
void CThumbnailManager::Cloude(std::vector<int> ids, std::string productVersion, std::string productType) {
  std::string base = _AtlModuleIOS.GetSetting(kBaseUrlSetting);
  if (base.empty())
    return;
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  std::string reply;
  if (NetCore_HttpRequest(base + kLookupPath, BuildLookupRequest(ids, productVersion, productType), reply, nullptr, 1,
                          kLookupTimeoutSeconds) != 0)
    return;
  FormatInfoList rows;
  if (!ReadLookupReply(reply, std::set<int>(ids.begin(), ids.end()), rows))
    return;
  FormatInfoList stored;
  CSqliteManager::get_instance()->GetPhotoThumbnailFormat(stored);
  // The whole batch is dropped if it would pass the limit: with 1000 rows stored, 24 more are
  // accepted and 25 are not.
  if (stored.size() + rows.size() > kMaxStoredFormats)
    return;
  CSqliteManager::get_instance()->InsertPhotoThumbnailFormat(rows);
  ReloadDatabase();
}
