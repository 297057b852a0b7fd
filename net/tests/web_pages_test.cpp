// The web pages over the scripted socket layer: template values and includes, the form-field
// setters and their messages, the login box, sessions, remote control, the file and debug pages.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fake_socket_layer.h"
#include "ramdisk_names.h"
#include "terminal/net/http_login.h"
#include "terminal/net/http_pages.h"
#include "terminal/net/http_request.h"
#include "terminal/net/web_server.h"
#include "terminal/core/app_data.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/flash_manager.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/system/bios.h"
#include "terminal/system/error_history.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_vm.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/key_names.h"
#include "terminal/core/app_data.h"
#include "terminal/host/sim_host.h"
#include "tests/support/terminal_harness.h"

namespace {

uint32_t ticks;
uint32_t Clock() { return ticks; }

class WebPages : public ::testing::Test {
 protected:
  FakeSocketLayer net;
  std::vector<uint8_t> pool = std::vector<uint8_t>(3145728);
  std::string cookie, token;

  void SetUp() override {
    Log_Open();
    ticks = 1000;
    HttpSrv_SetSocketLayer(&net);
    HttpSrv_SetClock(Clock);
    HttpSrv_SetEnabled(1);
    HttpSrv_SetPort(8080);
    HttpSrv_Init(HttpSrv_ResetServer(), pool.data(), uint32_t(pool.size()));
    HttpSrv_SetPassword(0, "pw");
  }
  void TearDown() override {
    HttpSrv_SetPassword(0, "");
    HttpSrv_ResetServer();
    HttpSrv_SetSocketLayer(nullptr);
    HttpSrv_SetClock(nullptr);
  }
  std::string Exchange(const std::string& request, tHttpReq** record = nullptr) {
    int h = net.Connect();
    HttpSrv_Poll();
    tHttpReq* conn = nullptr;
    for (tHttpReq& c : HttpSrv_Server()->conns)
      if (c.socket == h) conn = &c;
    if (record) *record = conn;
    net.Client(h).incoming.push_back(request);
    for (int i = 0; i < 200 && !net.Client(h).closed; ++i) {
      HttpSrv_Poll();
      ticks += 4000;   // 0.1 s a pass: a delayed answer goes out in time
    }
    return net.Client(h).sent;
  }
  std::string Get(const std::string& path) {
    return Exchange("GET " + path + " HTTP/1.1\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n");
  }
  std::string Post(const std::string& path, const std::string& body) {
    return Exchange("POST " + path + " HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
                    "\r\n" + body);
  }
  void LogIn() {
    std::string answer = Post("/setup.htm", "password1=pw\r\n");
    size_t at = answer.find("Set-Cookie: ");
    ASSERT_NE(at, std::string::npos);
    cookie = answer.substr(at + 12, answer.find(';', at) - at - 12);
    // The page that answers the login carries the page token of the session in its forms.
    size_t t = answer.find("?token=");
    ASSERT_NE(t, std::string::npos);
    token = answer.substr(t + 7, 32);
  }
  // A path with the page token of the login, as the server's own pages send it.
  std::string Tok(const std::string& path) const {
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + token;
  }
  static std::string Body(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }
  // The script runtime as after a start without a script.
  static ScriptContext* FreshScript() {
    ScriptResetRuntime();
    ScriptContext* ctx = GetScriptContext();
    ScriptResetStores();
    ScriptHeap_Reset();
    ScriptCodeReset(ctx);
    for (int l = 0; l < SCRIPT_LINE_MAP_SIZE; ++l) ScriptLineMapEntryAt(l)->runFlags = 0;
    Script_ExecState()->resultCode = 0;
    ctx->call = ScriptCallState{};
    ctx->debug = ctx->running = ctx->stopped = ctx->breakFlag = 0;
    ctx->compiled = 0;
    ctx->pendingRunMode = 0;
    return ctx;
  }
  // A file written into a fresh ramdisk, as a script would.
  static void StoreOnRamdisk(const char* path, const std::string& data, bool format = true) {
    FlashMan_Init(0);
    if (format) PFS_FormatRamdisk();
    PFS_FileCtrlBlock f;
    PFS_InitFileCtrlBlock(&f);
    ASSERT_GE(PFS_Create(&f, path, int32_t(data.size())), 0);
    ASSERT_GE(PFS_Write(&f, data.data(), int(data.size())), 0);
    PFS_Close(&f);
  }
  static std::string Expand(const char* text, tHttpReq* conn = nullptr) {
    static char page[65536];
    int n = HttpSrv_ExpandTemplate(conn, text, page, int(sizeof page));
    return std::string(page, size_t(n));
  }
};

TEST_F(WebPages, TemplateValuesIncludesAndFields) {
  std::string index = Expand(HttpSrv_FindTemplate("index.htm", 0));
  EXPECT_NE(index.find("<title>Embedded Web Server - Main Page</title>"), std::string::npos);
  EXPECT_NE(index.find("<h2>CANdb Vistrel</h2>"), std::string::npos);
  EXPECT_NE(index.find("Serial number   : 00000"), std::string::npos);
  EXPECT_NE(index.find("Ultracap voltage: 0.00 V"), std::string::npos);
  EXPECT_NE(index.find("<li><a href=\"/remctrl.htm\">Remote Ctl</a></li>"), std::string::npos);   // included menu
  EXPECT_EQ(index.find("<!--#"), std::string::npos);
  EXPECT_EQ(index.find('$'), std::string::npos);

  struct Row {
    const char* text;
    const char* expanded;
  } rows[] = {
      {"[$CFG$hostname]", "[LumoraDummy]"},
      {"[$CFG$mac_addr]", "[00-00-00-00-00-00]"},
      {"[$CFG$nosuch]", "[not found:nosuch]"},
      {"[$CFG$error_message]", "[]"},
      {"[$XYZ$ $ABCD$ $AB$]", "[$XYZ$ $ABCD$ $AB$]"},
      {"[$CFG$fr_udp_remote_ip]", "[Not Supported]"},
      {"a<!--#include file=\"nosuch.htm\" -->b", "a"},
      {"a<!--#include file=\"javascr1.htm\" b", "a"},
  };
  for (const Row& r : rows) EXPECT_EQ(Expand(r.text), r.expanded) << r.text;
  // The date and time fields show the terminal's clock (so that the form posts back what passes its
  // check), nothing while it holds no date.
  const BIOS_RtcTime clock = BIOS_Clock;
  BIOS_Clock.year = 2031, BIOS_Clock.month = 2, BIOS_Clock.day = 3;
  BIOS_Clock.hour = 4, BIOS_Clock.minute = 5, BIOS_Clock.second = 6;
  EXPECT_EQ(Expand("[$CFG$rtc_date|$CFG$rtc_time]"), "[2031-02-03|04:05:06]");
  BIOS_Clock.year = 0;
  EXPECT_EQ(Expand("[$CFG$rtc_date|$CFG$rtc_time]"), "[|]");
  BIOS_Clock = clock;

  UserSettingsRec& u = APPL_UserSettings();
  uint32_t saved = u.cvudpMode;
  u.cvudpMode = 2;
  EXPECT_EQ(Expand("$CFG$can_via_udp_opt"),
            " <option value=\"0\" >Disabled</option>\r\n <option value=\"1\" selected=\"selected\">Server</option>\r\n"
            " <option value=\"2\" >Client</option>");
  u.cvudpMode = 0;
  EXPECT_NE(Expand("$CFG$can_via_udp_opt").find("\"0\" selected=\"selected\">Disabled"), std::string::npos);
  u.cvudpMode = saved;

  EXPECT_EQ(HttpSrv_FindTemplate("remctrl.htm", 1), HttpSrv_FindTemplate("remctrl", 1));
  EXPECT_NE(HttpSrv_FindTemplate("remctrl.htm", 1), HttpSrv_FindTemplate("remctrl.htm", 0));
  EXPECT_EQ(HttpSrv_FindTemplate("setup.htm", 1), HttpSrv_FindTemplate("setup.htm", 0));
  EXPECT_EQ(HttpSrv_FindTemplate("Setup.htm", 0), nullptr);
}

TEST_F(WebPages, LoginBoxAndEmptyVariableList) {
  for (int state : {1, -1, 0}) {
    char box[1024];
    char* out = box;
    HttpSrv_AppendLoginBox(&out, box + sizeof box, state);
    std::string text(box, out);
    EXPECT_EQ(text.find("(logged in)") != std::string::npos, state == 1);
    EXPECT_EQ(text.find("value=\"Logout\"") != std::string::npos, state == 1);
    EXPECT_EQ(text.find("#ffcccc") != std::string::npos, state == -1);
    EXPECT_EQ(text.find("#99ccff") != std::string::npos, state == 0);
  }
  VAR_ClearAll();
  EXPECT_EQ(Expand("[$DMP$]"), "[\r\nThe Variable List is empty.\r\n]");
  // String variables: without a slot "STRING \"\"", with markup as text.
  snprintf(VAR_GetDef(0)->name, sizeof VAR_GetDef(0)->name, "Empty");
  VAR_GetDef(0)->dataType = 9;
  snprintf(VAR_GetDef(1)->name, sizeof VAR_GetDef(1)->name, "Markup");
  VAR_GetDef(1)->dataType = 9;
  VAR_BuildNameIndex();
  VarStringSlot* slot = VAR_GetStringSlot(0);
  slot->varNr = 1;
  snprintf(slot->text, sizeof slot->text, "<script>alert(1)</script>");
  std::string dump = Expand("$DMP$");
  EXPECT_NE(dump.find("Empty          STRING &quot;&quot;"), std::string::npos) << dump;
  EXPECT_NE(dump.find("STRING &quot;&lt;script&gt;alert(1)&lt;/script "), std::string::npos) << dump;   // cut to 33
  EXPECT_EQ(dump.find("<script>"), std::string::npos);
  slot->varNr = -1;
  VAR_ClearAll();
}

TEST_F(WebPages, FormFieldChecksAndMessages) {
  tHttpReq conn{};
  struct Row {
    int32_t code;
    const char* value;
    const char* message;
  } rows[] = {
      {22, "2011-01-01", "Illegal DATE format - use ISO8601 !"},
      {22, "2020", ""},
      {22, "2020-13", "Illegal DATE format - use ISO8601 !"},
      {22, "2524-12-31", ""},
      {23, "24:00", "Illegal TIME format - use ISO8601 !"},
      {23, "23:59:59", ""},
      {41, "5", "Illegal baudrate for CAN1."},
      {41, "0", ""},
      {41, "1000", ""},
      {42, "1001", "Illegal baudrate for CAN2."},
      {30, "70000", "Illegal HTTP port number."},
      {30, "1e3", "Illegal HTTP port number."},   // not port 1
      {30, "2e4&x=1", "Illegal HTTP port number."},
      {31, "23x", "Illegal TELNET port number."},
      {32, "2.1", "Illegal FTP port number."},
      {35, "1e3", "Illegal CAN-via-UDP port number."},
      {36, "70000", "Illegal CAN-via-UDP port number."},
      {35, "55556", ""},
      {36, "0", ""},
      {31, "-1", "Illegal TELNET port number."},
  };
  for (const Row& r : rows) {
    conn.error_msg[0] = 0;
    const char* p = r.value;
    EXPECT_EQ(HttpSrv_SetConfigValueFromString(&conn, r.code, &p), r.code);
    EXPECT_STREQ(conn.error_msg, r.message) << r.code << " " << r.value;
  }
  EXPECT_EQ(APPL_UserSettings().canBaud[0], 1000);
  EXPECT_EQ(APPL_UserSettings().localPort, 55556);   // the refused 1e3 kept nothing
  // The first message of a request is the one kept.
  const char* p = "5";
  HttpSrv_SetConfigValueFromString(&conn, 42, &p);
  EXPECT_STREQ(conn.error_msg, "Illegal TELNET port number.");
}

TEST_F(WebPages, RebootNeedsALoginAndLogoutEndsTheSession) {
  RebootCountdown = 0;
  std::string answer = Post("/setup.htm", "setup=Reboot\r\n");
  EXPECT_EQ(RebootCountdown, 0);
  EXPECT_NE(Body(answer).find("#99ccff"), std::string::npos);
  answer = Post("/setup.htm", "password1=nope\r\n");
  EXPECT_NE(answer.find("Wrong password. Read The Friendly Manual."), std::string::npos);
  EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos);
  ticks += 40000;   // past the delay after the failed login
  LogIn();
  answer = Post(Tok("/setup.htm"), "setup=Reboot\r\n");
  EXPECT_EQ(RebootCountdown, 99);
  RebootCountdown = 0;
  EXPECT_NE(answer.find("(logged in)"), std::string::npos);
  answer = Post(Tok("/setup.htm"), "login=Logout\r\n");
  EXPECT_NE(answer.find("Max-Age=0"), std::string::npos);
  Post("/setup.htm", "setup=Reboot\r\n");
  EXPECT_EQ(RebootCountdown, 0);
}

