// Log writer over log4cplus: one rolling file appender, one pattern layout, one logger per library.
#include "WriteLog.h"

#include <log4cplus/config.hxx>
#include <log4cplus/fileappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <boost/filesystem/operations.hpp>

namespace {

// Both libraries share the process's one log4cplus hierarchy: the logger name carries the library,
// so their loggers and appenders stay apart even for the same path.
#if defined(TAVRO_LIB_VESTREL)
constexpr const char* kLoggerTag = "Vestrel:";
#else
constexpr const char* kLoggerTag = "Kelvoro:";
#endif

constexpr const char* kPattern = "%D{%y/%m/%d %H:%M:%S} - %m";

// Makes the file's missing folders and the file; true when it opens for appending.
bool InterOpenFile(const char* path) {
  boost::system::error_code ec;
  boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ec);
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

}  // namespace

CWriteLog::CWriteLog() : m_nEnable(0) {}

CWriteLog* CWriteLog::Get() {
  static CWriteLog instance;
  return &instance;
}

bool CWriteLog::InitLog(const char* path, int enable) {
  if (m_nEnable == 1)
    return m_bOpened;
  m_nEnable = enable;
  if (enable == 0)
    return true;
  m_bOpened = path != nullptr && *path != '\0' && InterOpenFile(path);
  if (!m_bOpened) {
    m_nEnable = 0;
    return false;
  }
  log4cplus::initialize();
  log4cplus::SharedAppenderPtr appender(new log4cplus::RollingFileAppender(path, kMaxFileSize, kBackupFiles, true));
  appender->setLayout(std::unique_ptr<log4cplus::Layout>(new log4cplus::PatternLayout(kPattern)));
  m_logger = log4cplus::Logger::getInstance(std::string(kLoggerTag) + path);
  m_logger.setLogLevel(log4cplus::INFO_LOG_LEVEL);
  m_logger.setAdditivity(false);
  m_logger.removeAllAppenders();
  m_logger.addAppender(appender);
  return true;
}

void CWriteLog::WriteAndroidLog(const char* text) { InterWrite("Vestrel---", text); }

void CWriteLog::WriteIOSLog(const char* text) { InterWrite("Kelvoro---", text); }

void CWriteLog::InterWrite(const char* prefix, const char* text) {
  if (m_nEnable == 0 || !m_logger.isEnabledFor(log4cplus::ERROR_LOG_LEVEL))
    return;
  m_logger.forcedLog(log4cplus::ERROR_LOG_LEVEL, std::string(prefix) + text + "\n");
}
