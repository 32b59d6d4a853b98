// The launch word, the launching program's record, and the application information built from them.
#include "LaunchInfo/LaunchInfo.h"

#include "Utils/JsonRead.h"

namespace {

// Turns the launch argument into a record of the launching program and into the application
// information given to the framework. AppLaunchCheck finds the word, ParseLaunchArgs decodes its
// payload, and initAppInfo stores the record and builds the information from it. Later calls read
// the record's language through appLang, and changeLang replaces it. The mutex guards the word and
// the record; it is not recursive, so no method may hold it while calling another that locks it.
const char kArgMarker[] = "arg=";
const char kHashMarker[] = "&hash=";

// "v" in front of a version that holds no lower-case v.
std::string InterVersion(std::string version) {
  // "3.2" becomes "v3.2" and "v3.2" stays. An empty version becomes "v", and "3.2-dev" is left
  // alone because of the v in "dev".
  return version.find('v') == std::string::npos ? "v" + version : version;
}

}  // namespace

LaunchInfo::LaunchInfo(zu::IUtilityFramework& framework) : m_framework(framework) {}

void LaunchInfo::AppLaunchCheck(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    const std::string word(argv[i]);
    m_framework.I("argv[" + std::to_string(i) + "] length " + std::to_string(word.size()));
    // The last marker in the word counts: "arg=A&arg=QUJD&hash=12" gives the payload "QUJD".
    const size_t last = word.rfind(kArgMarker);
    if (last == std::string::npos)
      continue;
    if (word.size() > kMaxLaunchWordBytes) {
      m_framework.E("the launch word is longer than " + std::to_string(kMaxLaunchWordBytes) + " bytes: ignored");
      // The search ends here; later arguments are not tried, and neither the word nor a record is
      // set.
      return;
    }
    {
      // The lock ends with this block because ParseLaunchArgs leads to initAppInfo, which takes it
      // again.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_launchWord = word;
    }
    // sizeof counts the closing null, so 5 - 1 = 4 characters are skipped.
    std::string payload = word.substr(last + sizeof(kArgMarker) - 1);
    // Without a hash marker find gives npos and the whole rest is kept.
    payload = payload.substr(0, payload.find(kHashMarker));
    ParseLaunchArgs(payload);
    return;
  }
}

std::optional<std::string> LaunchInfo::encodeLaunchArgs() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_launchWord;
}

std::optional<OrlindeInfo> LaunchInfo::orlindeInfo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_info;
}

void LaunchInfo::ParseLaunchArgs(const std::string& payload) {
  const std::string decoded = m_framework.Base64Decode(payload);
  // A payload that decodes to nothing leaves the record absent, while encodeLaunchArgs still
  // returns the word.
  if (!decoded.empty())
    initAppInfo(decoded);
}

void LaunchInfo::initAppInfo(const std::string& json) {
  // JSON that gives no dictionary is read as an empty object, so a record is still stored, with
  // its version as "v".
  const Json::Value launch = m_framework.JsonToDictionary(json).value_or(Json::Value(Json::objectValue));
  OrlindeInfo info;
  info.windowNumber = zu::json::IntOf(launch["ptr"]);
  info.processId = zu::json::IntOf(launch["pid"]);
  info.name = zu::json::TextOf(launch["name"]);
  info.version = InterVersion(zu::json::TextOf(launch["version"]));
  info.langCode = zu::json::TextOf(launch["lang"]);
  info.listenPort = zu::json::IntOf(launch["port"]);
  info.strCaller = zu::json::TextOf(launch["caller"]);
  info.windowInfoDict = InterOnScreenWindow(info.windowNumber);
  {
    // The record is stored, and the lock released, before the information is built:
    // getCommAppInfoWithAppLang reads the version back through orlindeInfo, which locks again.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info = info;
  }
  m_framework.initWithCommAppInfo(getCommAppInfoWithAppLang(m_framework.GetLangName(info.langCode), appType()));
}

Tavro_CommAppInfo LaunchInfo::getCommAppInfoWithAppLang(const std::string& appLang, const std::string& type) {
  const Tavro_CommProductInfo product = m_framework.getInfoWithProductID(kProductId, appLang, type);
  Tavro_CommAppInfo app;
  app.appID = kProductId;
  app.appName = product.identify;
  app.appLocalizedName = product.localizedName;
  // Without a record the version keeps its default.
  if (const std::optional<OrlindeInfo> info = orlindeInfo())
    app.appVersion = info->version;
  app.appType = type;
  app.appLang = appLang;
  app.appImage = appLogo();
  app.urlHome = product.urlHome;
  app.order = product.urlOrder;
  app.urlSupport = product.urlSupport;
  // The product has one order address, which serves for renewal too.
  app.renew = product.urlOrder;
  app.urlFAQ = product.urlFAQ;
  app.urlForum = product.urlForum;
  app.urlProduct = product.urlProduct;
  return app;
}

std::optional<Json::Value> LaunchInfo::InterOnScreenWindow(int windowNumber) {
  std::call_once(m_windowsOnce, [this] { m_framework.I("the window list is unavailable here: there is no window"); });
  return std::nullopt;
}

void LaunchInfo::updateInfo() { m_framework.setAppInfo(getCommAppInfoWithAppLang(appLang(), appType())); }

void LaunchInfo::changeLang(const std::string& lang) {
  m_framework.setAppInfo(getCommAppInfoWithAppLang(lang, appType()));
  // The record holds a code while callers pass a name, so the name is converted, before locking to
  // keep the framework call outside the mutex. Without a record the new language reaches the
  // framework but is not remembered here.
  const std::string code = m_framework.GetLangCode(lang);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_info)
    m_info->langCode = code;
}

std::string LaunchInfo::appLang() {
  const std::optional<OrlindeInfo> info = orlindeInfo();
  return m_framework.GetLangName(info ? info->langCode : std::string());
}

Json::Value LaunchInfo::GetAppInfosWithAppIDs(const Json::Value& ids) {
  const std::string lang = appLang();
  // Typed as an array from the start, so ids that are no array give "V": [] rather than null.
  Json::Value entries(Json::arrayValue);
  if (ids.isArray()) {
    for (const Json::Value& id : ids) {
      const Tavro_CommProductInfo product =
          m_framework.getInfoWithProductID(zu::json::WholeNumberOf(id), lang, appType());
      Json::Value entry;
      // The id goes back as it was received, while the lookup used its whole-number form.
      entry["AppID"] = id;
      zu::json::SetIfGiven(entry, "Name", product.identify);
      zu::json::SetIfGiven(entry, "LocalizedName", product.localizedName);
      // Made an object up front, so "UrlInfo" is {} rather than null when no address is set.
      Json::Value urls(Json::objectValue);
      zu::json::SetIfGiven(urls, "Home", product.urlHome);
      zu::json::SetIfGiven(urls, "Renew", product.urlOrder);
      zu::json::SetIfGiven(urls, "Order", product.urlOrder);
      zu::json::SetIfGiven(urls, "FAQ", product.urlFAQ);
      zu::json::SetIfGiven(urls, "Forum", product.urlForum);
      zu::json::SetIfGiven(urls, "Support", product.urlSupport);
      entry["UrlInfo"] = urls;
      entries.append(entry);
    }
  }
  Json::Value reply;
  reply["K"] = "ResponseGetSoftwareInfo";
  reply["V"] = entries;
  return reply;
}
