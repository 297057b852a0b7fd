// rozivoz_read.cpp — the definitions of a roziVOZ server (see rozivoz_read.h).
#include "link/rozivoz_read.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/host/sim_host.h"
#include "link/transfer_host.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"

namespace {
constexpr int kSource = 11;

// Fills a format holding one or two %s; the result is cut at 1199 characters, which matters for
// long server replies.
std::string Fmt(const char* format, const char* a, const char* b = "") {
  char text[1200];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

void Line1(const std::string& text) {
  if (SimHostService.pleaseWaitLine1) SimHostService.pleaseWaitLine1(text.c_str());
}
// Without a please-wait service nobody can ask for a stop, so this is false.
bool StopRequested() { return SimHostService.pleaseWaitStopRequested && SimHostService.pleaseWaitStopRequested(); }
// Lines of the exchange itself appear only with "Other protocols" ticked.
bool Verbose() { return LogSwitches.otherProtocols.load() != 0; }

// Leaves buffers shorter than minSize untouched, so a text that would be useless when cut is not
// written at all; otherwise it is cut to fit and terminated.
void SetResult(char* result, int size, const char* text, int minSize) {
  if (!result || size < minSize) return;
  std::snprintf(result, static_cast<size_t>(size), "%s", text ? text : "");
}
}  // namespace

// Connects, sends the four requests in turn and passes each valid reply to the client's table. One
// valid reply makes the result 1 for good; a later failure still overwrites the result text, so 1
// can come together with an error message.
int ReadRoziVozServerDefinitions(const uint8_t ip[4], int port, char* result, int resultSize) {
  char server[32];
  std::snprintf(server, sizeof server, "%d.%d.%d.%d:%d", ip[0], ip[1], ip[2], ip[3], port);
  if (result && resultSize > 0) result[0] = 0;
  // The two early returns come before the window is shown and with no client to destroy. Every
  // later path runs through the clean-up at the end.
  if (!RvzClientLink.create) return 0;
  void* client = RvzClientLink.create();
  if (!client) return 0;
  // Turns an empty error text into null, so that callers need to test for one case only.
  auto error = [&]() -> const char* {
    const char* e = RvzClientLink.lastError ? RvzClientLink.lastError(client) : nullptr;
    return e && e[0] ? e : nullptr;
  };

  if (SimHostService.showStopWait)
    SimHostService.showStopWait(TranslateHostText("Communicating with roziVOZ server"),
                                Fmt(TranslateHostText("Trying to connect server at %s"), server).c_str(),
                                Fmt(" Remote IP: %s", server).c_str());
  if (Verbose()) LogWithTimestamp(kSource, MSGTYPE_INFO, "Trying to connect roziVOZ server at %s", server);

  int ok = 0;
  if (RvzClientLink.connect && RvzClientLink.connect(client, server, 3000)) {
    if (Verbose()) LogWithTimestamp(kSource, MSGTYPE_INFO, "Connected to %s", server);
    Plat_SleepMs(100);
    // Emptied before the first request, because the meta requests list what the table holds:
    // entries left from before would be asked for again.
    if (RvzClientLink.clearDefinitions) RvzClientLink.clearDefinitions();
    struct Request { const char* method; const char* path; int metaKind; const char* counted; };
    // The order counts: the two lists must have filled the table before the meta requests name its
    // entries. The position plus 1 is the request number that takeReply gets, and each counted
    // text must take a string and then a number.
    static const Request requests[4] = {
        {"GET", "/rvz/variables/var_list", 0, "Server at %s reported %d variable(s)"},
        {"GET", "/rvz/variables/mailbox_list", 0, "Server at %s reported %d mailbox(es)"},
        {"POST", "/rvz/variables/var_meta", 1, "Server at %s reported %d var-meta(s)"},
        {"POST", "/rvz/variables/mailbox_meta", 2, "Server at %s reported %d mbox-meta(s)"}};
    int unanswered = 0;   // requests in a row without an answer
    // Stop is looked at between requests only, so it takes effect after the current send and wait
    // have ended.
    for (int r = 0; r < 4 && !StopRequested(); ++r) {
      const Request& q = requests[r];
      // Room for every name of the table; the connection refuses a body beyond its send buffer.
      std::vector<char> body(16000, 0);
      // The buffer starts as zeros, so without this operation the POST carries an empty text. The
      // GET requests pass no body at all.
      if (q.metaKind && RvzClientLink.metaRequestBody)
        RvzClientLink.metaRequestBody(q.metaKind, body.data(), static_cast<int>(body.size()));
      if (Verbose()) LogWithTimestamp(kSource, MSGTYPE_INFO, "Reading %s", q.path);
      Line1(Fmt(TranslateHostText("Reading %s"), q.path));
      if (RvzClientLink.sendRequest && RvzClientLink.sendRequest(client, q.method, q.path, q.metaKind ? body.data() : nullptr, 1000)) {
        Line1(Fmt(TranslateHostText("Waiting for response from %s"), q.path));
        RvzReply reply{};
        if (RvzClientLink.waitReply && RvzClientLink.waitReply(client, 1000, &reply)) {
          if (reply.body) {
            if (Verbose())
              LogWithTimestamp(kSource, MSGTYPE_INFO, "Received a response from %s%s, ContentLength=%d", server, q.path,
                               reply.contentLength);
            if (reply.contentLength > 0) {
              // Needs room for 41 bytes. The text is stored before the reply is judged, so a valid
              // reply leaves its beginning in result.
              SetResult(result, resultSize, reply.body, 41);
              if (resultSize > 40) Line1(Fmt(TranslateHostText("Server response: %s"), reply.body));
            }
          }
          // Only a complete, non-empty JSON reply counts as valid and reaches the table.
          if (reply.complete && reply.contentLength > 0 && reply.contentTypeJson) {
            ok = 1;
            int count = RvzClientLink.takeReply ? RvzClientLink.takeReply(client, r + 1, reply.body ? reply.body : "") : 0;
            // Logged even when Verbose is off, unlike the steps of the exchange.
            LogWithTimestamp(kSource, MSGTYPE_INFO, q.counted, server, count);
          } else if (!ok && result && resultSize > 40) {
            std::snprintf(result, static_cast<size_t>(resultSize), "Unexpected: %s", reply.body ? reply.body : "");
          }
        } else {
          // Said what happened (a server that takes the request and stays silent leaves no error of
          // its own). One late answer is let pass (the next request goes out on a new connection);
          // after a second request in a row without one, the rest are not tried: each would wait as
          // long while the window waits.
          const char* e = error();
          std::string text = e ? std::string(e) : Fmt("No answer from %s to %s within 1 s.", server, q.path);
          LogWithTimestamp(kSource, MSGTYPE_INFO, "No response from %s (%s)", server, text.c_str());
          SetResult(result, resultSize, text.c_str(), 2);
          // Leaves the request loop, not the exchange: the disconnect below still follows. The
          // continue skips the reset of the counter.
          if (++unanswered >= 2) break;
          continue;
        }
        // Reached after whatever reply came, valid or not. A request that could not be sent
        // neither raises nor resets the counter.
        unanswered = 0;
      } else if (const char* e = error()) {
        LogWithTimestamp(kSource, MSGTYPE_INFO, "Error from %s : %s", server, e);
        Line1(Fmt("Error: %s", e));
        SetResult(result, resultSize, e, 2);
      } else {
        LogWithTimestamp(kSource, MSGTYPE_INFO, "Error from %s (no details reported)", server);
        Line1(TranslateHostText("Failed read from remote server"));
        SetResult(result, resultSize, "Couldn't send request, client didn't say why", 2);
      }
    }
    if (Verbose()) LogWithTimestamp(kSource, MSGTYPE_INFO, "Disconnecting from %s", server);
    // Also reached after Stop or two missing answers, so a connection that was made is closed
    // before its client is destroyed.
    if (RvzClientLink.disconnect) RvzClientLink.disconnect(client, 500);
  } else {
    if (const char* e = error()) {
      Line1(Fmt("Error: %s", e));
      SetResult(result, resultSize, e, 2);
    } else {
      Line1(TranslateHostText("Failed to connect, please check address"));
      SetResult(result, resultSize, "Connection failed, client didn't say why", 2);
    }
    // The result holds the error text just stored; without a buffer the log line ends after the
    // address.
    LogWithTimestamp(kSource, MSGTYPE_INFO, "Failed to connect %s, %s", server, result && resultSize > 0 ? result : "");
  }
  if (RvzClientLink.destroy) RvzClientLink.destroy(client);
  // The last line stays visible for another 200 ms before the window closes.
  Plat_SleepMs(200);
  if (SimHostService.hidePleaseWait) SimHostService.hidePleaseWait();
  return ok;
}