// The page's Reboot restarts the terminal when its count-down ends, as the system menu's Reboot
// does: the application starts afresh (its values reset), the count-down leaves the display, the
// web server's sessions end.
TEST_F(WebPages, RebootFromThePageRestartsTheTerminal) {
  const std::string app = ::testing::TempDir() + "web_reboot.rxb";
  std::ofstream(app) << "t display_type=16\nt display_width=320\nt display_height=240\nt nr_display_pages=1\n"
                        "v vn=\"A\",ch=255,dt=4\n";
  HarnessBootOptions options;
  options.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(options), 1);
  LogIn();
  Get(Tok("/_remctrl.htm?dc=A%3D7"));
  std::string value;
  ASSERT_TRUE(Harness_ReadVariable("A", &value));
  EXPECT_EQ(value, "7");
  Post(Tok("/setup.htm"), "setup=Reboot\r\n");
  EXPECT_EQ(RebootCountdown, 99);
  auto redPixels = [] {
    HarnessImage screen = Harness_Screen();
    int n = 0;
    for (size_t i = 0; i + 2 < screen.rgb.size(); i += 3) n += screen.rgb[i] > 200 && screen.rgb[i + 1] < 60;
    return n;
  };
  Harness_Tick(40);
  EXPECT_GT(redPixels(), 0);   // " Reboot in n.n s !" on red
  Harness_Tick(200);
  EXPECT_EQ(RebootCountdown, 0);
  EXPECT_EQ(redPixels(), 0);
  EXPECT_EQ(RunMode, 1);
  ASSERT_TRUE(Harness_ReadVariable("A", &value));
  EXPECT_EQ(value, "0");
  EXPECT_NE(Get(Tok("/_remctrl.htm?df=A")).find("403 Forbidden"), std::string::npos);
  Harness_Shutdown();
  SetRunMode(0);   // the other tests drive a terminal that is not running
}

