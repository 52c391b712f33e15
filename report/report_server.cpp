// SPDX-License-Identifier: GPL-2.0-or-later
#include "report/report_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/exit_status.h"
#include "report/figures_json.h"
#include "report/report_page.h"

namespace {

constexpr auto rereadPause = std::chrono::seconds(2);

// A connection must bring its whole request head within this time of being opened or of
// its last answer: one that sends nothing, or a byte now and then, is dropped. An idle
// connection costs a socket, never a worker, so the browsers that keep theirs open
// between two refreshes do no harm.
constexpr int64_t requestWaitMs = 5000;
// A client must take its whole answer within this time.
constexpr int64_t answerWaitMs = 30000;
// The request line and its headers together; a longer head is refused (431).
constexpr std::size_t requestHeadMost = 16384;
// Open connections at most; a new one beyond them drops the one waiting longest for a
// request.
constexpr std::size_t connectionsMost = 500;  // well within the usual 1024 descriptors
constexpr int listenBacklog = 128;
constexpr std::size_t receiveChunk = 4096;
constexpr int pollStepMs = 500;
constexpr int mallocArenasMost = 2;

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
  LineFigures figures = lineFigures(set.tally, reportNowMs(set.tally.filter));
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
  // A log read again from its start (rewritten at the same length, say) may give as many
  // records as before, other ones.
  std::string state = std::to_string(set.tally.records) + "/" + std::to_string(set.startsAgain);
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
// what was read of it. The page is made again when the figures may have changed, and at
// least once a minute, for what it counts back from now.
void rereadLogs(LogSet& set, Shared& shared) {
  constexpr int pausesPerRemake = 30;
  int pauses = 0;
  std::unique_lock<std::mutex> lock(shared.mutex);
  while (!shared.stopped.wait_for(lock, rereadPause, [&] { return shared.stopping; })) {
    lock.unlock();
    std::string before = readState(set);
    readLogSet(set);
    if (readState(set) == before && ++pauses < pausesPerRemake) {
      lock.lock();
      continue;
    }
    pauses = 0;
    std::shared_ptr<const Snapshot> snapshot = snapshotOf(set);
    lock.lock();
    shared.snapshot = std::move(snapshot);
    lock.unlock();
    malloc_trim(0);  // what the figures' making freed goes back to the system
    lock.lock();
  }
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool isAddressLiteral(const std::string& host) {
  unsigned char scratch[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), scratch) == 1 || inet_pton(AF_INET6, host.c_str(), scratch) == 1;
}

// The names a request's Host may give: a page read through any other name could be one a
// hostile page in the supervisor's browser made point here (its name made to resolve to
// this address), which could then read the figures.
struct HostRule {
  std::vector<std::string> names;  // lowered, an IPv6 address without its brackets
  bool anyAddress = false;         // served on every address: any address literal
  int port = 0;
};

HostRule hostRuleOf(const std::string& address, const sockaddr_storage& bound, int port,
                    const std::vector<std::string>& hosts) {
  HostRule rule;
  rule.port = port;
  rule.names.push_back(lowered(address));
  char text[INET6_ADDRSTRLEN] = "";
  bool loopback = false;
  if (bound.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(bound);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    rule.anyAddress = in.sin_addr.s_addr == htonl(INADDR_ANY);
    loopback = (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  } else if (bound.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(bound);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    rule.anyAddress = IN6_IS_ADDR_UNSPECIFIED(&in6.sin6_addr);
    loopback = IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr);
  }
  rule.names.push_back(lowered(text));
  // A browser resolves "localhost" itself, to this machine: no page can take it over.
  if (loopback || rule.anyAddress) rule.names.push_back("localhost");
  for (const std::string& host : hosts) rule.names.push_back(lowered(host));
  return rule;
}

bool hostAllowed(const HostRule& rule, std::string_view value) {
  std::string host = lowered(trimmed(value));
  std::string port;
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string::npos) return false;
    std::string rest = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    std::size_t colon = host.find(':');
    if (colon != std::string::npos) {
      port = host.substr(colon + 1);
      host.resize(colon);
    }
  }
  if (!host.empty() && host.back() == '.') host.pop_back();  // "name." is "name"
  if (port.empty()) {
    if (rule.port != 80) return false;
  } else if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
             std::stoi(port) != rule.port) {
    return false;
  }
  if (host.empty()) return false;
  if (rule.anyAddress && isAddressLiteral(host)) return true;
  return std::find(rule.names.begin(), rule.names.end(), host) != rule.names.end();
}

