// web_login_client.cpp — a plain HTTP/1.0 exchange over one TCP connection per request; each ends
// within its time, answered or not.
#include "tests/support/web_login_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// The whole answer of one request (the server closes after it), or "" when none came in time.
std::string Exchange(const std::string& address, int port, const std::string& request, int seconds) {
  // Non-blocking, so neither connect nor a slow peer can hold the call past its deadline; all
  // waiting is done in poll.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  std::string answer;
  // One deadline covers connecting, sending and receiving together; the steady clock keeps it
  // unaffected by changes to the system time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto left = [&] {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
  };
  // EINPROGRESS is the normal result of a non-blocking connect. A connection refused later shows
  // up as a failed send in the loop.
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) == 1 &&
      (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS)) {
    size_t sent = 0;
    bool closed = false;
    while (!closed && left() > 0) {
      // Waits for writability until the whole request is out, which also waits for the connect to
      // finish, and only then for data to read.
      pollfd p{fd, short(sent < request.size() ? POLLOUT : POLLIN), 0};
      if (poll(&p, 1, left()) <= 0) break;
      if (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN) break;
        if (n > 0) sent += size_t(n);
        continue;
      }
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) answer.append(buf, size_t(n));
      else if (n == 0) closed = true;
      else if (errno != EAGAIN) break;
    }
    // Only the server's close marks the answer as complete, so a partial one left by a timeout or
    // error is dropped.
    if (!closed) answer.clear();
  }
  close(fd);
  return answer;
}

// For "HTTP/1.0 200 OK" atoi starts after the first space and stops at the next, giving 200.
// Without a blank line after the headers the body is empty.
int Status(const std::string& answer, std::string* body) {
  if (answer.compare(0, 5, "HTTP/") != 0) return 0;
  const size_t space = answer.find(' ');
  const size_t head = answer.find("\r\n\r\n");
  if (body) *body = head == std::string::npos ? "" : answer.substr(head + 4);
  return space == std::string::npos ? 0 : std::atoi(answer.c_str() + space + 1);
}

}  // namespace

int Web_Login(WebSession& session, const std::string& password, int seconds, std::string* body) {
  // The trailing CRLF counts in Content-Length: password "abc" gives 10 + 3 + 2 = 15.
  const std::string form = "password1=" + password + "\r\n";
  const std::string answer = Exchange(session.address, session.port,
                                      "POST /setup.htm HTTP/1.0\r\nHost: " + session.address + ":" +
                                          std::to_string(session.port) +
                                          "\r\nContent-Type: text/plain\r\nContent-Length: " +
                                          std::to_string(form.size()) + "\r\n\r\n" + form,
                                      seconds);
  std::string page;
  const int status = Status(answer, &page);
  if (body) *body = page;
  // Cleared first, so a failed login leaves no cookie or token from an earlier one.
  session.cookie.clear();
  session.pageToken.clear();
  const size_t at = answer.find("\r\nSet-Cookie: ");
  if (at != std::string::npos) {
    // 14 is the length of "\r\nSet-Cookie: ". Attributes are cut off: "A=1; Path=/" is kept as
    // "A=1".
    const size_t from = at + 14;
    session.cookie = answer.substr(from, answer.find_first_of(";\r", from) - from);
  }
  const size_t token = page.find("token=");
  // Taken only if 32 characters follow "token="; they are not checked to be hex digits.
  if (token != std::string::npos && page.size() >= token + 6 + 32)
    session.pageToken = page.substr(token + 6, 32);
  return status;
}

// Needs the cookie and token that Web_Login stored in the session; query goes out as given, so the
// caller must already have URL-encoded it.
int Web_Request(const WebSession& session, const std::string& path, const std::string& query, int seconds,
                std::string* body) {
  const std::string answer =
      Exchange(session.address, session.port,
               "GET " + path + "?" + query + "&token=" + session.pageToken + " HTTP/1.0\r\nHost: " + session.address +
                   ":" + std::to_string(session.port) + "\r\nCookie: " + session.cookie + "\r\n\r\n",
               seconds);
  return Status(answer, body);
}
