// Request heads as a browser sends them: collection, parsing, refusals with their status lines,
// dispatch, response heads and the keyword and cursor helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_socket_layer.h"
#include "terminal/net/http_pages.h"
#include "terminal/net/http_request.h"
#include "terminal/net/http_script_record.h"
#include "terminal/script/script_types.h"
#include "terminal/net/web_server.h"
#include "terminal/core/log_call.h"
#include "terminal/display/lcd_driver.h"

namespace {

// Runs the web server inside the test process against a fake socket layer. A test connects a fake
// client, queues request text in pieces, polls the server and then checks either the bytes sent
// back or the connection record, which stays readable after the answer. The server is one shared
// object, so the fixture resets it before and after each test. The clock it is given reads this
// counter, which stays at 0 here. The last two tests call the keyword, head and cursor helpers
// directly and need no server.
uint32_t ticks;
uint32_t Clock() { return ticks; }

class HttpRequest : public ::testing::Test {
 protected:
  FakeSocketLayer net;
  // 3145728 bytes is 3 MB. The server gets a raw pointer to this block, so it must neither grow
  // nor move while a test runs.
  std::vector<uint8_t> pool = std::vector<uint8_t>(3145728);

  void SetUp() override {
    Log_Open();
    HttpSrv_SetSocketLayer(&net);
    HttpSrv_SetClock(Clock);
    HttpSrv_SetEnabled(1);
    // The reset runs first, as an argument of the call, and hands back the server that is then set
    // up with the pool. The socket layer and clock are already in place by this point.
    HttpSrv_Init(HttpSrv_ResetServer(), pool.data(), uint32_t(pool.size()));
  }
  void TearDown() override {
    // The reset runs while the fake layer is still set. The layer is then detached, because net is
    // destroyed with the fixture and the shared server outlives it.
    HttpSrv_ResetServer();
    HttpSrv_SetSocketLayer(nullptr);
    HttpSrv_SetClock(nullptr);
  }
  // Sends the pieces (one per poll) and returns what the server answered once it closed. The
  // connection has its record once its first piece is there.
  std::string Exchange(std::vector<std::string> pieces, tHttpReq** record = nullptr) {
    int h = net.Connect();
    // The record it gets: the first free one (nothing else is connected).
    tHttpReq* conn = nullptr;
    // This must happen before the first poll, since it predicts which record the server will take.
    // The test on conn keeps the first match, and a finished record counts as free because its old
    // contents are only left there for reading.
    for (tHttpReq& c : HttpSrv_Server()->conns)
      if (!conn && (c.socket < 0 || c.state == HTTP_FREE || c.state == HTTP_FINISHED)) conn = &c;
    if (record) *record = conn;
    for (const std::string& p : pieces) {
      // One poll follows each piece, so the server sees a split request as separate arrivals and
      // not as one joined text.
      net.Client(h).incoming.push_back(p);
      HttpSrv_Poll();
    }
    // The bound of 100 polls makes a connection that never closes end in a failed comparison
    // instead of a hanging test. Whatever was sent by then is returned.
    for (int i = 0; i < 100 && !net.Client(h).closed; ++i) HttpSrv_Poll();
    return net.Client(h).sent;
  }
  std::string Status(const std::string& request) {
    std::string answer = Exchange({request});
    return answer.substr(0, answer.find("\r\n"));
  }
};

TEST_F(HttpRequest, StatusLinesOfAnswersAndRefusals) {
  // Puts a zero byte after each character, as UTF-16 little endian does for ASCII. The CR and LF
  // bytes are then never neighbours, so the text holds no normal line end.
  auto utf16 = [](const std::string& text) {
    std::string wide;
    for (char c : text) wide += c, wide += '\0';
    return wide;
  };
  // Answers carry HTTP/1.0 although the requests say 1.1. Two dots are refused in the path, in the
  // query and also when written as %2e%2e, so the check has to see the decoded text. An unknown
  // method gives 501 whatever the path is, while an unknown path gives 404 for GET and POST alike.
  const struct {
    std::string request;
    const char* status;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.0 200 OK"},
      {"GET /index HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.0 200 OK"},
      {"\r\nGET /index.htm HTTP/1.1\r\n\r\n", "HTTP/1.0 200 OK"},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", "HTTP/1.0 200 OK"},
      {"GET /nope HTTP/1.1\r\n\r\n", "HTTP/1.0 404 Not Found"},
      {"GET /capture.bmp HTTP/1.1\r\n\r\n", "HTTP/1.0 404 Not Found"},
      {"POST /nope HTTP/1.1\r\n\r\n", "HTTP/1.0 404 Not Found"},
      {"GET /../x HTTP/1.1\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /a?x=..y HTTP/1.1\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"POST /files/../x HTTP/1.1\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /a?x=%2e%2e%2fetc HTTP/1.1\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"PUT /x HTTP/1.1\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
      {"DELETE /x HTTP/1.1\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
      {"BREW /pot HTTP/1.1\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
      {"GET /" + std::string(2100, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.0 500 Internal Server Error"},
      // Heads that could be read in more than one way, or never end, are refused at once.
      {"POST /setup.htm HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nContent-Length: 90\r\n\r\nab",
       "HTTP/1.0 400 Bad Request"},
      {"GET / HTTP/1.1\n\n", "HTTP/1.0 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\nX: y\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {utf16("GET / HTTP/1.1\r\n\r\n"), "HTTP/1.0 400 Bad Request"},
  };
  // The failure message shows only the first 40 characters, which keeps the 2100-letter path out
  // of the output.
  for (const auto& c : cases) EXPECT_EQ(Status(c.request), c.status) << c.request.substr(0, 40);
  std::string icon = Exchange({"GET /favicon.ico HTTP/1.1\r\n\r\n"});
  // The body size is the whole answer less the head and the 4 bytes of the blank line that ends
  // it.
  EXPECT_EQ(icon.size() - icon.find("\r\n\r\n") - 4, 894u);
  std::string refused = Exchange({"PUT /x HTTP/1.1\r\n\r\n"});
  // 41 is the exact length of the body: 10 characters of opening tags, 19 of status text and 12 of
  // closing tags.
  EXPECT_NE(refused.find("Content-Length: 41\r\n\r\n<body><h1>501 Not Implemented</h1></body>"), std::string::npos)
      << refused;
}

TEST_F(HttpRequest, HeadInPiecesIsAnsweredOnceWhenComplete) {
  tHttpReq* conn;
  // The cuts fall inside the version word and between two header lines, so the server has to keep
  // what it has until the blank line arrives.
  std::string answer = Exchange({"GET /nope HT", "TP/1.1\r\nHost: localhost\r\n", "Accept: */*\r\n\r\n"}, &conn);
  EXPECT_EQ(answer.find("HTTP/1.0 404 Not Found"), 0u);
  // The search starts at 5 to step over the "HTTP/" that begins the first status line; a further
  // hit would be a second answer.
  EXPECT_EQ(answer.find("HTTP/", 5), std::string::npos);   // one answer only
  // A piece after the answer went out ends the connection without a second answer.
  std::string late = Exchange({"GET /nope HTTP/1.1\r\n\r\n", "more"});
  EXPECT_EQ(late.find("HTTP/", 5), std::string::npos);
}

TEST_F(HttpRequest, QueriesAreDecodedIntoPairs) {
  // The expected buffer holds each decoded pair ended by a zero, and one more zero ends the list:
  // "a=1", 0, "b=2", 0, 0 makes 9 bytes. A pair with an empty value ends the list, so b=2 is
  // dropped after "a=". A percent sign without two hex digits is left out and its letters stay,
  // %00 adds nothing, and a fragment is cut off.
  const struct {
    const char* target;
    const char* path;
    std::string queries;
    int pairs;
  } cases[] = {
      {"/?a=1&b=2", "/", std::string("a=1\0b=2\0\0", 9), 2},
      {"/?a=&b=2", "/", std::string("a=\0\0", 4), 1},
      {"/p?x=%41", "/p", std::string("x=A\0\0", 5), 1},
      {"/p?x=%4zz", "/p", std::string("x=4zz\0\0", 7), 1},
      {"/p?x=a+b", "/p", std::string("x=a b\0\0", 7), 1},
      {"/p?x=a%00b", "/p", std::string("x=ab\0\0", 6), 1},
      {"/p?x=1#frag", "/p", std::string("x=1\0\0", 5), 1},
  };
  for (const auto& c : cases) {
    tHttpReq* conn;
    Exchange({std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n"}, &conn);
    ASSERT_NE(conn, nullptr);
    EXPECT_STREQ(conn->path, c.path) << c.target;
    // Compared by length, because a plain C string comparison would stop at the zero after the
    // first pair.
    EXPECT_EQ(std::string(conn->queries, c.queries.size()), c.queries) << c.target;
    EXPECT_EQ(conn->n_query_pairs, c.pairs) << c.target;
    EXPECT_EQ(conn->method, 0);
  }
  // A long query stays inside its 256 bytes with its two terminating zeros.
  tHttpReq* conn;
  Exchange({"GET /?" + std::string(600, 'q') + "=1 HTTP/1.1\r\n\r\n"}, &conn);
  // The 253 letters fill places 0 to 252 and the zeros stand at 253 and 254. The "=1" at the end
  // of the query is lost.
  EXPECT_EQ(strlen(conn->queries), 253u);
  EXPECT_EQ(conn->queries[254], 0);
  // The lookup steps over the zero between pairs and stops at the double zero, so a list handed to
  // it needs both. An empty name matches nothing.
  EXPECT_STREQ(HttpSrv_FindQueryValue("b", "a=1\0b=2\0\0"), "2");
  EXPECT_EQ(HttpSrv_FindQueryValue("", "a=1\0\0"), nullptr);
}

TEST_F(HttpRequest, HeaderLinesSetVariantTypeAndLength) {
  tHttpReq* conn;
  // Header names are matched without regard to case. "Mobile" in the middle of the agent text
  // selects variant 1, while the lower-case "mobile" of the second request leaves it at 0.
  Exchange({"GET / HTTP/1.1\r\nuser-agent: Foo Mobile Bar\r\ncontent-type: text/plain\r\nContent-Length: 12\r\n\r\n"},
           &conn);
  EXPECT_EQ(conn->clientVariant, 1);
  EXPECT_EQ(conn->contentType, 0x2u);
  EXPECT_EQ(conn->contentLength, 12);
  Exchange({"GET / HTTP/1.1\r\nUser-Agent: desktop mobile\r\nContent-Type: text/xml\r\n\r\n"}, &conn);
  EXPECT_EQ(conn->clientVariant, 0);
  EXPECT_EQ(conn->contentType, 0x1u);   // "text" comes before "text/xml" in the table
}

TEST_F(HttpRequest, PostedFields) {
  tHttpReq* conn;
  Exchange({"POST /x HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nfoo=1"}, &conn);
  // A token that is no known field is reported by its whole text, value included.
  EXPECT_STREQ(conn->error_msg, "Unknown token: foo=1");
  // Read before the request, so that the check below measures only what this post changes.
  int brightness = HttpSrv_AppliedFieldCount(14);
  Exchange({"POST /x HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 34\r\n\r\n"
            "lcd_brightness=3&periodic_update=1"},
           &conn);
  EXPECT_STREQ(conn->error_msg, "");
  // The length 34 is 16 for the first field, 1 for the ampersand and 17 for the second. The
  // brightness field raises no error and leaves this count alone, while the field after it still
  // takes effect.
  EXPECT_EQ(HttpSrv_AppliedFieldCount(14), brightness);
  EXPECT_EQ(HttpSrv_PeriodicUpdate(), 1);
  // The body arriving after the head is waited for.
  Exchange({"POST /x HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 17\r\n\r\n", "periodic_update=0"}, &conn);
  // The request before left the value at 1, so a 0 here proves that the late body was applied.
  EXPECT_EQ(HttpSrv_PeriodicUpdate(), 0);
  EXPECT_EQ(conn->posted, 1);
}

TEST_F(HttpRequest, ScreenshotHead) {
  // Fixes the size behind the expected length: 320 x 240 pixels at 2 bytes are 153600 bytes, and
  // the 66 bytes ahead of them make 153666.
  LCD_SetGeometry(320, 240, 16, 0);
  LCD_Init();
  std::string answer = Exchange({"GET /screen16.bmp HTTP/1.1\r\n\r\n"});
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type:image/bmp\r\nContent-Length: 153666\r\n\r\n";
  // Stops the test on a mismatch, since the substr after it would throw if the answer were shorter
  // than the head.
  ASSERT_EQ(answer.substr(0, head.size()), head);
  EXPECT_EQ(answer.size(), head.size() + 153666);
  EXPECT_EQ(answer.substr(head.size(), 2), "BM");
  answer = Exchange({"GET /screen1.bmp HTTP/1.1\r\n\r\n"});
  EXPECT_EQ(answer.find("HTTP/1.1 200 OK\r\nContent-Type:image/bmp\r\nContent-Length: "), 0u);
}

TEST_F(HttpRequest, ScriptSeesSixMembersOfTheParsedRequest) {
  FakeClient c;
  // The address is set by hand, and the client connected without Exchange, so that client_ip can
  // be compared with a known value.
  c.ip[0] = 10, c.ip[1] = 1, c.ip[2] = 2, c.ip[3] = 3;
  c.incoming.push_back("POST /form.htm?a=1&b=x+y HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nzz1");
  net.Connect(c);
  for (int i = 0; i < 5; ++i) HttpSrv_Poll();
  const tHttpReq* conn = &HttpSrv_Server()->conns[0];   // the record stays readable after the answer
  const ScriptTypeDesc* desc = ScriptTypeDescriptor(39);
  ASSERT_NE(desc, nullptr);
  // The 0xAA fill makes bytes the writer leaves untouched stand out; zeros could pass for a short
  // string or a count of 0.
  std::vector<uint8_t> instance(size_t(desc->size), 0xAA);
  ASSERT_EQ(HttpSrv_WriteScriptRecord(conn, instance.data(), int(instance.size())), desc->size);
  // Finds each member through the script descriptor, so the test reads the record at the offsets a
  // script would use. A missing name is reported and falls back to offset 0, which avoids using a
  // null pointer.
  auto at = [&](const char* name) {
    int index = 0;
    const ScriptTypeMember* m = ScriptFindMember(desc, name, &index);
    EXPECT_NE(m, nullptr) << name;
    return instance.data() + (m ? m->offset : 0);
  };
  // Copied out byte by byte because the instance is a plain byte array and a cast would assume
  // alignment.
  auto int32At = [&](const char* name) {
    int32_t v;
    memcpy(&v, at(name), 4);
    return v;
  };
  EXPECT_STREQ(reinterpret_cast<const char*>(at("path")), "/form.htm");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(at("queries")), 10), std::string("a=1\0b=x y\0", 10));
  EXPECT_EQ(int32At("n_query_pairs"), 2);
  EXPECT_EQ(int32At("method"), 1);
  EXPECT_EQ(memcmp(at("client_ip"), c.ip, 4), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(at("error_msg")), "Unknown token: zz1");
  // 100 bytes cannot hold the record, and the writer then returns 0 instead of a size.
  EXPECT_EQ(HttpSrv_WriteScriptRecord(conn, instance.data(), 100), 0);
}

TEST(HttpHelpers, ResponseHeadsAndContentTypes) {
  // The first argument picks the status: 0 is 200, 3 is 204 and 10 is 404. A null extra line and a
  // type of 0 are left out, and a length of 0 without a type drops the length line too. A length
  // of -1 is written as it stands.
  EXPECT_STREQ(HttpSrv_BuildResponseHead(0, HttpAllowOriginLine, 0x20, 10),
               "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type:image/bmp\r\nContent-Length: 10\r\n\r\n");
  EXPECT_STREQ(HttpSrv_BuildResponseHead(3, nullptr, 0, 0), "HTTP/1.1 204 No Content\r\n\r\n");
  EXPECT_STREQ(HttpSrv_BuildResponseHead(10, nullptr, 0x100000, -1),
               "HTTP/1.1 404 Not Found\r\nContent-Type:application/xml\r\nContent-Length: -1\r\n\r\n");
  const char* first = HttpSrv_BuildResponseHead(0, nullptr, 0, 1);
  for (int i = 0; i < 7; ++i) HttpSrv_BuildResponseHead(1, nullptr, 0, 0);
  EXPECT_STREQ(first, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n");   // valid for 8 heads
  // The extension is matched without case and by its beginning, so "htmx" counts as "htm". A name
  // without a dot is looked up whole, which is why "bmp" has a type and "noext" has none. "js" is
  // not taken for "json".
  const struct {
    const char* name;
    uint32_t code;
  } types[] = {{"a.BMP", 0x20}, {"x.html", 0x4}, {"x.htmx", 0x4}, {"y.json", 0x2000}, {"z.pcap", 0x4000},
               {"b.bi2", 0x4000}, {"t.xml", 0x200000}, {"noext", 0}, {"bmp", 0x20}, {"a.js", 0}};
  for (const auto& t : types) EXPECT_EQ(HttpSrv_ContentTypeOfFile(t.name), t.code) << t.name;
  char names[200];
  char* cur = names;
  HttpSrv_AppendHeaderNames(&cur, names + sizeof names);
  EXPECT_EQ(std::string(names).rfind("HOST, User-Agent, Accept, ", 0), 0u);
  EXPECT_EQ(std::string(names).find("Access-Control"), std::string::npos);
}

TEST(HttpHelpers, KeywordsHeadersAndDecoding) {
  const char* p = "\"POST\" rest";
  const KeywordTableEntry words[] = {{"GET", 1}, {"POST", 2}, {nullptr, 0}};
  // The quotes are stepped over together with the word, and the cursor ends behind the closing
  // one.
  EXPECT_EQ(HttpSrv_LookupKeyword(&p, words), 2);
  EXPECT_STREQ(p, " rest");
  p = "get x";
  // A failed lookup leaves the cursor where it was, and the next call relies on that to read the
  // same word again.
  EXPECT_EQ(HttpSrv_LookupKeyword(&p, words), 0);
  EXPECT_EQ(HttpSrv_LookupKeywordNoCase(&p, words), 1);
  EXPECT_STREQ(HttpSrv_KeywordName(0x2000, HttpContentTypes), "application/json");
  EXPECT_STREQ(HttpSrv_KeywordName(7, HttpContentTypes), "");
  // The blank and the q parameter behind image/bmp do not hide its bit 0x20. The wildcard below
  // sets all 24 low bits.
  EXPECT_EQ(HttpSrv_ParseAcceptList("text/html, image/bmp ;q=1\r\nimage/x-icon"), 0x8u | 0x20u);
  EXPECT_EQ(HttpSrv_ParseAcceptList("*/*"), 0xFFFFFFu);
  const char head[] = "GET / HTTP/1.1\r\nHost: a\r\nX-Thing:  v1\r\n\r\nX-Late: no";
  // The value is returned as a pointer into the head, past the blanks and without a terminator, so
  // the caller has to find its end.
  const char* v = HttpSrv_FindHeaderValue("x-thing", head, int(sizeof head - 1));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v, 2), "v1");
  // The blank line ends the search; what looks like a header in the body is not found.
  EXPECT_EQ(HttpSrv_FindHeaderValue("X-Late", head, int(sizeof head - 1)), nullptr);
  char out[8];
  // The result counts characters read, not written: 1 for a, 3 for %41, 3 for %zz, then the plus
  // and the b make 9. The ampersand stops it and is not counted.
  EXPECT_EQ(HttpSrv_UrlDecode("a%41%zz+b&c", out, sizeof out, '&', '#'), 9);
  EXPECT_STREQ(out, "aAzz b");
  EXPECT_EQ(HttpSrv_UrlDecode("abcdefgh", out, 3, '&', '#'), 3);
  const char* h = "1fZ";
  // At most the given number of digits is taken: 1 and f make 31. With no digit at the cursor the
  // result is -1 and the cursor stays.
  EXPECT_EQ(HttpSrv_ParseHexDigits(2, &h), 0x1F);
  EXPECT_EQ(HttpSrv_ParseHexDigits(1, &h), -1);
  EXPECT_STREQ(h, "Z");
  char word[8];
  p = "  \"a b\"c";
  EXPECT_EQ(HttpSrv_ReadWordOrQuoted(&p, word, sizeof word), 3);
  EXPECT_STREQ(word, "a b");
  EXPECT_STREQ(p, "c");
  p = "abcdefghijk rest";
  // The word has 11 letters and the buffer 4 bytes, yet the cursor passes the whole word, so its
  // tail is not read as the next one.
  EXPECT_EQ(HttpSrv_ReadWordOrQuoted(&p, word, 4), 4);
  EXPECT_STREQ(p, " rest");
}

}  // namespace