// One client connection: the request head as it arrives, then the answer being sent.
struct Connection {
  int socket = -1;
  int64_t deadline = 0;
  std::string received;
  bool answering = false;
  bool closeAfter = false;
  std::string head;                          // the answer's status line and headers
  std::shared_ptr<const Snapshot> snapshot;  // holds the body while it is sent
  std::string_view body;
  std::size_t sent = 0;                      // of head and body together
};

struct Answer {
  int status = 200;
  const char* type = "text/plain";
  std::string_view body;
  bool close = false;
  bool headOnly = false;
  const char* allow = nullptr;
};

const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

// The error answers' bodies: the status and a line end, as long as the connection lasts.
const std::string& errorBody(int status) {
  static const std::string bodies[] = {"400\n", "404\n", "405\n", "413\n", "421\n", "431\n"};
  static const int statuses[] = {400, 404, 405, 413, 421, 431};
  for (std::size_t i = 0; i < std::size(statuses); ++i) {
    if (statuses[i] == status) return bodies[i];
  }
  return bodies[0];
}

void startAnswer(Connection& connection, const Answer& answer, std::shared_ptr<const Snapshot> snapshot) {
  std::string& head = connection.head;
  head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status) + "\r\n";
  head += "Content-Type: ";
  head += answer.type;
  head += "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
  head += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  if (answer.status == 200) {
    head += "Content-Security-Policy: ";
    head += pagePolicy(PageKind::served);
    head += "\r\n";
  }
  if (answer.allow != nullptr) {
    head += "Allow: ";
    head += answer.allow;
    head += "\r\n";
  }
  head += answer.close ? "Connection: close\r\n\r\n" : "\r\n";
  connection.snapshot = std::move(snapshot);
  connection.body = answer.headOnly ? std::string_view() : answer.body;
  connection.sent = 0;
  connection.answering = true;
  connection.closeAfter = answer.close;
  connection.deadline = nowMs() + answerWaitMs;
}

// The answer to one whole request head (up to its blank line).
void answerRequest(Connection& connection, std::string_view request, const HostRule& hosts, Shared& shared) {
  Answer answer;
  std::size_t lineEnd = request.find('\n');
  std::string_view requestLine = trimmed(request.substr(0, lineEnd));
  std::size_t firstBlank = requestLine.find(' ');
  std::size_t lastBlank = requestLine.rfind(' ');
  std::string_view method, target, version;
  if (firstBlank != std::string_view::npos && lastBlank > firstBlank) {
    method = requestLine.substr(0, firstBlank);
    target = requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    version = requestLine.substr(lastBlank + 1);
  }
  bool http11 = version == "HTTP/1.1";
  bool known = http11 || version == "HTTP/1.0";
  std::string_view host, connectionHeader;
  bool hostSeen = false, hostTwice = false, bodyGiven = false;
  std::size_t at = lineEnd == std::string_view::npos ? request.size() : lineEnd + 1;
  while (at < request.size()) {
    std::size_t end = request.find('\n', at);
    if (end == std::string_view::npos) end = request.size();
    std::string_view line = request.substr(at, end - at);
    at = end + 1;
    std::size_t colon = line.find(':');
    if (trimmed(line).empty() || colon == std::string_view::npos) continue;
    std::string name = lowered(line.substr(0, colon));
    std::string_view value = trimmed(line.substr(colon + 1));
    if (name == "host") {
      hostTwice = hostSeen;
      hostSeen = true;
      host = value;
    } else if (name == "content-length") {
      bodyGiven = bodyGiven || value.find_first_not_of('0') != std::string_view::npos;
    } else if (name == "transfer-encoding") {
      bodyGiven = true;
    } else if (name == "connection") {
      connectionHeader = value;
    }
  }
  std::string connectionWord = lowered(connectionHeader);
  answer.close = http11 ? connectionWord.find("close") != std::string::npos
                        : connectionWord.find("keep-alive") == std::string::npos;
  std::string_view path = target.substr(0, target.find('?'));
  std::shared_ptr<const Snapshot> snapshot;
  if (!known || method.empty() || (http11 && !hostSeen) || hostTwice) {
    answer.status = 400;
  } else if (bodyGiven) {
    // A body is never read: the connection ends after the refusal, its body unread.
    answer.status = 413;
    answer.close = true;
  } else if (hostSeen && !hostAllowed(hosts, host)) {
    answer.status = 421;
  } else if (method != "GET" && method != "HEAD") {
    answer.status = 405;
    answer.allow = "GET, HEAD";
  } else if (path == "/" || path == "/figures.json") {
    snapshot = current(shared);
    bool page = path == "/";
    answer.type = page ? "text/html; charset=utf-8" : "application/json";
    answer.body = page ? snapshot->page : snapshot->figures;
    answer.headOnly = method == "HEAD";
  } else {
    answer.status = 404;
  }
  if (answer.status == 400) answer.close = true;
  if (answer.status != 200) answer.body = errorBody(answer.status);
  startAnswer(connection, answer, std::move(snapshot));
}