TEST_F(WebPages, RemoteControlPointerAndKeys) {
  int32_t reader = 0;
  BIOS_SkipMessages(&reader);
  EXPECT_NE(Get("/_remctrl.htm?mx=1&my=2&mb=1").find("403 Forbidden"), std::string::npos);
  EXPECT_EQ(BIOS_GetMessage(&reader, 0, 0), nullptr);
  LogIn();
  Get(Tok("/_remctrl.htm?mx=10&my=20&mb=1"));
  Get(Tok("/_remctrl.htm?mx=10&my=20&mb=1"));
  Get(Tok("/_remctrl.htm?mb=0"));
  Get(Tok("/_remctrl.htm?kd=65"));
  WindowManagerRequest = 0;
  Get(Tok("/_remctrl.htm?kd=93"));
  EXPECT_EQ(WindowManagerRequest, 517);
  WindowManagerRequest = 0;
  std::vector<std::vector<int>> seen;
  while (InputMessage* m = BIOS_GetMessage(&reader, 0, 0)) seen.push_back({m->code, m->param1, m->param2});
  std::vector<std::vector<int>> expected = {{272, 10, 20}, {288, 10, 20}, {261, 97, 0}};
  EXPECT_EQ(seen, expected);
  // Keys: browser codes onto the terminal's.
  struct Row {
    int browser, terminal;
  } keys[] = {{13, 13}, {37, 75}, {40, 80}, {46, 21}, {65, 97}, {90, 122}, {91, 73}, {92, 518}, {93, 517},
              {112, 59}, {123, 70}, {48, 48}, {200, 0}};
  for (const Row& k : keys) EXPECT_EQ(HttpSrv_CharToKeyCode(k.browser), k.terminal) << k.browser;
}

