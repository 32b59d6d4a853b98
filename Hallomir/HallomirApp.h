// The desktop service program: its parts, their start and the run of the main thread until a socket closes.
#pragma once

#include "Connection/ZUOrlindeConnection.h"
#include "Connection/ZUSaasInterfaceConnection.h"
#include "LaunchInfo/LaunchInfo.h"
#include "RIZozeviVovov/LinuxUtilityFramework.h"
#include "Settings/HallomirSettings.h"
#include "Utils/AccessToken.h"
#include "Utils/Comm/Comm.h"
#include "Utils/MainQueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

// Made and run on the main thread.
class CHallomirApp {
 public:
  CHallomirApp(const Tavro_HallomirSettings& settings, zu::CLinuxUtilityFramework& framework, LaunchInfo& launchInfo,
               const std::string& token, zu::CAccessFile& accessFile);

  // Serves until a socket closes or a stop signal comes, with the access file written while the port is held; the
  // exit status.
  int Run();

 private:
  zu::CLinuxUtilityFramework& m_framework;
  const std::string m_token;
  zu::CAccessFile& m_accessFile;
  boost::asio::io_context m_mainContext;
  boost::asio::io_context m_netContext;
  boost::asio::thread_pool m_relayPool;
  CMainQueue m_mainQueue;
  Comm m_comm;
  // The relay keeps a reference to the server, made next; it uses it only once sockets open.
  ZUSaasInterfaceConnection m_relay;
  ZUOrlindeConnection m_server;
};
