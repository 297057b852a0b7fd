// The roziVOZ server's data side (sessions, data-acquisition lists and their sampling) and its request
// handling fed with request bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "terminal/net/http_pages.h"
#include "terminal/net/rozivoz.h"
#include "terminal/net/rvz_server.h"
#include "terminal/net/web_server.h"
#include "terminal/net/udp_channels.h"
#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/system/bios.h"

namespace {

// Clears the whole definition first, so nothing an earlier test put at this number survives. Names
// and units that are too long are cut by snprintf, never written past their fields. The type and
// channel are narrowed to one byte, so values must stay within 0 to 255.
void DefineVar(int n, const char* name, int dataType, int channel = 32, const char* unit = "") {
  EEP_VarDef* d = VAR_GetDef(n);
  std::memset(d, 0, sizeof *d);
  std::snprintf(d->name, sizeof d->name, "%s", name);
  std::snprintf(d->unit, sizeof d->unit, "%s", unit);
  d->dataType = uint8_t(dataType);
  d->channel = uint8_t(channel);
}

// Each test starts from cleared variables, a freshly initialised server, four known variables and
// connection 0 reset. There is no TearDown, so a test that changes anything else shared (the
// clocks, the web server's address, the client's list) has to put it back itself.
class RvzServer : public ::testing::Test {
 protected:
  void SetUp() override {
    VAR_ClearAll();
    RVZsrv_Init();
    DefineVar(0, "a", CDT_INTEGER32);
    DefineVar(1, "b", CDT_REAL32, 30, "V");
    // The quote and the backslash in this name make every answer that lists it prove its JSON
    // escaping.
    DefineVar(2, "a\"b\\c", CDT_INTEGER16);
    // Channel 255 is what moves this variable from var_list to mailbox_list; the other three are
    // on channels 30 and 32.
    DefineVar(3, "box", CDT_UNSIGNED8, 255);
    conn = RVZsrv_Connection(0);
    const uint8_t ip[4] = {127, 0, 0, 1};
    RVZsrv_ResetConnection(conn, ip);
  }
  // One request; the status line and the body of the answer queued.
  std::string Request(const std::string& bytes, std::string* body = nullptr, RvzSrvConnection* c = nullptr) {
    // Runs without a socket: the bytes go straight into the receive handler, and the answer is
    // collected from the connection's transmit queue. The call returns as soon as that queue is
    // empty, so the request must be complete in one piece.
    if (!c) c = conn;
    RVZsrv_OnReceive(c, bytes.data(), int(bytes.size()));
    std::string all;
    const uint8_t* p;
    int n;
    // The queue may hand its content out in several pieces, so it is read until nothing is left.
    // Consuming exactly what was peeked moves the loop on and leaves the queue empty for the next
    // request.
    while ((n = HttpSrv_TxFifoPeek(&c->fifo, &p)) > 0) {
      all.append(reinterpret_cast<const char*>(p), size_t(n));
      HttpSrv_TxFifoConsume(&c->fifo, n);
    }
    // Without an empty line in the answer the body is empty and lastHead takes everything, because
    // substr accepts npos as "to the end".
    size_t headEnd = all.find("\r\n\r\n");
    if (body) *body = headEnd == std::string::npos ? "" : all.substr(headEnd + 4);
    lastHead = all.substr(0, headEnd);
    return all.substr(0, all.find("\r\n"));
  }
  // Each header passed in must bring its own line end, since the empty line that closes the head
  // follows directly.
  static std::string Get(const std::string& path, const std::string& headers = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n";
  }
  // The length is counted from the unescaped bytes of the body, so the C++ escapes in the tests'
  // JSON do not distort it.
  static std::string WithBody(const char* method, const std::string& path, const std::string& body) {
    return std::string(method) + " " + path + " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  RvzSrvConnection* conn = nullptr;
  // Overwritten by every Request, so header checks must come before the next one.
  std::string lastHead;
};

TEST_F(RvzServer, SystemInformationSessionsAndNameLists) {
  std::string a, b;
  EXPECT_EQ(Request(Get("/rvz/KLV/server_info"), &a), "HTTP/1.1 200 OK");
  EXPECT_EQ(Request(Get("/rvz/system_information/server_info"), &b), "HTTP/1.1 200 OK");
  EXPECT_EQ(a, b);
  EXPECT_NE(a.find("\"Name\":\"OrvRVZServer\""), std::string::npos);
  // The description is found at the PC's own address, all four of its numbers.
  uint32_t own = WSock_GetOwnIP(-1);
  char url[80];
  // The address holds its first number in the lowest byte: 0x0100007F gives 127.0.0.1. The last
  // shift leaves only eight bits and needs no mask.
  snprintf(url, sizeof url, "\"DescriptionUrl\":\"%u.%u.%u.%u:8080/index.htm\"", own & 255, own >> 8 & 255,
           own >> 16 & 255, own >> 24);
  EXPECT_NE(a.find(url), std::string::npos) << a;
  // The cross-origin header appears only when the request names an Origin, which the next request
  // does.
  EXPECT_EQ(lastHead.find("Access-Control-Allow-Origin"), std::string::npos);
  Request(Get("/rvz/KLV/server_info", "Origin: http://x\r\n"), &b);
  EXPECT_NE(lastHead.find("Access-Control-Allow-Origin: *"), std::string::npos);

  // Class, type and serial identify a client: serial 1 asked twice gets session 1 both times,
  // serials 2 to 4 fill the remaining places, and serial 5 finds none left.
  const std::string open = "/rvz/system_information/session_id?Class=Display&Type=x&Serial=";
  EXPECT_EQ(Request(Get(open + "1"), &a), "HTTP/1.1 200 OK");
  EXPECT_EQ(a, "{\"SessionId\":1}");
  Request(Get(open + "1"), &a);
  EXPECT_EQ(a, "{\"SessionId\":1}");
  for (int s = 2; s <= 4; ++s) Request(Get(open + std::to_string(s)), &a);
  EXPECT_EQ(a, "{\"SessionId\":4}");
  EXPECT_EQ(Request(Get(open + "5"), &a), "HTTP/1.1 507 Insufficient Storage");
  EXPECT_EQ(a, "Running out of resources (Sessions)");

  Request(Get("/rvz/variables/var_list"), &a);
  EXPECT_EQ(a, "{\"VarList\":[\"a\",\"b\",\"a\\\"b\\\\c\"]}");
  Request(Get("/rvz/variables/mailbox_list"), &a);
  EXPECT_EQ(a, "{\"VarList\":[\"box\"]}");
  EXPECT_EQ(Request(Get("/rvz/nothing"), &a), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(Request(Get("/rvz/KLV/storage_info"), &a), "HTTP/1.1 501 Not Implemented");
  EXPECT_EQ(Request(Get("/INDEX.htm"), &a), "HTTP/1.1 200 OK");
  EXPECT_NE(a.find("ORV roziVOZ Server"), std::string::npos);
}

// The status page and the time answer show the terminal's firmware and clock, as its web pages do.
TEST_F(RvzServer, StatusPageAndTimeShowTheTerminal) {
  // The clock is global. It is put back right after the two requests, before any check is made on
  // their answers.
  const BIOS_RtcTime saved = BIOS_Clock;
  BIOS_Clock.year = 2031, BIOS_Clock.month = 2, BIOS_Clock.day = 3;
  BIOS_Clock.hour = 4, BIOS_Clock.minute = 5, BIOS_Clock.second = 6;
  std::string page, time;
  Request(Get("/index.htm"), &page);
  Request(Get("/rvz/system_information/current_time"), &time);
  BIOS_Clock = saved;
  char firmware[80];
  snprintf(firmware, sizeof firmware, " Firmware Nr,Name: #%d, %s\n", int(HttpFirmware.number), HttpFirmware.name);
  EXPECT_NE(page.find(firmware), std::string::npos) << page;
  EXPECT_NE(page.find(" Firmware Nr,Name: #1, CANdb Vistrel\n"), std::string::npos);
  EXPECT_NE(page.find(std::string(" Compilation date: ") + HttpFirmware.compileDate + "\n"), std::string::npos);
  EXPECT_NE(page.find(" Date and time   : 2031-02-03 04:05:06\n"), std::string::npos) << page;
  EXPECT_EQ(time, "{\"Time\":\"\\\"2031-02-03T04:05:06.000Z\\\"\"}");

  // A clock nothing has read yet is read for the page, not shown as zeros; the page links to the
  // terminal's web server where it serves.
  BIOS_Clock = BIOS_RtcTime{};
  // A copy of the text, so that the old address outlives the SetBindAddress call below, whatever
  // storage the getter points to.
  const std::string address = HttpSrv_GetBindAddress();
  const uint16_t port = HttpSrv_GetPort();
  HttpSrv_SetBindAddress("10.118.0.2");
  HttpSrv_SetPort(8081);
  Request(Get("/index.htm"), &page);
  HttpSrv_SetBindAddress(address.c_str());
  HttpSrv_SetPort(port);
  BIOS_Clock = saved;
  EXPECT_EQ(page.find("0000-00-00"), std::string::npos) << page;
  EXPECT_NE(page.find("To configure the device, use the <b>web</b> server at "
                      "<a href=\"http://10.118.0.2:8081/\">http://10.118.0.2:8081/</a>."),
            std::string::npos)
      << page;
}

TEST_F(RvzServer, DaqListsCreatedDescribedAndRemoved) {
  std::string a;
  EXPECT_EQ(Request(WithBody("PUT", "/rvz/variables/daq_list", "{\"Name\":\"d1\",\"DaqList\":[\"a\"]}"), &a),
            "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(a, "Need a session-ID for 'DAQs'");
  Request(Get("/rvz/system_information/session_id?Class=Logger&Type=t&Serial=9"), &a);
  // This PUT names no session and still succeeds, because the connection has opened one since the
  // refusal above. The unknown "zz" is dropped without an error, as the description read back
  // below shows.
  EXPECT_EQ(Request(WithBody("PUT", "/rvz/variables/daq_list",
                             "{\"Name\":\"d1\",\"Cycle\":200,\"DaqList\":[\"a\",\"zz\",\"b\"]}"), &a),
            "HTTP/1.1 200 OK");
  EXPECT_EQ(a, "{\"Cycle\":200}\r\n");
  Request(Get("/rvz/variables/daq_list?SessionId=1&Name=d1"), &a);
  EXPECT_EQ(a, "{\"Name\":\"d1\",\"Cycle\":200,\"DaqList\":[\"a\",\"b\"]}");
  Request(Get("/rvz/variables/daq_list?SessionId=1&Name=other"), &a);
  EXPECT_EQ(a, "{ }");
  // A name is unique across both kinds of list within the session: "d1" exists as type 0, the
  // plain kind, so it can be neither created nor deleted through the mam_daq_list path.
  EXPECT_EQ(Request(WithBody("PUT", "/rvz/variables/mam_daq_list", "{\"Name\":\"d1\",\"DaqList\":[\"a\"]}"), &a),
            "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(a, "PUT /rvz/variables/mam_daq_list: 'd1' already exists with a different type (0) !");
  EXPECT_EQ(Request(WithBody("PUT", "/rvz/variables/daq_list", "{\"Cycle\":1}"), &a), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(a, "JSON-Parser: missing key 'Name'");
  EXPECT_EQ(Request(WithBody("DELETE", "/rvz/variables/daq_list", "{\"Name\":\"nope\"}"), &a),
            "HTTP/1.1 404 Not Found");
  EXPECT_EQ(a, "DELETE /rvz/variables/daq_list : Object 'nope' not found.");
  EXPECT_EQ(Request(WithBody("DELETE", "/rvz/variables/mam_daq_list", "{\"Name\":\"d1\"}"), &a),
            "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(a, "DELETE /rvz/variables/mam_daq_list: 'd1' exists, but has a different type (0) !");
  EXPECT_EQ(Request(WithBody("DELETE", "/rvz/variables/daq_list", "{\"Name\":\"d1\"}"), &a), "HTTP/1.1 200 OK");
  EXPECT_EQ(RVZsrv_FindDaqList(1, 0, "d1"), nullptr);
  // A session number of -1 marks the place as free.
  EXPECT_EQ(RVZsrv_DaqList(0)->sessionId, -1);
}

TEST_F(RvzServer, MetaDataValuesAndOptions) {
  std::string a;
  // Unknown names yield empty objects instead of being left out, so answers keep the positions of
  // the names asked for.
  Request(WithBody("POST", "/rvz/variables/var_meta", "{\"VarList\":[\"x\",\"y\"]}"), &a);
  EXPECT_EQ(a, "{\"MetaData\":[{},{}]}");
  Request(WithBody("POST", "/rvz/variables/var_meta", "{\"VarList\":[\"b\",\"a\\\"b\\\\c\"]}"), &a);
  EXPECT_EQ(a, "{\"MetaData\":[{\"Name\":\"b\",\"Unit\":\"V\"},{\"Name\":\"a\\\"b\\\\c\"}]}");
  // An integer variable is read from intValue and a real one from value, so each test value is set
  // in the field that matches its type.
  VAR_GetVals(0)->intValue = -7;
  VAR_GetVals(1)->value = 2.5;
  Request(WithBody("POST", "/rvz/variables/var_value", "{\"GetList\":[\"a\",\"nope\",\"b\"]}"), &a);
  EXPECT_EQ(a, "{\"Data\":[-7,null,2.5]}");
  // With no list sampling it, a variable reports its current value for all three numbers.
  Request(WithBody("POST", "/rvz/variables/mam_values", "{\"GetList\":[\"a\"]}"), &a);
  EXPECT_EQ(a, "{\"Data\":[[-7,-7,-7]]}");
  EXPECT_EQ(Request(WithBody("POST", "/rvz/variables/var_value", "{}"), &a), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(a, "JSON-Parser: missing key 'GetList'");
  // A form body becomes the parameters object.
  Request("POST /rvz/variables/var_value HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
          "Content-Length: 9\r\n\r\nGetList=a", &a);
  // A single form value without brackets is taken as a list of one name.
  EXPECT_EQ(a, "{\"Data\":[-7]}");

  EXPECT_EQ(Request("OPTIONS /rvz/variables/var_list HTTP/1.1\r\nHost: x\r\n\r\n"), "HTTP/1.1 200 OK");
  EXPECT_EQ(lastHead, "HTTP/1.1 200 OK\r\nAllow: OPTIONS, GET, HEAD, POST, PUT, DELETE\r\n"
                      "Connection: Keep-Alive\r\nContent-Length: 0");
  Request("OPTIONS /x HTTP/1.1\r\nAccess-Control-Request-Headers: content-type\r\n\r\n");
  EXPECT_NE(lastHead.find("Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: OPTIONS, GET, HEAD\r\n"),
            std::string::npos);
  EXPECT_NE(lastHead.find("Access-Control-Allow-Headers: HOST, User-Agent"), std::string::npos);
  // A pre-flight is allowed only for reading a read-only resource: never for a request that changes
  // data (a data-acquisition list, a session), nor for PUT, DELETE or POST.
  struct Flight {
    const char* path;
    const char* method;
    // Whether the answer must carry Access-Control-Allow-Origin.
    bool allowed;
  } flights[] = {{"/rvz/variables/var_list", "GET", true},           {"/rvz/system_information/server_info", "HEAD", true},
                 {"/rvz/variables/daq_list", "GET", false},          {"/rvz/variables/daq_list", "PUT", false},
                 {"/rvz/variables/mam_daq_list", "DELETE", false},   {"/rvz/system_information/session_id", "GET", false},
                 {"/rvz/variables/var_value", "POST", false},        {"/rvz/variables/var_list", "PUT", false}};
  for (const Flight& f : flights) {
    Request(std::string("OPTIONS ") + f.path + " HTTP/1.1\r\nOrigin: http://x\r\nAccess-Control-Request-Method: " +
            f.method + "\r\n\r\n");
    // Checks both directions: a permitted pre-flight must get the header and a refused one must
    // not.
    EXPECT_EQ(lastHead.find("Access-Control-Allow-Origin") != std::string::npos, f.allowed) << f.path << " " << f.method;
    EXPECT_EQ(lastHead.find("Allow-Methods: OPTIONS, GET, HEAD, POST"), std::string::npos) << lastHead;
  }

  // Refused requests get their short error page.
  EXPECT_EQ(Request(Get("/rvz/../x")), "HTTP/1.0 400 Bad Request");
  EXPECT_EQ(Request(std::string(2100, 'x')), "HTTP/1.0 500 Internal Server Error");
}

TEST_F(RvzServer, SamplingAndReadingValues) {
  int32_t out[2] = {-1, -1};
  RvzDaqList* l = RVZsrv_AllocDaqList(1);
  ASSERT_NE(l, nullptr);
  // Any number other than -1 puts the list in use; no session 99 is ever opened here.
  l->sessionId = 99;
  l->type = 1;
  l->count = 2;
  l->mam[0].var = 0;
  // An entry without a variable must survive sampling with value type 0 and zeroed numbers.
  l->mam[1].var = -1;
  EXPECT_EQ(RVZsrv_ReadDaqValue(0, 0, 1, out), 0);   // nothing sampled yet
  for (int v : {3, 7, 5}) {
    VAR_GetVals(0)->intValue = v;
    RVZsrv_SampleDaqList(l);
  }
  // The samples 3, 7 and 5 give minimum 3, sum 3 + 7 + 5 = 15 and maximum 7; sum and count
  // together yield the mean of 5.
  EXPECT_EQ(l->mamSamples, 3);
  EXPECT_EQ(int32_t(l->mam[0].minimum), 3);
  EXPECT_EQ(int32_t(l->mam[0].sum), 15);
  EXPECT_EQ(int32_t(l->mam[0].maximum), 7);
  EXPECT_EQ(l->mam[1].valueType, 0);
  EXPECT_EQ(l->mam[1].minimum, 0u);
  ASSERT_EQ(RVZsrv_ReadDaqValue(0, 0, 1, out), 1);
  EXPECT_EQ(out[0], 1);
  // The value read is the minimum, 3, not the latest sample, 5.
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(RVZsrv_ReadDaqValue(0, 0, 0, out), 0);   // not a session's list

  // The client's list feeds channel-32 variables through the variable update's read.
  RvzClient* c = RVZcli_Client();
  c->daq = l;
  int32_t type;
  uint32_t payload;
  const char* text;
  ASSERT_EQ(RVZ_GetVariableValue(0, &type, &payload, &text), 1);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(payload, 3u);
  // Detached again, because the list is released below and the client outlives this test.
  c->daq = nullptr;

  // A string variable without a slot samples an empty text.
  DefineVar(5, "s", CDT_VISIBLE_STRING);
  RvzDaqList* t = RVZsrv_AllocDaqList(0);
  t->sessionId = 1;
  t->type = 0;
  t->count = 2;
  t->items[0].var = 5;
  t->items[1].var = -1;
  RVZsrv_SampleDaqList(t);
  EXPECT_EQ(t->items[0].valueType, 3);
  // The item's value is not the text itself but is resolved through its list.
  EXPECT_STREQ(RVZsrv_DaqText(t, t->items[0].value), "");
  EXPECT_EQ(t->items[1].valueType, 0);

  // A released list is neither sampled nor read, and its place is taken first.
  RVZsrv_FreeDaqList(l);
  EXPECT_EQ(RVZsrv_ReadDaqValue(0, 0, 1, out), 0);
  // The place is reused although it held a type 1 list and type 0 is now asked for.
  EXPECT_EQ(RVZsrv_AllocDaqList(0), l);
}

TEST_F(RvzServer, CycleZeroSamplesEvery500Ms) {
  Plat_UseVirtualClock(true);
  RvzDaqList* l = RVZsrv_AllocDaqList(0);
  l->sessionId = 1;
  l->cycle = 0;
  l->count = 1;
  l->items[0].var = 0;
  RVZsrv_Cycle();
  // The virtual clock advances in nanoseconds: 499 ms is one short of the interval, and the 1 ms
  // step below completes it.
  Plat_AdvanceVirtualClock(499'000'000);
  RVZsrv_Cycle();
  EXPECT_EQ(l->sampled, 0);
  Plat_AdvanceVirtualClock(1'000'000);
  RVZsrv_Cycle();
  EXPECT_EQ(l->sampled, 1);
  EXPECT_EQ(l->due, 1);
  // The list keeps its cycle and item, so only the missing session can stop the sampling during
  // the next 600 ms.
  l->sessionId = -1;
  l->sampled = l->due = 0;
  Plat_AdvanceVirtualClock(600'000'000);
  RVZsrv_Cycle();
  EXPECT_EQ(l->sampled, 0);
  Plat_UseVirtualClock(false);
}

TEST_F(RvzServer, IdleSessionsAreReleasedWithTheirLists) {
  Plat_UseVirtualClock(true);
  std::string a;
  const std::string open = "/rvz/system_information/session_id?Class=Keypad&Type=k&Serial=";
  for (int s = 1; s <= 4; ++s) Request(Get(open + std::to_string(s)), &a);
  // The session is named in the path, since the connection opened session 4 last.
  Request(WithBody("PUT", "/rvz/variables/daq_list?SessionId=2", "{\"Name\":\"d\",\"DaqList\":[\"a\"]}"), &a);
  ASSERT_NE(RVZsrv_FindDaqList(2, 0, "d"), nullptr);
  // Widened before the multiplication, so the nanoseconds cannot overflow 32 bits. Stopping one
  // second short leaves all four sessions alive, hence the refusal of serial 5.
  Plat_AdvanceVirtualClock(int64_t(RVZ_SESSION_IDLE_MS - 1000) * 1'000'000);
  Request(Get("/rvz/variables/daq_list?SessionId=2&Name=d"), &a);   // session 2 stays in use
  EXPECT_EQ(Request(Get(open + "5"), &a), "HTTP/1.1 507 Insufficient Storage");
  // Sessions 1, 3 and 4 have now been idle one second beyond the limit, session 2 only two
  // seconds. The product, 2,000,000,000, still fits an int; a step of 3000 would not.
  Plat_AdvanceVirtualClock(2000 * 1'000'000);
  EXPECT_EQ(Request(Get(open + "5"), &a), "HTTP/1.1 200 OK");
  EXPECT_EQ(a, "{\"SessionId\":1}");
  EXPECT_NE(RVZsrv_FindDaqList(2, 0, "d"), nullptr);
  // Session takes an index from zero, so this is the place of session 3: it was released too,
  // although the newcomer needed only one place.
  EXPECT_EQ(RVZsrv_Session(2)->id, 0);
  Plat_UseVirtualClock(false);
}

}  // namespace
