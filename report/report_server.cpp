// SPDX-License-Identifier: GPL-2.0-or-later
#include "report/report_server.h"

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/exit_status.h"
#include "report/figures_json.h"
#include "report/report_page.h"

namespace {

constexpr auto rereadPause = std::chrono::seconds(2);

// What the server answers with, made whole before it is shown.
struct Snapshot {
  std::string page;
  std::string figures;
};

struct Shared {
  std::mutex mutex;
  std::shared_ptr<const Snapshot> snapshot;
  std::condition_variable stopped;
  bool stopping = false;
};

std::shared_ptr<const Snapshot> snapshotOf(const LogSet& set) {
  LineFigures figures = lineFigures(set.tally);
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->page = reportPage(set, figures, PageKind::served);
  snapshot->figures =
      figuresJson(set, figures).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return snapshot;
}

std::shared_ptr<const Snapshot> current(Shared& shared) {
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.snapshot;
}

// What a read of the logs may change: when it is the same after a read, so are the
// figures, and a big line's figures are not summed up again for nothing.
std::string readState(const LogSet& set) {
  std::string state = std::to_string(set.tally.records);
  for (std::size_t i = 0; i < set.cursors.size(); ++i) {
    const LogCursor& cursor = set.cursors[i];
    // Appended piece by piece: GCC 12 warns (-Wrestrict) of a chain of + that begins
    // with a literal in an optimised build.
    state += ' ';
    state += std::to_string(cursor.inode);
    state += ':';
    state += std::to_string(cursor.offset);
    state += ':';
    state += std::to_string(cursor.notRecords);
    if (cursor.tornLine) state += 't';
    state += ':';
    state += set.problems[i];
  }
  return state;
}

// Reads the logs on while the server runs; a log missing or unreadable for a while keeps
// what was read of it.
void rereadLogs(LogSet& set, Shared& shared) {
  std::unique_lock<std::mutex> lock(shared.mutex);
  while (!shared.stopped.wait_for(lock, rereadPause, [&] { return shared.stopping; })) {
    lock.unlock();
    std::string before = readState(set);
    readLogSet(set);
    if (readState(set) == before) {
      lock.lock();
      continue;
    }
    std::shared_ptr<const Snapshot> snapshot = snapshotOf(set);
    lock.lock();
    shared.snapshot = std::move(snapshot);
  }
}

void answerWith(httplib::Response& response, const std::string& body, const char* type) {
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Content-Security-Policy", pagePolicy(PageKind::served));
  response.set_content(body, type);
}

}  // namespace

int serveReport(LogSet& set, const std::string& address, int port) {
  // The signals are taken by one thread, which stops the server: blocked before any
  // thread starts, so that every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Shared shared;
  readLogSet(set);
  shared.snapshot = snapshotOf(set);

  httplib::Server server;
  // The library's default shares the port with any other server on it (SO_REUSEPORT):
  // a second report on a port taken must fail, not answer every other request.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.Get("/", [&shared](const httplib::Request&, httplib::Response& response) {
    answerWith(response, current(shared)->page, "text/html; charset=utf-8");
  });
  server.Get("/figures.json", [&shared](const httplib::Request&, httplib::Response& response) {
    answerWith(response, current(shared)->figures, "application/json");
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(std::to_string(response.status) + "\n", "text/plain");
  });
  int bound = port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "prog9346-report: cannot serve at %s port %d: %s\n", address.c_str(), port,
                 std::strerror(errno != 0 ? errno : EADDRINUSE));
    return exitUnavailable;
  }
  bool bracketed = address.find(':') != std::string::npos;
  std::fprintf(stderr, "prog9346-report: serving http://%s%s%s:%d/\n", bracketed ? "[" : "", address.c_str(),
               bracketed ? "]" : "", bound);
  std::fflush(stderr);

  std::thread reader(rereadLogs, std::ref(set), std::ref(shared));
  std::thread signalWatch([&server, &signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    server.stop();
  });
  server.listen_after_bind();
  // Ended without a signal (the listening socket failed): the signal thread is woken.
  pthread_kill(signalWatch.native_handle(), SIGTERM);
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.stopping = true;
  }
  shared.stopped.notify_all();
  reader.join();
  signalWatch.join();
  return 0;
}
