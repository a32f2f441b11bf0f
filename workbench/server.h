#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "workbench/request_checks.h"
#include "workbench/session.h"

namespace httplib {
class Server;
}

namespace tessaline::workbench {

// The largest file the page may send: more than an hour of any common recording format.
inline constexpr std::uint64_t kUploadLimitBytes = std::uint64_t{4} << 30;

struct ServerOptions {
  std::uint64_t uploadLimit = kUploadLimitBytes;
  // How long the server waits for a page after the last one went away before it calls the pages
  // gone (a reload reconnects well within it).
  std::chrono::milliseconds pageGrace{4000};
  // How often an open page's event stream hears from the server when nothing changes; a closed
  // page is noticed on such a write.
  std::chrono::milliseconds heartbeat{1000};
};

// The HTTP face of a session: the page, its assets and the session's requests, on 127.0.0.1 and
// ::1 (where the system has it) at one free port, behind AccessRules.
class Server {
 public:
  Server(Session& session, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Makes the token, binds the listeners and starts serving. Returns an error text, or empty.
  std::string start();
  void stop();

  int port() const { return port_; }
  std::string entryAddress() const;
  // True once a page has been connected and none has been for the grace time since.
  bool pagesGone() const;

 private:
  void route(httplib::Server& server);

  Session& session_;
  ServerOptions options_;
  int port_ = 0;
  std::unique_ptr<AccessRules> rules_;
  std::vector<std::unique_ptr<httplib::Server>> servers_;
  std::vector<std::thread> threads_;
  std::stop_source stop_;
  mutable std::mutex pagesMutex_;
  int openStreams_ = 0;
  bool pageSeen_ = false;
  std::chrono::steady_clock::time_point lastStreamEnd_;
};

// A random token of 32 bytes from the system's cryptographic source, as 64 hex digits; empty
// when the source failed.
std::string makeToken();

}  // namespace tessaline::workbench
