// Test sockets, a socket directory and a relay made of the test framework, shared by the service's tests.
#pragma once

#include "Connection/ZUSaasInterfaceConnection.h"
#include "RIZozeviVovov/FakeUtilityFramework.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

// Records what is sent to it.
class CFakeSocket : public IWebSocket {
 public:
  explicit CFakeSocket(std::string identify) : m_identify(std::move(identify)) {}
  std::string socketIdentify() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_identify;
  }
  void setSocketIdentify(const std::string& identify) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identify = identify;
  }
  void Send(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back(text);
  }
  // What was sent, parsed.
  std::vector<Json::Value> Sent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Json::Value> parsed;
    for (const std::string& text : m_sent) {
      Json::Value value;
      std::istringstream(text) >> value;
      parsed.push_back(value);
    }
    return parsed;
  }

 private:
  mutable std::mutex m_mutex;
  std::string m_identify;
  std::vector<std::string> m_sent;
};

// Finds the first socket of an identity, in the order added.
class CFakeDirectory : public IWebSocketDirectory {
 public:
  std::shared_ptr<CFakeSocket> Add(const std::string& identify) {
    sockets.push_back(std::make_shared<CFakeSocket>(identify));
    return sockets.back();
  }
  std::shared_ptr<IWebSocket> getWebsocketWithIdentify(const std::string& identify) override {
    for (const auto& socket : sockets)
      if (socket->socketIdentify() == identify)
        return socket;
    return nullptr;
  }
  std::vector<std::shared_ptr<CFakeSocket>> sockets;
};

// The catalogue entry of the product in the tests.
inline Tavro_CommProductInfo TestProduct() {
  Tavro_CommProductInfo p;
  p.identify = "Orlinde";
  p.localizedName = "Orlinde Phone Manager";
  p.urlHome = "https://home.example";
  p.urlOrder = "https://order.example";
  p.urlSupport = "https://support.example";
  p.urlFAQ = "https://faq.example";
  p.urlForum = "https://forum.example";
  return p;
}

// A relay over the test framework, a test directory and a main queue the test drains.
class HallomirRelay : public ::testing::Test {
 protected:
  HallomirRelay()
      : logFolder(scratch.dir()),
        framework({{kProductId, TestProduct()}}),
        launchInfo(framework),
        comm(framework, "/nonexistent/Orlinde", ""),
        mainQueue(mainContext),
        relay(framework, launchInfo, comm, directory, mainQueue,
              {"https://itunes.example/cn/itunes/download/", "https://down.example/down.php?softid=itunes", logFolder},
              [this] { ++terminations; }) {}

  // Runs what was queued to the main thread.
  void DrainMain() {
    mainContext.restart();
    mainContext.run();
  }

  // Hands a message from the socket to the relay, as the socket's task does.
  void Receive(const std::shared_ptr<CFakeSocket>& from, const std::string& text) { relay.webSocket(from, text); }

  ScratchFolder scratch{"hallomir-log"};
  std::string logFolder;
  zu::CFakeUtilityFramework framework;
  LaunchInfo launchInfo;
  Comm comm;
  CFakeDirectory directory;
  boost::asio::io_context mainContext;
  CMainQueue mainQueue;
  int terminations = 0;
  ZUSaasInterfaceConnection relay;
};