// Sends what the socket takes now. False when the connection is to be closed.
bool sendSome(Connection& connection) {
  while (connection.answering) {
    std::size_t total = connection.head.size() + connection.body.size();
    iovec parts[2];
    int count = 0;
    if (connection.sent < connection.head.size()) {
      parts[count++] = {connection.head.data() + connection.sent, connection.head.size() - connection.sent};
      parts[count++] = {const_cast<char*>(connection.body.data()), connection.body.size()};
    } else {
      std::size_t from = connection.sent - connection.head.size();
      parts[count++] = {const_cast<char*>(connection.body.data()) + from, connection.body.size() - from};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n = sendmsg(connection.socket, &message, MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    connection.sent += static_cast<std::size_t>(n);
    if (connection.sent < total) continue;
    if (connection.closeAfter) return false;
    connection.answering = false;
    connection.snapshot.reset();
    connection.body = {};
    connection.head.clear();
    connection.head.shrink_to_fit();
    connection.deadline = nowMs() + requestWaitMs;
  }
  return true;
}

// Answers the requests whole in what was received (a client may send the next before
// the last answer is taken). False when the connection is to be closed.
bool answerReceived(Connection& connection, const HostRule& hosts, Shared& shared) {
  while (!connection.answering) {
    std::size_t end = connection.received.find("\r\n\r\n");
    std::size_t endLength = 4;
    std::size_t bare = connection.received.find("\n\n");
    if (bare != std::string::npos && (end == std::string::npos || bare < end)) {
      end = bare;
      endLength = 2;
    }
    if (end == std::string::npos) {
      if (connection.received.size() <= requestHeadMost) return true;
      Answer refused;
      refused.status = 431;
      refused.close = true;
      refused.body = errorBody(431);
      startAnswer(connection, refused, nullptr);
      connection.received.clear();
      break;
    }
    if (end + endLength > requestHeadMost) {
      Answer refused;
      refused.status = 431;
      refused.close = true;
      refused.body = errorBody(431);
      startAnswer(connection, refused, nullptr);
      connection.received.clear();
      break;
    }
    std::string request = connection.received.substr(0, end);
    connection.received.erase(0, end + endLength);
    // Blank lines before a request are allowed and skipped.
    std::size_t start = request.find_first_not_of("\r\n");
    if (start == std::string::npos) continue;
    answerRequest(connection, std::string_view(request).substr(start), hosts, shared);
    if (!sendSome(connection)) return false;
  }
  return sendSome(connection);
}

// Reads what the client sent. False when the connection is to be closed.
bool receiveSome(Connection& connection, const HostRule& hosts, Shared& shared) {
  char chunk[receiveChunk];
  for (;;) {
    ssize_t n = recv(connection.socket, chunk, sizeof chunk, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      break;
    }
    // While an answer is being sent, the next request waits in the socket: no more than
    // one head is held.
    connection.received.append(chunk, static_cast<std::size_t>(n));
    if (connection.received.size() > requestHeadMost) break;
  }
  return answerReceived(connection, hosts, shared);
}

int listenSocket(const std::string& address, int port, sockaddr_storage& bound, int& boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int lookup = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
  if (lookup != 0) {
    errno = lookup == EAI_SYSTEM ? errno : EADDRNOTAVAIL;
    return -1;
  }
  int handle = -1;
  int error = EADDRNOTAVAIL;
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    handle = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (handle < 0) {
      error = errno;
      continue;
    }
    // Not SO_REUSEPORT: a second report on a port taken must fail, not share it.
    int yes = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(handle, at->ai_addr, at->ai_addrlen) == 0 && listen(handle, listenBacklog) == 0) break;
    error = errno;
    close(handle);
    handle = -1;
  }
  freeaddrinfo(found);
  if (handle < 0) {
    errno = error;
    return -1;
  }
  socklen_t length = sizeof bound;
  getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length);
  boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  return handle;
}

// Closes the connection waiting longest for its request, to make room. False when
// every connection is being answered.
bool dropLongestWaiting(std::list<Connection>& connections) {
  auto oldest = connections.end();
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    if (!it->answering && (oldest == connections.end() || it->deadline < oldest->deadline)) oldest = it;
  }
  if (oldest == connections.end()) return false;
  close(oldest->socket);
  connections.erase(oldest);
  return true;
}