TEST_F(WebPages, FileOfExactlyOnePieceAndDebugErrors) {
  std::string data(65536, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  StoreOnRamdisk("/ramdisk/big.bin", data);
  std::string answer = Get("/files/ramdisk/big.bin");
  EXPECT_EQ(answer.find("HTTP/1.1 200 OK\r\n"), 0u);
  EXPECT_NE(answer.find("Content-Length: 65536\r\n"), std::string::npos);
  EXPECT_EQ(Body(answer), data);

  std::string listing = Get("/files/ramdisk");
  EXPECT_NE(listing.find("<a href=\"/files/ramdisk/big.bin\">big.bin</a>"), std::string::npos);
  EXPECT_NE(listing.find("Storage medium: RAMDISK"), std::string::npos);
  EXPECT_EQ(listing.find("value=\"Delete\""), std::string::npos);

  ErrHist_Clear();
  std::string debug = Get("/debug/e");
  EXPECT_NE(debug.find("   Number of entries = 0, maximum = 50\r\n"), std::string::npos);
  EXPECT_EQ(debug.find("[001]"), std::string::npos);
  debug = Get("/debug.htm");
  EXPECT_EQ(debug.find("Error History"), std::string::npos);
  EXPECT_NE(debug.find("Firmw: CANdb Vistrel, V1.0.0-0"), std::string::npos);
  ErrHist_Add(2, "bad <thing>");
  debug = Get("/debug.htm");
  EXPECT_NE(debug.find("[001] bad &lt;thing&gt;"), std::string::npos);
}

// An upload larger than the ramdisk's room fails with a status of its own, is not listed and gives its
// room back: the uploads after it are stored as before.
TEST_F(WebPages, AnUploadLargerThanTheRamdiskGivesItsRoomBack) {
  FlashMan_Init(0);
  PFS_FormatRamdisk();
  LogIn();
  auto upload = [&](const std::string& name, const std::string& data) {
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"File[]\"; filename=\"" + name + "\"\r\n\r\n" +
                       data + "\r\n--XyZ--\r\n";
    return Exchange("POST " + Tok("/filetrn.htm") + " HTTP/1.1\r\nCookie: " + cookie +
                    "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  auto freeSpace = [&] {
    std::string listing = Get("/files/ramdisk");
    size_t at = listing.find(" kByte free.");
    size_t from = listing.rfind(' ', at - 1);
    return at == std::string::npos ? std::string("?") : listing.substr(from + 1, at - from - 1);
  };
  struct Step {
    const char* name;
    size_t size;
    const char* status;
    const char* listed;   // the answer's list of files, "" none
  } steps[] = {{"small.txt", 6, "HTTP/1.0 200 OK", "small.txt        : 6 Bytes\r\n"},
               {"big.bin", 1500000, "HTTP/1.0 507 Insufficient Storage", ""},
               {"half.bin", 2, "HTTP/1.0 200 OK", "half.bin         : 2 Bytes\r\n"},
               {"big2.bin", 1500000, "HTTP/1.0 507 Insufficient Storage", ""}};
  std::string freeAfterSmall;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::string answer = upload(step.name, std::string(step.size, 'z'));
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), step.status);
    std::string body = Body(answer);
    const std::string open = "<pre id=\"uploaded_files\">\r\n";
    size_t list = body.find(open);
    ASSERT_NE(list, std::string::npos);
    list += open.size();
    EXPECT_EQ(body.substr(list, body.find("</pre>", list) - list), step.listed);
    bool failed = *step.listed == 0;
    // Said as what happened: the drive is full.
    EXPECT_EQ(body.find("The ramdisk is full: the file does not fit (") != std::string::npos, failed) << body;
    EXPECT_EQ(body.find("PFS_Write failed."), std::string::npos);
    if (step.name == std::string("small.txt")) freeAfterSmall = freeSpace();
    if (failed) EXPECT_EQ(freeSpace(), freeAfterSmall);   // the failed file's room is free again
  }
  EXPECT_EQ(RamdiskNames(), (std::vector<std::string>{"small.txt", "half.bin"}));
}

// A name below a drive that is neither a file nor a folder answers 404 (its drive's listing as the
// body); listings and files answer as before.
TEST_F(WebPages, AMissingFileIsNotFound) {
  StoreOnRamdisk("/ramdisk/a..b.txt", "two dots");
  struct Row {
    const char* path;
    const char* status;
    const char* body;   // a part of the body
  } rows[] = {{"/files/ramdisk/nosuch.txt", "HTTP/1.0 404 Not Found", "Storage medium: RAMDISK"},
              {"/files/ramdisk/nosuch", "HTTP/1.0 404 Not Found", "Index of files/"},
              {"/files/nodrive/x.txt", "HTTP/1.0 404 Not Found", "Index of files/"},
              {"/files/ramdisk", "HTTP/1.0 200 OK", "<a href=\"/files/ramdisk/a..b.txt\">a..b.txt</a>"},
              {"/files/ramdisk/", "HTTP/1.0 200 OK", "Storage medium: RAMDISK"},
              {"/files", "HTTP/1.0 200 OK", "Index of files/*.*"},
              {"/files/ramdisk/a..b.txt", "HTTP/1.1 200 OK", "two dots"},
              {"/files/ramdisk/../x.txt", "HTTP/1.0 400 Bad Request", ""},
              {"/files/ramdisk/%2e%2e/x.txt", "HTTP/1.0 400 Bad Request", ""},
              {"/files/ramdisk\\..\\x.txt", "HTTP/1.0 400 Bad Request", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    std::string answer = Get(r.path);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), r.status);
    EXPECT_NE(Body(answer).find(r.body), std::string::npos) << Body(answer).substr(0, 400);
  }
}

