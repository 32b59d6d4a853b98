// JSON text of outgoing messages, and the launch of the product program.
#include "Utils/Comm/Comm.h"

#include "Utils/Comm/ProcessLaunch.h"

#include <cstring>
#include <memory>
#include <sstream>

// Turns JSON values into text and starts the product program, or the helper when the product fails
// to start. A launch first asks whether the product or the last launched group still runs, then
// spawns with the variables SetServiceAccess stored; a program started before that call does not
// get them. The mutex guards those variables and the remembered process group.
Comm::Comm(zu::IUtilityFramework& framework, std::string productExecutable, std::string helperExecutable)
    : m_framework(framework),
      m_productExecutable(std::move(productExecutable)),
      m_helperExecutable(std::move(helperExecutable)) {}

std::string Comm::jsonDataFromDictionary(const Json::Value& dictionary) {
  // One writer per thread: a writer is not safe for concurrent use.
  thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
  }();
  std::ostringstream text;
  writer->write(dictionary, &text);
  return text.str();
}

std::string Comm::jsonStringFromDictionary(const Json::Value& dictionary) { return jsonDataFromDictionary(dictionary); }

void Comm::SetServiceAccess(int64_t port, const std::string& token) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_variables = {"HALLOMIR_PORT=" + std::to_string(port), "HALLOMIR_TOKEN=" + token};
}

int Comm::InterLaunch(const std::string& path, const std::vector<std::string>& arguments) {
  // Held across the spawn, so the variables stay unchanged and the group noted belongs to the
  // latest launch. The mutex is not recursive: callers must not hold it.
  std::lock_guard<std::mutex> lock(m_mutex);
  pid_t pid = 0;
  const int error = zu::SpawnDetached(path, arguments, zu::EnvironmentWith(m_variables), pid);
  if (error == 0)
    m_launchedGroup = pid;  // a session of its own: the group bears its id
  return error;
}

bool Comm::LaunchHallomirWithArguments(const std::vector<std::string>& arguments) {
  // Only the lengths reach the log, never the argument texts: {"abc"} gives " argument 0 length
  // 3".
  std::string lengths;
  for (size_t i = 0; i < arguments.size(); ++i)
    lengths += " argument " + std::to_string(i) + " length " + std::to_string(arguments[i].size());
  pid_t launched = 0;
  {
    // Copied in a short scope, since InterLaunch below takes the same mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    launched = m_launchedGroup;
  }
  if (zu::IsRunningForUser(m_productExecutable, launched)) {
    m_framework.I("the product runs already; not launched again");
    return true;
  }
  if (const int error = InterLaunch(m_productExecutable, arguments); error == 0) {
    m_framework.I("product launched with" + lengths);
    return true;
  } else {
    m_framework.E("the product cannot be launched: " + std::string(strerror(error)));
  }
  if (m_helperExecutable.empty())
    return false;
  // The helper's group replaces the remembered one, so while the helper lives a later call returns
  // true without a launch.
  if (const int error = InterLaunch(m_helperExecutable, arguments); error != 0) {
    m_framework.E("the helper program cannot be launched: " + std::string(strerror(error)));
    return false;
  }
  m_framework.I("helper program launched with" + lengths);
  return true;
}
