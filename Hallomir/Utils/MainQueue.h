// The main thread's queue: work posted here runs on the thread that runs the io_context.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <functional>

// Safe for concurrent use.
class CMainQueue {
 public:
  explicit CMainQueue(boost::asio::io_context& context) : m_context(context) {}

  void Post(std::function<void()> work) { boost::asio::post(m_context, std::move(work)); }
  bool RunsHere() const { return m_context.get_executor().running_in_this_thread(); }

 private:
  boost::asio::io_context& m_context;
};