TEST_F(WebPages, ShortFileNames) {
  struct Row {
    const char* name;
    const char* shortName;
  } rows[] = {{"C:\\data\\my logo.bmp", "my_logo.bmp"}, {"report 2024.txt", "report_2.txt"}, {"../x", "x"},
              {"a\\b", "b"}, {"..", ".."}, {"abcdefghijk", "abcdefgh"}, {"a.tar.gz", "a.tar.gz"},
              {"a..b.txt", "a..b.txt"}, {"x.y..z", "x.y..z"}, {"x.", "x"}, {"long.name.txt", "long.nam.txt"},
              {"my.file.name.txt", "my.file.txt"}, {"abcdefg..x.txt", "abcdefg.txt"},
              {".hidden", ".hid"}, {"...", "..."}};
  for (const Row& r : rows) {
    char name[512];
    snprintf(name, sizeof name, "%s", r.name);
    HttpSrv_MakeShortFileName(name);
    EXPECT_STREQ(name, r.shortName) << r.name;
  }
}

}  // namespace

namespace {

TEST_F(WebPages, ScriptInspectorSectionsAndLogin) {
  FreshScript();
  struct Row {
    const char* path;
    int boxes;
    const char* height;
  } rows[] = {{"/script.htm", 2, "height:37%"}, {"/script/a", 4, "height:15%"}, {"/script/s", 1, "height:70%"}};
  for (const Row& r : rows) {
    std::string page = Get(r.path);
    int boxes = 0;
    for (size_t at = page.find("class=\"box\""); at != std::string::npos; at = page.find("class=\"box\"", at + 1))
      ++boxes;
    EXPECT_EQ(boxes, r.boxes) << r.path;
    EXPECT_NE(page.find(r.height), std::string::npos) << r.path;
    EXPECT_NE(page.find("<title>Script Inspector</title>"), std::string::npos);
    EXPECT_EQ(page.find("Pause (F8)"), std::string::npos);
  }
  EXPECT_NE(Get("/script/stack.htm").find(" Stack : empty"), std::string::npos);
  // The resources count the heap blocks in use.
  ScriptHeap_Reset();
  uint32_t run = ScriptHeap_Alloc(3 * 64, 1);
  ASSERT_NE(run, 0u);
  EXPECT_NE(Get("/script/resrc.htm").find(" Heap memory : 3 of 16384 blocks in use.\r\n"), std::string::npos);
  ScriptHeap_Reset();
  EXPECT_NE(Get("/script/resrc.htm").find(" Heap memory : 0 of 16384 blocks in use.\r\n"), std::string::npos);
  EXPECT_NE(Get("/script/source.htm?n=20").find("Please log in with a password to load the sourcecode."),
            std::string::npos);
  std::string poll = Get("/script/poll.json");
  EXPECT_NE(poll.find("Content-Type:application/json"), std::string::npos);
  EXPECT_NE(poll.find("\"di\":\"Script not compiled, stopped in line <a href=\\\"#"), std::string::npos);
  LogIn();
  EXPECT_NE(Get("/script.htm").find("Pause (F8)"), std::string::npos);
}

}  // namespace

namespace {

// A counting script driven from the inspector's buttons: Pause, Step, a breakpoint and Run, with the
// main pass of the terminal in between; the line and program counter the page shows are those of the
// script's own execution point.
TEST_F(WebPages, ScriptInspectorPausesStepsRunsAndStopsAtABreakpoint) {
  const char* source =
      "var\n"              // 0
      " int n;\n"          // 1
      "endvar\n"           // 2
      "while 1\n"          // 3
      " n = n + 1;\n"      // 4
      "endwhile\n";        // 5
  ScriptContext* ctx = FreshScript();
  ASSERT_EQ(CompileScript(source, int(strlen(source)), nullptr, 2), 0);
  ctx->compiled = 1;
  ctx->running = 1;
  auto n = [] {
    for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i)
      if (strcmp(Script_GlobalSlot(i)->name, "n") == 0) return int32_t(Script_GlobalSlot(i)->value.payload);
    return -1;
  };
  auto passes = [](int count) {
    for (int i = 0; i < count; ++i) ScriptRunMain(40);
  };
  // The page's line and program counter, and the script's own.
  auto shown = [&](int* line, int* pc) {
    std::string poll = Body(Get("/script/poll.json"));
    ASSERT_EQ(sscanf(poll.c_str(), "{ \"line\":%d, \"pc\":%d,", line, pc), 2) << poll;
    int offset = int(ctx->codePtr - ctx->codeStart);
    EXPECT_EQ(*pc, offset);
    EXPECT_EQ(*line, CodeAddrToLine(uint32_t(offset)));
    std::string resources = Get("/script/resrc.htm");
    char counter[40];
    snprintf(counter, sizeof counter, " Pgm Counter : 0x%04X\r\n", unsigned(offset));
    EXPECT_NE(resources.find(counter), std::string::npos);
  };
  LogIn();
  passes(3);
  ASSERT_GT(n(), 0);

