// The desktop service program: its parts, their start and the run of the main thread.
#include "HallomirApp.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/signal_set.hpp>

#include <unistd.h>

#include <csignal>
#include <thread>
#include <vector>

namespace {

// Builds the service's parts and runs them until something stops the main context. The main thread
// runs m_mainContext, two threads run the network context and a pool of four does the relay's
// work. A stop signal or the callback given to the relay ends the main loop, and Run then takes
// everything down in a fixed order.
constexpr int kNetThreads = 2;
constexpr int kRelayThreads = 4;

}  // namespace

CHallomirApp::CHallomirApp(const Tavro_HallomirSettings& settings, zu::CLinuxUtilityFramework& framework,
                           LaunchInfo& launchInfo, const std::string& token, zu::CAccessFile& accessFile)
    : m_framework(framework),
      m_token(token),
      m_accessFile(accessFile),
      m_relayPool(kRelayThreads),
      m_mainQueue(m_mainContext),
      m_comm(framework, settings.productExecutable, settings.helperExecutable),
      m_relay(framework, launchInfo, m_comm, m_server, m_mainQueue,
              {settings.iTunesPageUrl, settings.iTunesDownloadUrl, settings.logFolder},
              [this] { m_mainContext.stop(); }),
      m_server(m_netContext, m_relayPool, framework, m_relay, {token, settings.allowedOrigins}) {}

int CHallomirApp::Run() {
  // Writing to a connection the peer has closed then returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGCHLD, SIG_IGN);  // launched programs are never waited for
  boost::asio::signal_set stops(m_mainContext, SIGINT, SIGTERM);
  stops.async_wait([this](const boost::system::error_code& error, int) {
    // An error means the wait was cancelled, not that a signal came.
    if (!error)
      m_mainContext.stop();
  });
  if (m_server.StartServer() == 0) {
    std::string error;
    // The port is known only after the server has started. A failure here returns before any
    // thread exists, so nothing has to be joined.
    if (m_accessFile.Write(static_cast<int>(m_relay.serverPort()), m_token, getpid(), error) != 0) {
      m_framework.E("no access file: " + error);
      m_server.StopServer();
      return 1;
    }
    m_framework.I("access file " + m_accessFile.Path());
    m_comm.SetServiceAccess(m_relay.serverPort(), m_token);
  }
  // Without a work guard run() would return as soon as no handler was pending; with it the loop
  // lasts until stop().
  auto netWork = boost::asio::make_work_guard(m_netContext);
  std::vector<std::thread> netThreads;
  for (int i = 0; i < kNetThreads; ++i)
    netThreads.emplace_back([this] { m_netContext.run(); });
  auto mainWork = boost::asio::make_work_guard(m_mainContext);
  m_mainContext.run();
  m_accessFile.Remove();  // while the port is still held: no other service can have written this name
  m_server.StopServer();
  m_netContext.stop();
  for (std::thread& thread : netThreads)
    thread.join();
  // The network threads have ended by now, so no socket handler can post more relay work. stop()
  // drops queued tasks and join() waits for running ones, which still use this object's members.
  m_relayPool.stop();
  m_relayPool.join();
  m_framework.I("the service stopped");
  return 0;
}
