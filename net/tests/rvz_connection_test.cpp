// The roziVOZ client's connection against a scripted HTTP peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/net/rvz_connection.h"
#include "rvz_loopback.h"

namespace {

// Drives one RvzConnection at a time through connect, send and poll against a peer thread that
// plays a scripted server, then checks the request the peer saw and the response fields left in
// the connection. Sending and polling share their result codes: 2 means still pending, 1 complete,
// 0 failed; sending also returns -1 for a body it refuses. Tests therefore poll only after a 2.
// Text recorded on the peer's thread is compared after that thread has been joined.
const uint8_t kLoopback[4] = {127, 0, 0, 1};

// Ties a pool slot to a scope. The pool has two slots, so a test that kept one would starve later
// tests.
struct Conn {
  RvzConnection* c = RvzConn_Alloc();
  ~Conn() { RvzConn_Free(&c); }
};

// Polls until the response is complete or failed.
int PollUntilDone(RvzConnection* c, int ms = 4000) {
  // Starts as pending so that at least one poll runs. The limit adds up the 50 ms waits rather
  // than measured time: 4000 ms is at most 80 polls, after which 2 is returned and matches neither
  // success nor failure.
  int r = 2;
  for (int waited = 0; r == 2 && waited < ms; waited += 50) r = RvzConn_Poll(c, 50);
  return r;
}

TEST(RvzConnection, PoolOfTwoAndRequestHead) {
  Conn a, b;
  ASSERT_NE(a.c, nullptr);
  ASSERT_NE(b.c, nullptr);
  // Both slots are held by a and b here, so a third allocation has to yield null.
  EXPECT_EQ(RvzConn_Alloc(), nullptr);
  EXPECT_EQ(a.c->contentType, 0x2000u);

  LoopbackHttpPeer peer;
  std::string seen;
  peer.Serve(1, [&seen](int s) {
    seen = ReadRequest(s);
    SendAll(s, JsonResponse("{\"VarList\":[\"a\"]}"));
  });
  ASSERT_EQ(RvzConn_Connect(a.c, kLoopback, peer.port, 2000), 1);
  int r = RvzConn_SendRequest(a.c, 1, "/rvz/variables/var_meta", 2000, "{\"VarList\":[\"a\"]}");
  if (r == 2) r = PollUntilDone(a.c);
  ASSERT_EQ(r, 1) << a.c->errorText;
  // The join makes the peer's write to seen visible here before it is compared.
  peer.thread.join();
  EXPECT_EQ(seen, "POST /rvz/variables/var_meta HTTP/1.1\r\nHost: localhost:" + std::to_string(peer.port) +
                      "\r\nContent-Type:application/json\r\nContent-Length: 17\r\n\r\n{\"VarList\":[\"a\"]}");
  EXPECT_EQ(a.c->state, RVZCONN_COMPLETE);
  EXPECT_EQ(std::string(a.c->rxBuffer + a.c->contentStart), "{\"VarList\":[\"a\"]}");
  EXPECT_TRUE(RvzConn_ResponseOk(a.c));
}

TEST(RvzConnection, BodyThatDoesNotFitIsRefused) {
  Conn a;
  LoopbackHttpPeer peer;
  peer.Serve(1, [](int s) { ReadRequest(s, 500); });
  ASSERT_EQ(RvzConn_Connect(a.c, kLoopback, peer.port, 2000), 1);
  // 15884 bytes is the longest body accepted here: 15885 gives -1, and the same string one
  // character shorter passes.
  std::string body(15885, 'x');
  EXPECT_EQ(RvzConn_SendRequest(a.c, 1, "/x", 0, body.c_str()), -1);
  body.pop_back();
  EXPECT_NE(RvzConn_SendRequest(a.c, 1, "/x", 0, body.c_str()), -1);
  // A body written into the send buffer itself is moved behind the head.
  std::strcpy(a.c->txBuffer, "{\"k\":1}");
  // Body and send buffer are the same memory, so writing the head first would overwrite the JSON.
  // The 11 characters checked at the end are the blank line's 4 plus the 7 of the body.
  EXPECT_NE(RvzConn_SendRequest(a.c, 1, "/y", 0, a.c->txBuffer), -1);
  std::string sent(a.c->txBuffer, size_t(a.c->txToSend));
  EXPECT_EQ(sent.substr(0, 18), "POST /y HTTP/1.1\r\n");
  EXPECT_EQ(sent.substr(sent.size() - 11), "\r\n\r\n{\"k\":1}");
}

// Responses in pieces: each row is the pieces the peer sends (with a pause between them) and whether
// the request completes (1) or fails (0).
struct Case {
  // Also selects the extra checks at the end of the loop by exact text, so renaming a row there
  // silently drops its check.
  const char* name;
  std::vector<std::string> pieces;
  int result;
  // Null skips the content comparison; an empty string demands an empty body.
  const char* content;
  const char* error;
};

TEST(RvzConnection, ResponsesByPieces) {
  // This head is 74 bytes, and 74 + 16310 = 16384 fills the buffer exactly, which is refused. Only
  // the head is sent, so the announced length alone must trigger the failure. With 16309 the total
  // is 16383 and passes.
  std::string big = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16310\r\n\r\n";
  std::string fits = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16309\r\n\r\n" +
                     std::string(16309, 'x');
  const Case cases[] = {
      {"no length: complete with its head", {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"}, 1, "", ""},
      {"content in a later piece",
       {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", "cde"}, 1, "abcde", ""},
      {"head in two pieces", {"HTTP/1.1 200 OK\r\nContent-Len", "gth: 2\r\n\r\nok"}, 1, "ok", ""},
      {"404 is a failure", {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"}, 0, nullptr,
       "The server answered with the status 404."},
      {"too large for the buffer", {big}, 0, nullptr,
       "Header (74 byte) + Content (16310 byte) won't fit in buffer (16384 byte) !"},
      {"one byte below the buffer size", {fits}, 1, nullptr, ""},
      {"closed before complete", {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"}, 0, nullptr,
       "Connection closed by the server before the response was complete."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Conn a;
    LoopbackHttpPeer peer;
    peer.Serve(1, [&k](int s) {
      ReadRequest(s);
      for (const std::string& p : k.pieces) {
        SendAll(s, p);
        // Without the pause the pieces could arrive in one read and the split rows would prove
        // nothing. It also delays the close after the last piece.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
      }
    });
    ASSERT_EQ(RvzConn_Connect(a.c, kLoopback, peer.port, 2000), 1);
    int r = RvzConn_SendRequest(a.c, 0, "/rvz/variables/var_list", 0, nullptr);
    ASSERT_NE(r, -1);
    if (r == 2) r = PollUntilDone(a.c);
    EXPECT_EQ(r, k.result);
    if (k.content) {
      EXPECT_EQ(std::string(a.c->rxBuffer + a.c->contentStart), k.content);
    }
    EXPECT_EQ(std::string(a.c->errorText), k.error);
    if (std::string(k.name) == "too large for the buffer") {
      EXPECT_EQ(a.c->socket, -1);
    }
    if (std::string(k.name) == "no length: complete with its head") {
      EXPECT_EQ(a.c->contentType, 0x2000u);
    }
  }
}

// A server that closes after every answer, and one that ends a kept connection without answering the
// next request: each request goes out on a new connection to the same address and is answered.
TEST(RvzConnection, AServerThatClosesGetsTheRequestOnANewConnection) {
  // Sends the paths in order and collects the bodies. With waitForTheEnd it holds back the next
  // request, for up to 500 waits of 10 ms, until the server's close has arrived; without it the
  // next request may go out on a connection about to end.
  auto run = [](Conn& a, const std::vector<std::string>& paths, bool waitForTheEnd) {
    std::vector<std::string> contents;
    for (const std::string& path : paths) {
      int r = RvzConn_SendRequest(a.c, 0, path.c_str(), 0, nullptr);
      if (r == 2) r = PollUntilDone(a.c);
      EXPECT_EQ(r, 1) << path << ": " << a.c->errorText;
      contents.push_back(a.c->rxBuffer + a.c->contentStart);
      // the server's end has arrived before the next request (else that request is the retried one)
      for (int i = 0; waitForTheEnd && i < 500 && recv(a.c->socket, nullptr, 0, MSG_PEEK | MSG_DONTWAIT) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return contents;
  };
  {
    Conn a;
    LoopbackHttpPeer peer;
    std::vector<std::string> seen;
    // The handler answers one request and returns, which closes the socket, so three requests need
    // three accepted connections.
    peer.Serve(3, [&seen](int s) {
      std::string r = ReadRequest(s);
      seen.push_back(r.substr(0, r.find(" HTTP")));
      SendAll(s, JsonResponse("{\"n\":" + std::to_string(seen.size()) + "}"));
    });
    ASSERT_EQ(RvzConn_Connect(a.c, kLoopback, peer.port, 2000), 1);
    EXPECT_EQ(run(a, {"/one", "/two", "/three"}, true),
              (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}", "{\"n\":3}"}));
    peer.thread.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"GET /one", "GET /two", "GET /three"}));
    EXPECT_STREQ(a.c->errorText, "");
  }
  {
    Conn a;
    LoopbackHttpPeer peer;
    std::vector<std::string> seen;
    int connection = 0;
    // Connection 0 answers /one with 1, then reads /two and closes. Connection 1 gets /two again
    // as the third request seen, answers 3, and answers /three with 4. Hence the bodies skip 2
    // while seen holds /two twice.
    peer.Serve(2, [&](int s) {
      for (int i = 0; i < 2; ++i) {
        std::string r = ReadRequest(s);
        if (r.empty()) return;
        seen.push_back(r.substr(0, r.find(" HTTP")));
        if (connection == 0 && i == 1) break;   // the kept connection ends, the request unanswered
        SendAll(s, JsonResponse("{\"n\":" + std::to_string(seen.size()) + "}"));
      }
      ++connection;
    });
    ASSERT_EQ(RvzConn_Connect(a.c, kLoopback, peer.port, 2000), 1);
    EXPECT_EQ(run(a, {"/one", "/two", "/three"}, false),
              (std::vector<std::string>{"{\"n\":1}", "{\"n\":3}", "{\"n\":4}"}));
    peer.thread.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"GET /one", "GET /two", "GET /two", "GET /three"}));
    EXPECT_STREQ(a.c->errorText, "");
  }
}

TEST(RvzConnection, RefusedConnectionFailsAndStaysFailed) {
  Conn a;
  uint16_t port;
  {
    // Leaving the block closes the listener, so the port number is known but refuses connections.
    LoopbackHttpPeer closed;   // a port nobody listens on any more
    port = closed.port;
  }
  int r = RvzConn_Connect(a.c, kLoopback, port, 1000);
  EXPECT_EQ(r, 0);
  EXPECT_NE(std::string(a.c->errorText), "");
  // Polling twice shows that the failure is kept and does not turn back into pending.
  EXPECT_EQ(RvzConn_Poll(a.c, 0), 0);
  EXPECT_EQ(RvzConn_Poll(a.c, 0), 0);
}

}  // namespace
