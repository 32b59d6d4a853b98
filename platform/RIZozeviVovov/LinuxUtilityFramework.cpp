// The framework's set-up, catalogue, languages, log and services on Linux.
#include "RIZozeviVovov/LinuxUtilityFramework.h"

#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <filesystem>
#include <utility>

namespace zu {

namespace {

// Sends the framework's messages to one named log4cplus logger, answers product and language
// lookups from tables, and turns account window, feedback, update and plug-in requests into log
// lines. ConfigureLinuxLog belongs before the first message, because it gives the logger its
// appender, layout and level. The lookups read only data fixed at construction or compile time, so
// they need no lock.
log4cplus::Logger InterLogger() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("Hallomir")); }

// Language codes and the names the catalogue knows them by.
const std::pair<const char*, const char*> kLanguages[] = {
    {"en", "English"}, {"fr", "French"},   {"de", "German"}, {"es", "Spanish"}, {"it", "Italian"}, {"pt", "Portuguese"},
    {"nl", "Dutch"},   {"ja", "Japanese"}, {"ko", "Korean"}, {"zh", "Chinese"}, {"ar", "Arabic"},  {"ru", "Russian"},
};

}  // namespace

void ConfigureLinuxLog(const std::string& logFolder) {
  log4cplus::SharedAppenderPtr appender;
  std::error_code error;
  if (!logFolder.empty())
    std::filesystem::create_directories(logFolder, error);
  // With an error code passed in, create_directories reports failure there instead of throwing, so
  // a folder that cannot be made leads to standard error just as an empty one does. Both appenders
  // flush after each line, and the file is opened for appending, so lines of earlier runs stay.
  if (logFolder.empty() || error)
    appender = new log4cplus::ConsoleAppender(true, true);
  else
    appender = new log4cplus::FileAppender(LOG4CPLUS_STRING_TO_TSTRING(logFolder + "/Hallomir.log"), std::ios_base::app,
                                           true, true);
  appender->setLayout(
      std::make_unique<log4cplus::PatternLayout>(LOG4CPLUS_TEXT("%D{%Y-%m-%d %H:%M:%S.%q} [%t] %-5p %m%n")));
  log4cplus::Logger logger = InterLogger();
  // Old appenders go first; otherwise a second call would write each line twice.
  logger.removeAllAppenders();
  logger.addAppender(appender);
  logger.setLogLevel(log4cplus::INFO_LOG_LEVEL);
}

void CLinuxUtilityFramework::initWithCommAppInfo(const Tavro_CommAppInfo& info) {
  I("framework set up for application " + std::to_string(info.appID));
}

void CLinuxUtilityFramework::setAppInfo(const Tavro_CommAppInfo& info) { I("application information changed"); }

// Looks up by product id alone. An unknown id gives a record of empty texts, not an error.
Tavro_CommProductInfo CLinuxUtilityFramework::getInfoWithProductID(int productId, const std::string& appLang,
                                                                   const std::string& appType) {
  const auto found = m_catalogue.find(productId);
  return found == m_catalogue.end() ? Tavro_CommProductInfo{} : found->second;
}

// The whole code must match, case included: "en" gives "English", but "en_US" gives an empty text.
// GetOSLanguage already cuts "en_US.UTF-8" down to "en", which fits this table.
std::string CLinuxUtilityFramework::GetLangName(const std::string& code) {
  for (const auto& [c, name] : kLanguages)
    if (code == c)
      return name;
  return {};
}

std::string CLinuxUtilityFramework::GetLangCode(const std::string& name) {
  for (const auto& [code, n] : kLanguages)
    if (name == n)
      return code;
  return {};
}

void CLinuxUtilityFramework::I(const std::string& line) { LOG4CPLUS_INFO(InterLogger(), line); }
void CLinuxUtilityFramework::E(const std::string& line) { LOG4CPLUS_ERROR(InterLogger(), line); }
void CLinuxUtilityFramework::Ex(const std::string& line) { LOG4CPLUS_ERROR(InterLogger(), "exception: " << line); }

bool CLinuxUtilityFramework::isLogged() { return false; }
std::string CLinuxUtilityFramework::email() { return {}; }
std::string CLinuxUtilityFramework::userNickName() { return {}; }

// The flag belongs to the object, so each framework instance logs this line once, however many
// calls or threads ask.
void CLinuxUtilityFramework::displayAccount() {
  std::call_once(m_accountOnce, [this] { I("the account window is unavailable here: there is no account"); });
}

void CLinuxUtilityFramework::displayMessage() {
  std::call_once(m_messageOnce, [this] { I("the message window is unavailable here: there is no account"); });
}

void CLinuxUtilityFramework::addLogFile(const std::string& path) {
  I("feedback is unavailable here: log file " + path + " is not sent");
}

void CLinuxUtilityFramework::submit() { I("feedback is unavailable here"); }
void CLinuxUtilityFramework::check() { I("the update check is unavailable here"); }

// None of the callbacks is called, so a caller must not wait for launchCompleted to learn the
// outcome.
void CLinuxUtilityFramework::startLaunchPluginWithPlugininfo(const Tavro_PluginInfo& info,
                                                             const Tavro_PluginCallbacks& blocks) {
  I("plug-ins are unavailable here: plug-in " + std::to_string(info.pluginId) + " is not launched");
}

CNotificationCenter& CLinuxUtilityFramework::notificationCenter() { return m_notices; }

}  // namespace zu