  Get(Tok("/script/c?k=119"));   // Pause (F8)
  passes(1);
  int paused = n();
  passes(3);
  EXPECT_EQ(n(), paused);
  int line = -1, pc = -1;
  shown(&line, &pc);
  EXPECT_GE(line, 3);
  EXPECT_LE(line, 5);
  EXPECT_NE(Body(Get("/script/poll.json")).find("Stopped by debugger near line"), std::string::npos);

  // Step (F11): one line at a time, the counter up by one at most, the line the script stands on.
  for (int step = 0; step < 4; ++step) {
    int before = n();
    Get(Tok("/script/c?k=122"));
    passes(2);
    EXPECT_LE(n() - before, 1);
    shown(&line, &pc);
    EXPECT_EQ(line, ctx->currentLine);
  }
  EXPECT_NE(Body(Get("/script/poll.json")).find("Single stepping,  line"), std::string::npos);

  // A breakpoint on the counting line, then Run (F9): the script stops there, each Run counts once.
  Get(Tok("/script/c?b=4"));
  EXPECT_TRUE(ScriptLineMapEntryAt(4)->runFlags & SLR_BREAKPOINT);
  for (int round = 0; round < 4; ++round) {
    int before = n();
    Get(Tok("/script/c?k=120"));
    passes(3);
    if (round) EXPECT_EQ(n() - before, 1);   // the first Run may start on the line itself
    EXPECT_EQ(ctx->running, 0);
    shown(&line, &pc);
    EXPECT_EQ(line, 4);
    EXPECT_EQ(ctx->currentLine, 4);
  }
  EXPECT_NE(Get("/script/source.htm").find("<span style='background-color:#0f0'><b>&gt;</b> <a name=\"4\">"),
            std::string::npos);

  // Without the breakpoint Run runs on.
  Get(Tok("/script/c?b=4"));
  Get(Tok("/script/c?k=120"));
  passes(2);
  int running = n();
  passes(2);
  EXPECT_GT(n(), running + 1);
  EXPECT_EQ(ctx->running, 1);
  EXPECT_NE(Body(Get("/script/poll.json")).find("Running,  line"), std::string::npos);

  // A client that is not logged in changes nothing.
  cookie.clear();
  Get(Tok("/script/c?k=119"));
  passes(2);
  EXPECT_EQ(ctx->running, 1);
  ctx->running = 0;
  ctx->compiled = 0;
}

}  // namespace