void acceptAll(int listener, std::list<Connection>& connections) {
  for (;;) {
    int handle = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (handle < 0) {
      // Out of descriptors: room is made as for a connection beyond the most.
      if ((errno == EMFILE || errno == ENFILE) && dropLongestWaiting(connections)) continue;
      return;
    }
    if (connections.size() >= connectionsMost && !dropLongestWaiting(connections)) {
      close(handle);
      continue;
    }
    Connection connection;
    connection.socket = handle;
    connection.deadline = nowMs() + requestWaitMs;
    connections.push_back(std::move(connection));
  }
}

// Serves until a signal comes through `signals`: one thread, every socket without
// blocking, so that no client can hold up another.
void serveConnections(int listener, int signals, const HostRule& hosts, Shared& shared) {
  std::list<Connection> connections;
  std::vector<pollfd> polled;
  std::vector<std::list<Connection>::iterator> polledConnections;
  for (;;) {
    polled.clear();
    polledConnections.clear();
    polled.push_back({signals, POLLIN, 0});
    polled.push_back({listener, POLLIN, 0});
    int64_t now = nowMs();
    int64_t soonest = now + pollStepMs;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      polled.push_back({it->socket, static_cast<short>(it->answering ? POLLOUT : POLLIN), 0});
      polledConnections.push_back(it);
      soonest = std::min(soonest, it->deadline);
    }
    int wait = static_cast<int>(std::max<int64_t>(0, soonest - now));
    if (poll(polled.data(), polled.size(), wait) < 0 && errno != EINTR) break;
    if (polled[0].revents != 0) break;
    if (polled[1].revents != 0) acceptAll(listener, connections);
    now = nowMs();
    for (std::size_t i = 0; i < polledConnections.size(); ++i) {
      auto it = polledConnections[i];
      short events = polled[i + 2].revents;
      bool keep = true;
      if (events & (POLLERR | POLLNVAL)) keep = false;
      else if (it->answering && (events & (POLLOUT | POLLHUP))) {
        // The answer sent, a request already received is answered next.
        keep = sendSome(*it) && (it->answering || answerReceived(*it, hosts, shared));
      }
      else if (!it->answering && (events & (POLLIN | POLLHUP))) keep = receiveSome(*it, hosts, shared);
      if (keep && nowMs() > it->deadline) keep = false;
      if (!keep) {
        close(it->socket);
        connections.erase(it);
      }
    }
  }
  for (Connection& connection : connections) close(connection.socket);
}

}  // namespace

int serveReport(LogSet& set, const std::string& address, int port, const std::vector<std::string>& hosts) {
  // The signals are taken through a descriptor the server waits on: blocked before any
  // thread starts, so that every thread inherits the mask.
  sigset_t signalSet;
  sigemptyset(&signalSet);
  sigaddset(&signalSet, SIGINT);
  sigaddset(&signalSet, SIGTERM);
  sigaddset(&signalSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signalSet, nullptr);
  sigdelset(&signalSet, SIGPIPE);
  // The logs are parsed on many threads, each of which would keep an allocation arena
  // of its own, and with it the memory of every read: two arenas keep a big line's
  // server within its bounds.
  mallopt(M_ARENA_MAX, mallocArenasMost);
  int signals = signalfd(-1, &signalSet, SFD_CLOEXEC);

  Shared shared;
  readLogSet(set);
  shared.snapshot = snapshotOf(set);

  sockaddr_storage bound{};
  int boundPort = 0;
  int listener = listenSocket(address, port, bound, boundPort);
  if (listener < 0 || signals < 0) {
    std::fprintf(stderr, "prog9346-report: cannot serve at %s port %d: %s\n", address.c_str(), port,
                 std::strerror(errno != 0 ? errno : EADDRINUSE));
    return exitUnavailable;
  }
  HostRule rule = hostRuleOf(address, bound, boundPort, hosts);
  bool bracketed = address.find(':') != std::string::npos;
  std::fprintf(stderr, "prog9346-report: serving http://%s%s%s:%d/\n", bracketed ? "[" : "", address.c_str(),
               bracketed ? "]" : "", boundPort);
  std::fflush(stderr);

  std::thread reader(rereadLogs, std::ref(set), std::ref(shared));
  serveConnections(listener, signals, rule, shared);
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.stopping = true;
  }
  shared.stopped.notify_all();
  reader.join();
  close(listener);
  close(signals);
  return 0;
}