namespace {

TEST_F(WebPages, UploadNamesTheListingCannotServeAreRefusedWithAStatusAndAReason) {
  FlashMan_Init(0);
  LogIn();
  struct Case {
    const char* given;
    const char* stored;   // null: nothing stored
    bool refused;
  } cases[] = {
      {"plain.txt", "plain.txt", false},
      {"C:\\data\\my logo.bmp", "my_logo.bmp", false},
      {"../x.txt", "x.txt", false},
      {"", nullptr, false},   // an empty file field names no file
      {"...", nullptr, true},
      {"..", nullptr, true},
      {".", nullptr, true},
      {"%2e%2e%2f", nullptr, true},
      {"../", nullptr, true},
      {"dir/", nullptr, true},
      {".hidden", nullptr, true},
      {"a..b", "a..b", false},   // two dots lead nowhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    PFS_FormatRamdisk();
    std::string body = std::string("--XyZ\r\nContent-Disposition: form-data; name=\"File[]\"; filename=\"") + c.given +
                       "\"\r\n\r\ndata\r\n--XyZ--\r\n";
    std::string answer = Exchange("POST " + Tok("/filetrn.htm") + " HTTP/1.1\r\nCookie: " + cookie +
                                  "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.refused ? "HTTP/1.0 400 Bad Request" : "HTTP/1.0 200 OK");
    EXPECT_EQ(RamdiskNames(), c.stored ? std::vector<std::string>{c.stored} : std::vector<std::string>{});
    std::string reason = std::string("Refused file name &quot;") + c.given + "&quot;: not a name for the ramdisk.";
    EXPECT_EQ(answer.find(reason) != std::string::npos, c.refused) << Body(answer).substr(0, 2000);
    EXPECT_NE(answer.find("<title>Embedded Web Server - Files Transferred</title>"), std::string::npos);
  }
}

// Nothing the terminal answers lets a page of another origin read it: no cross-origin permission on
// files, listings, pages or state (the browser then withholds the answer from such a page), and the
// terminal's own pages need none.
TEST_F(WebPages, NoAnswerPermitsAForeignOrigin) {
  StoreOnRamdisk("/ramdisk/plain.txt", "hello");
  StoreOnRamdisk("/ramdisk/.x", "y", false);   // written by a script, say
  LogIn();
  for (const char* path : {"/files/ramdisk/plain.txt", "/files/ramdisk", "/files", "/script/poll.json",
                           "/var_dump.htm", "/screen1.bmp", "/index.htm", "/_remctrl.htm"}) {
    std::string answer = Exchange(std::string("GET ") + path + " HTTP/1.1\r\nOrigin: http://evil.example\r\nCookie: " +
                                  cookie + "\r\n\r\n");
    std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    EXPECT_EQ(head.find("Access-Control-Allow"), std::string::npos) << path << "\n" << head;
  }
  EXPECT_EQ(Body(Get("/files/ramdisk/plain.txt")), "hello");
  // The listing's way up is its ".." entry alone; a name beginning with a dot links to itself.
  std::string listing = Get("/files/ramdisk");
  EXPECT_NE(listing.find("<a href=\"/files/\">..</a>"), std::string::npos);
  EXPECT_NE(listing.find("<a href=\"/files/ramdisk/.x\">.x</a>"), std::string::npos) << listing;
  EXPECT_EQ(Body(Get("/files/ramdisk/.x")), "y");
}

// Every request that changes something carries the page token of its login, which the server's own
// pages put into their links, forms and scripts: without it, or with the token of another login,
// it is refused with 403 and nothing changes. Typing a page's address still shows the page.
TEST_F(WebPages, ChangesNeedThePageTokenOfTheLogin) {
  FlashMan_Init(0);
  PFS_FormatRamdisk();
  StoreOnRamdisk("/ramdisk/keep.txt", "kept", false);
  ScriptContext* ctx = FreshScript();
  (void)ctx;
  LogIn();
  const std::string otherToken = token;   // a second login's token
  LogIn();
  ASSERT_NE(token, otherToken);
  int32_t reader = 0;
  std::string upload = "--XyZ\r\nContent-Disposition: form-data; name=\"File[]\"; filename=\"new.txt\"\r\n\r\n"
                       "data\r\n--XyZ--\r\n";
  struct Row {
    const char* name;
    std::function<std::string(const std::string& query)> send;   // query: "" or "token=..."
    std::function<bool()> changed;
    std::function<void()> undo;
  } rows[] = {
      {"a key", [&](const std::string& q) { return Get("/_remctrl.htm?kd=65" + (q.empty() ? "" : "&" + q)); },
       [&] { return BIOS_GetMessage(&reader, 0, 0) != nullptr; }, [&] { BIOS_SkipMessages(&reader); }},
      {"trace Clear", [&](const std::string& q) { return Get("/_remctrl.htm?trace=Clear" + (q.empty() ? "" : "&" + q)); },
       [&] { return TraceHist_GetFirstIndex() == TraceHist_GetEndIndex(); },
       [&] { TraceHist_AddText(1, "a trace line"); }},
      {"a breakpoint", [&](const std::string& q) { return Get("/script/c?b=7" + (q.empty() ? "" : "&" + q)); },
       [&] { return (ScriptLineMapEntryAt(7)->runFlags & SLR_BREAKPOINT) != 0; },
       [&] { ScriptLineMapEntryAt(7)->runFlags = 0; }},
      {"a setting", [&](const std::string& q) { return Post("/setup.htm" + (q.empty() ? "" : "?" + q), "can1_baud=250\r\n"); },
       [&] { return APPL_UserSettings().canBaud[0] == 250; }, [&] { APPL_UserSettings().canBaud[0] = 500; }},
      {"Reboot", [&](const std::string& q) { return Post("/setup.htm" + (q.empty() ? "" : "?" + q), "setup=Reboot\r\n"); },
       [&] { return RebootCountdown != 0; }, [&] { RebootCountdown = 0; }},
      {"Delete", [&](const std::string& q) { return Post("/files/ramdisk" + (q.empty() ? "" : "?" + q), "setup=Delete\r\n"); },
       [&] { return RamdiskNames().empty(); }, [&] { StoreOnRamdisk("/ramdisk/keep.txt", "kept"); }},
      {"an upload",
       [&](const std::string& q) {
         return Exchange("POST /filetrn.htm" + (q.empty() ? "" : "?" + q) + " HTTP/1.1\r\nCookie: " + cookie +
                         "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                         std::to_string(upload.size()) + "\r\n\r\n" + upload);
       },
       [&] { return RamdiskNames().size() == 2; }, [&] { StoreOnRamdisk("/ramdisk/keep.txt", "kept"); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.undo();
    // The third is the token with its last digit changed (never to the digit it has).
    const std::string forged = "token=" + token.substr(0, 31) + (token.back() == '0' ? "1" : "0");
    for (const std::string& q : {std::string(), "token=" + otherToken, forged}) {
      std::string answer = r.send(q);
      EXPECT_EQ(answer.rfind("HTTP/1.0 403 Forbidden\r\n", 0), 0u) << q << "\n" << answer.substr(0, 200);
      EXPECT_NE(answer.find("did not come from a page of this server"), std::string::npos);
      EXPECT_FALSE(r.changed()) << q;
    }
    std::string answer = r.send("token=" + token);
    EXPECT_EQ(answer.find(" 403 "), std::string::npos) << answer.substr(0, 200);
    EXPECT_TRUE(r.changed());
    r.undo();
  }
  // Logout too needs the token; the session then ends.
  EXPECT_NE(Post("/setup.htm", "login=Logout\r\n").find(" 403 Forbidden"), std::string::npos);
  EXPECT_NE(Post("/setup.htm", "periodic_update=1\r\n").find("200 OK"), std::string::npos);   // no change of the login's
  EXPECT_NE(Get("/_remctrl.htm?df=1&token=" + token).find("df: 1"), std::string::npos);

  // The pages a user types carry the token in what they send; logged out, they carry none.
  struct Page {
    const char* path;
    const char* piece;   // %s: the token
  } pages[] = {{"/setup.htm", "action=\"setup.htm?token=%s\""},
               {"/setup.htm", "<form name=\"Login\" method=\"POST\" enctype=\"text/plain\" action=\"?token=%s\">"},
               {"/nwsetup.htm", "action=\"nwsetup.htm?token=%s\""},
               {"/upload.htm", "action=\"filetrn.htm?token=%s\""},
               {"/remctrl.htm", "var pageToken = '%s';"},
               {"/remctrl.htm", "trace=Clear&token=%s"},
               {"/script.htm", "var pageToken = '%s';"},
               {"/trace.htm", "<form name=\"CapCfg\" method=\"POST\" enctype=\"text/plain\" action=\"?token=%s\">"},
               {"/files/ramdisk", "<form name=\"directory\" method=\"POST\" enctype=\"text/plain\" action=\"?token=%s\">"}};
  for (const Page& p : pages) {
    char piece[200];
    snprintf(piece, sizeof piece, p.piece, token.c_str());
    std::string answer = Get(p.path);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK", 0), 0u) << p.path;
    EXPECT_NE(answer.find(piece), std::string::npos) << p.path << ": " << piece;
  }
  cookie.clear();
  for (const char* path : {"/setup.htm", "/remctrl.htm", "/script.htm", "/upload.htm"}) {
    std::string answer = Get(path);
    EXPECT_EQ(answer.find("$TOK$"), std::string::npos) << path;
    EXPECT_EQ(answer.find(token), std::string::npos) << path;
  }
}

// A data breakpoint names the place that wrote its variable, whichever it is: a global event, a
// page's display line (a touched button) and its event line, a script line, a CAN reception and a
// web page's remote control. The global event 0 (kp(F2)) that ran before writes nothing: no report
// may name it for another writer.
TEST_F(WebPages, ADataBreakpointNamesTheWriterOfItsVariable) {
  const std::string app = ::testing::TempDir() + "data_breakpoint_writers.rxb";
  std::ofstream(app) << "t display_type=16\nt display_width=320\nt display_height=240\nt nr_display_pages=1\n"
                        "t max_global_events=100\n"
                        "v vn=\"Speed\",ch=30,dt=7,bn=1,ty=U,fb=0,nb=8,bo=I,id=801\n"
                        "v vn=\"Mode\",ch=255,dt=7\n"
                        "e ev=\"kp(F2)\",re=\"Mode=0\"\n"
                        "e ev=\"Mode==1\",re=\"Speed=61;Mode=0\"\n"
                        "p0 pn=\"A\",dw=320,dh=240\n"
                        "d xp=8,yp=8,vn=\"Speed\",fs=\"S ****\"\n"
                        "d xp=200,yp=200,wp=100,hp=30,fl=2,vn=\"Speed=62\",fs=\"Set\"\n"
                        "e ev=\"Mode==3\",re=\"Speed=63;Mode=0\"\n"
                        "\\___begin_script___\n"
                        "init_done;\n"                                // 0
                        "while (1)\n"                                 // 1
                        "  if display.Mode == 4 then\n"               // 2
                        "    display.Speed := 64;\n"                  // 3
                        "    display.Mode := 0;\n"                    // 4
                        "  endif\n"
                        "  wait_ms(20);\n"
                        "endwhile\n"
                        "\\___end_script___\n";
  HarnessBootOptions options;
  options.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(options), 1);
  LogIn();
  Harness_ScheduleKey(KeyNameToCode("F2"), Harness_TickCount() + 1);   // global event 0 runs
  Harness_Tick(6);
  auto setMode = [](int mode) {
    VarVals* v = VAR_GetVals(VAR_FindByName("Mode"));
    v->value = mode;
    v->intValue = mode;
  };
  struct Writer {
    const char* what;
    int value;
    std::function<void()> write;
    const char* report;   // the log line's start
    int hitKind;          // the event grid marked: 1 global events, 2 the page's lines, 0 none
  } writers[] = {
      {"global event", 61, [&] { setMode(1); }, "Data breakpoint fired on global event 1 when setting Speed = 61;", 1},
      {"display line", 62, [&] { Harness_ScheduleTouch(250, 215, Harness_TickCount() + 1); },
       "Data breakpoint fired on page 0, line 1, when setting Speed = 62;", 2},
      {"event line", 63, [&] { setMode(3); }, "Data breakpoint fired on page 0, line 149, when setting Speed = 63;", 2},
      {"script line", 64, [&] { setMode(4); }, "Data breakpoint fired in script line 3 when setting Speed = 64;", 0},
      {"CAN reception", 65, [&] { Harness_ScheduleCanFrame("321#41", Harness_TickCount() + 1); },
       "Data breakpoint fired on CAN reception of ID 0x321 when receiving, Speed = 65;", 0},
      {"web page", 66, [&] { Get(Tok("/_remctrl.htm?dc=Speed%3D66")); },
       "Data breakpoint fired on a web page request when setting Speed = 66;", 0},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    std::snprintf(DataBreakpoint.name, sizeof DataBreakpoint.name, "Speed");
    DataBreakpoint.minimum = DataBreakpoint.maximum = w.value;
    ArmDataBreakpoint();
    ASSERT_EQ(DataBreakpoint.state, 1);
    BreakpointHitMark = BreakpointHitMarkRec{};
    SetRunMode(1);
    TraceHist_Clear();
    w.write();
    for (int tick = 0; tick < 20 && DataBreakpoint.state != 2; ++tick) Harness_Tick(1);
    ASSERT_EQ(DataBreakpoint.state, 2) << "the breakpoint fired";
    int told = 0;
    std::string lines;
    for (const std::string& line : Harness_LogLines()) {
      lines += line + "\n";
      told += line.find(w.report) != std::string::npos;
    }
    EXPECT_EQ(told, 1) << lines;
    EXPECT_EQ(BreakpointHitMark.hit, 1);
    EXPECT_EQ(BreakpointHitMark.kind, w.hitKind);
  }
  DataBreakpoint = DataBreakpointRec{};
  Harness_Shutdown();
  SetRunMode(0);   // the other tests drive a terminal that is not running
}

}  // namespace
