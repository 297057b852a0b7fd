/*
 * Builds the pages of the terminal's web server and applies what browsers send back.
 * HttpSrv_ExpandTemplate fills stored templates with live values from HttpSrv_EchoConfigValue;
 * posted fields return through HttpSrv_LookupFormField and HttpSrv_SetConfigValueFromString, and
 * both directions share one name table. The trace, debug and directory pages are written straight
 * into conn->responseBuffer and handed on as bodyCursor and bodyLength, while a stored file goes
 * out in chunks read by HttpSrv_RefillFromFile. The periodic-update switch and the remote pointer
 * are shared by all clients; login state, error text and uploads belong to the connection. File
 * reads and interpreter calls made here run inside critical region 10.
 */
#include "terminal/net/http_pages.h"

#include <cstdio>
#include <cstring>

#include "terminal/net/http_login.h"
#include "terminal/net/http_request.h"
#include "terminal/net/http_templates.h"
#include "terminal/net/net_helpers.h"
#include "terminal/net/web_server.h"
#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/main_task.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "terminal/system/bios.h"
#include "terminal/system/error_history.h"
#include "terminal/system/sim_hardware.h"
#include "terminal/host/sim_host.h"

const HttpFirmwareId HttpFirmware = {1, {1, 0, 0, 0}, __DATE__, "CANdb Vistrel"};

namespace {

// One switch for the whole server, not one per session: a client that ticks the box changes what
// the next page of another client shows.
int periodicUpdate;
// Indexed by field code, so a code of 64 or more is not counted. HttpSrv_ClearPageState leaves
// these figures alone.
int appliedCounts[64];

// The pointer state kept between requests. A press, a move or a release can only be told apart by
// comparing a new request with the previous one.
struct RemotePointer {
  int32_t buttons, x, y;
};
RemotePointer pointer;

// The names are matched by their beginning in this order, so a longer name precedes its prefix.
const KeywordTableEntry formFields[] = {
    {"top_menu", 1},          {"password1_bgc", 4},      {"password1", 2},          {"password2", 3},
    {"login_box", 6},         {"login", 7},              {"error_message", 8},      {"lcd_brightness", 14},
    {"low_brightness", 15},   {"bootup_display", 16},    {"visible_gestures", 17},  {"click_vol", 18},
    {"spkr_vol", 19},         {"warn_vol", 20},          {"mic_gain", 21},          {"rtc_date", 22},
    {"rtc_time", 23},         {"mac_addr", 24},          {"hostname", 25},          {"dhcp_enable", 27},
    {"ip_addr", 26},          {"ip_subnet", 28},         {"ip_gateway", 29},        {"local_http_port", 30},
    {"local_telnet_port", 31}, {"local_ftp_port", 32},   {"can_via_udp_opt", 33},   {"cvudp_remote_ip", 34},
    {"cvudp_local_port", 35}, {"cvudp_remote_port", 36}, {"fr_udp_options", 37},    {"fr_udp_remote_ip", 38},
    {"fr_udp_local_port", 39}, {"fr_udp_remote_port", 40}, {"can1_baud", 41},       {"can2_baud", 42},
    {"can1_node_id", 43},     {"setup", 9},              {"trace", 10},             {"uploaded_files", 11},
    {"periodic_update", 12},  {"trcCAN1", 45},           {"trcCAN2", 46},           {"trcCANe", 47},
    {"trcStopF", 48},         {"capEth0", 49},           {"capCAN1", 50},           {"capCAN2", 51},
    {"capAnyID", 52},         {"capStOnB", 53},          {"capStopF", 54},          {"capStopE", 55},
    {nullptr, 0},
};

const KeywordTableEntry traceCommands[] = {{"Update", 1}, {"Clear", 2}, {"Run", 3}, {"Stop", 4}, {nullptr, 0}};

// Indexed by the drive type of the file layer. One entry is null, so a reader must check both the
// range and the pointer before printing.
const char* const mediumNames[10] = {"CPU-RAM", "EEPROM", "Data-Flash", "simulated Font-Flash",
                                     "simulated Audio-Flash", "RAMDISK", "simulated memory card", nullptr,
                                     "COM1", "COM2"};

// Keeps the first error: once error_msg holds a text, later ones are dropped, so a form with two
// bad fields reports the one applied first.
void SetError(tHttpReq* conn, const char* text) {
  if (!conn->error_msg[0]) STR_CopyN(conn->error_msg, text, int(sizeof conn->error_msg));
}

// Text with &, <, >, " and ' escaped.
void AppendEscaped(char** cursor, const char* end, const char* text, int n = -1) {
  // A negative n means up to the terminating zero; otherwise at most n characters are taken, for
  // fields of fixed size.
  for (int i = 0; text[i] && (n < 0 || i < n); ++i) {
    char c = text[i];
    const char* piece = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;"
                        : c == '\'' ? "&#39;" : nullptr;
    // The copy ends at the first piece that is refused for lack of room, so nothing is written
    // behind a gap.
    if (piece ? !HttpSrv_AppendText(cursor, end, piece) : !HttpSrv_AppendChar(cursor, end, c)) return;
  }
}

// A name for an href: everything but letters, digits and "-._~/" as %XX.
void AppendUrlEncoded(char** cursor, const char* end, const char* text) {
  for (; *text; ++text) {
    // Without the cast a character above 0x7F could be negative and print as eight hex digits. As
    // uint8_t the byte 0xE4 becomes "%E4", and a blank becomes "%20".
    uint8_t c = uint8_t(*text);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      if (!HttpSrv_AppendChar(cursor, end, char(c))) return;
    } else if (!HttpSrv_AppendPrintf(cursor, end, "%%%02X", c)) {
      return;
    }
  }
}

// Padded (or cut) to its column first, then written with markup characters escaped.
void AppendPadded(char** cursor, const char* end, const char* text, int width) {
  // Padding has to come before escaping, because the browser shows an entity as one character:
  // "a<b" padded to 15 columns is 18 bytes long once "<" has become "&lt;", but still fills 15
  // columns on the page.
  char buffer[256];
  STR_CopyN(buffer, text, int(sizeof buffer));
  if (width > 0 && width < int(sizeof buffer)) HttpSrv_PadWithBlanks(buffer, width);
  AppendEscaped(cursor, end, buffer);
}

void ToPageCharset(const char* text, char* out, int size) { HttpSrv_ToPageCharset(text, ceDOS, out, size); }

// A text from a browser on its way into the terminal: UTF-8 as the pages' scripts send it, or
// Windows-1252 from a client that sends no valid UTF-8.
void FromBrowser(const char* text, char* out, int size) {
  // UTF-8 is assumed until one sequence proves invalid; then the whole text is read as
  // Windows-1252, not just that character. The bytes C3 A4 pass as one character, while a lone E4
  // before a plain letter switches the encoding.
  int32_t encoding = ceUnicode;
  for (const char* p = text; *p;) {
    uint32_t c;
    int valid = 1;
    int used = STR_DecodeChar(p, ceUnicode, &c, &valid);
    // The test for used <= 0 also keeps the loop from standing still on a character that takes no
    // bytes.
    if (!valid || used <= 0) {
      encoding = ceANSI;
      break;
    }
    p += used;
  }
  // Room for 511 characters; a longer text is cut there before it is encoded for the terminal.
  uint32_t codePoints[512];
  int n = STR_DecodeToUnicode(text, encoding, codePoints, nullptr, 511);
  STR_EncodeFromUnicode(codePoints, n, ceDOS, size, out);
}

bool LoggedIn(const tHttpReq* conn) { return conn && conn->loggedIn == 1; }

// The same range of years as the check of the posted date (field 22), so a date echoed into the
// setup form is accepted when it comes back unchanged.
bool ClockHoldsDate() { return BIOS_Clock.year >= 2012 && BIOS_Clock.year <= 2524; }

// A posted value that is empty (the field left blank).
bool EmptyValue(const char* value) { return !*value || *value == '\r' || *value == '\n' || *value == '&'; }

// Gives 1 for a live login, -1 after a refused password and 0 otherwise. The login is tested
// first, so an earlier refusal does not colour the box of a client that is logged in by now.
int LoginState(const tHttpReq* conn) {
  if (!conn) return 0;
  if (conn->loggedIn == 1) return 1;
  return conn->loginState == -1 ? -1 : 0;
}

// Replaces one "$XYZ$" at the cursor. The cursor moves on only when something was written or the
// name was handled; otherwise it stays, and HttpSrv_ExpandTemplate copies the "$" as ordinary
// text, so an unknown name remains visible in the page.
void AppendVariable(tHttpReq* conn, const char** cursor, char** out, const char* end) {
  const char* p = *cursor;   // at the '$'
  char name[4] = {p[1], p[2], p[3], 0};
  // Five characters make up "$XYZ$". What follows can belong to the variable too: the field name
  // after "$CFG$", or "=ms" after "$SUP$".
  const char* after = p + 5;
  char* start = *out;
  UserSettingsRec& settings = APPL_UserSettings();
  (void)settings;
  if (strcmp(name, "AIV") == 0) {
    int v = Housekeeping.supplyVoltage;
    // The housekeeping value counts tenths: 123 is written as "12.3".
    HttpSrv_AppendPrintf(out, end, "%2d.%01d", v / 10, (v < 0 ? -v : v) % 10);
  } else if (strcmp(name, "AIU") == 0) {
    HttpSrv_AppendPrintf(out, end, "%1d.%02d", 0, 0);
  } else if (strcmp(name, "AIT") == 0) {
    int v = Housekeeping.boardTemperature;
    HttpSrv_AppendPrintf(out, end, "%2d.%01d", v / 10, (v < 0 ? -v : v) % 10);
  } else if (strcmp(name, "CFG") == 0) {
    // A known field takes its name along also when its echo is empty.
    if (HttpSrv_EchoConfigValue(conn, &after, out, end)) {
      *cursor = after;
      return;
    }
  } else if (strcmp(name, "CUP") == 0) {
    HttpSrv_AppendPeriodicUpdateBox(out, end);
  } else if (strcmp(name, "DMP") == 0) {
    HttpSrv_AppendVariableDump(out, end);
  } else if (strcmp(name, "FWA") == 0) {
    HttpSrv_AppendPrintf(out, end, "%ld", long(HttpFirmware.number));
  } else if (strcmp(name, "FWN") == 0) {
    HttpSrv_AppendText(out, end, HttpFirmware.name);
  } else if (strcmp(name, "FWV") == 0) {
    HttpSrv_AppendText(out, end, HttpFirmware.compileDate);
  } else if (strcmp(name, "RTC") == 0) {
    const BIOS_RtcTime& t = BIOS_Clock;
    HttpSrv_AppendPrintf(out, end, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                         t.second);
  } else if (strcmp(name, "SCH") == 0) {
    HttpSrv_AppendPrintf(out, end, "%4d", int(LcdState.height));
  } else if (strcmp(name, "SCW") == 0) {
    HttpSrv_AppendPrintf(out, end, "%4d", int(LcdState.width));
  } else if (strcmp(name, "SIP") == 0) {
    HttpServer* s = HttpSrv_Server();
    uint8_t a[4] = {};
    // Without a running server the array stays zero and the page shows 0.0.0.0.
    if (s) memcpy(a, &s->ownAddress, 4);
    HttpSrv_AppendPrintf(out, end, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  } else if (strcmp(name, "SNR") == 0) {
    HttpSrv_AppendPrintf(out, end, "%05d", 0);
  } else if (strcmp(name, "TOK") == 0) {
    // The page token of the session, for the page's links, forms and scripts; none logged out.
    if (LoggedIn(conn)) HttpSrv_AppendText(out, end, conn->pageToken);
    *cursor = after;
    // Leaves before the test at the end of the function. Logged out, nothing is written, and that
    // test would leave a literal "$TOK$" in the page's links.
    return;
  } else if (strcmp(name, "SUP") == 0) {
    // 500 ms unless the template gives its own period: "$SUP$=1000" calls the script once a
    // second, and the number is swallowed with the name.
    int ms = 500;
    if (*after == '=') {
      ++after;
      ms = STR_ReadInt(&after);
    }
    HttpSrv_AppendPeriodicScript(out, end, ms);
  }
  if (*out > start) *cursor = after;
}

}  // namespace

// Converts to the Windows-1252 text the pages are written in. At most 511 characters are kept, and
// `size` limits the output.
void HttpSrv_ToPageCharset(const char* text, int32_t encoding, char* out, int size) {
  uint32_t codePoints[512];
  int n = STR_DecodeToUnicode(text, encoding, codePoints, nullptr, 511);
  STR_EncodeFromUnicode(codePoints, n, ceANSI, size, out);
}

// Puts the page state back to its start: periodic update off, pointer at rest, and every login
// session ended, so clients have to log in again.
void HttpSrv_ClearPageState() {
  periodicUpdate = 0;
  pointer = {};
  HttpSrv_ClearSessions();
}

int HttpSrv_GetLoginState(const uint8_t address[4]) { return address ? HttpSrv_LoginFailureState(address) : 0; }

// The reverse of HttpSrv_LookupFormField. A page that names its inputs through this gets back a
// field that maps to the same code.
const char* HttpSrv_FormFieldName(int32_t code) { return HttpSrv_KeywordName(code, formFields); }

// Copies the template in one forward pass and returns the length without the terminating zero.
// Inserted text is not scanned again: a "$TOK$" inside an included template or an echoed value
// stays as it is. When the buffer is full the page is cut, not refused.
int HttpSrv_ExpandTemplate(tHttpReq* conn, const char* text, char* buffer, int capacity) {
  if (!buffer || capacity < 4 || !text) return 0;
  char* out = buffer;
  // Eight bytes are held back, which leaves room for the terminating zero after the loop.
  const char* end = buffer + capacity - 8;
  const char* p = text;
  while (*p && out < end) {
    if (strncmp(p, "<!--#", 5) == 0) {
      int n = HttpSrv_DoServerSideInclude(conn, &p, &out, end);
      // A directive that inserts nothing (malformed, an unknown template, or exec and echo) ends
      // the page here. Its cursor has not moved, so going on would meet the same directive for
      // ever.
      if (n <= 0) break;
      continue;
    }
    if (*p == '$' && HttpSrv_IsThreeCapitals(p + 1) && p[4] == '$') {
      const char* at = p;
      AppendVariable(conn, &p, &out, end);
      // An unmoved cursor means the variable was not replaced. Falling through copies the "$" and
      // guarantees progress.
      if (p != at) continue;
    }
    *out++ = *p++;
  }
  *out = 0;
  return int(out - buffer);
}

// Handles a directive such as <!--#include file="top_menu.htm"--> and returns the number of
// characters inserted. exec and echo are recognised but insert nothing. The cursor moves past
// "-->" only when text was inserted, which the caller relies on to tell success from failure.
int HttpSrv_DoServerSideInclude(tHttpReq* conn, const char** cursor, char** output, const char* end) {
  static const KeywordTableEntry commands[] = {{"include", 1}, {"exec", 2}, {"echo", 3}, {nullptr, 0}};
  static const KeywordTableEntry attributes[] = {{"file", 1}, {"virtual", 2}, {"cgi", 3}, {"cmd", 4}, {nullptr, 0}};
  const char* p = *cursor + 5;
  int32_t command = HttpSrv_LookupKeyword(&p, commands);
  HttpSrv_SkipBlanks(&p);
  int32_t attribute = HttpSrv_LookupKeyword(&p, attributes);
  char value[81] = "";
  if (attribute && *p == '=') {
    ++p;
    HttpSrv_ReadWordOrQuoted(&p, value, int(sizeof value));
  }
  HttpSrv_SkipBlanks(&p);
  if (strncmp(p, "-->", 3) != 0) return 0;
  p += 3;
  int inserted = 0;
  if (command == 1 && (attribute == 1 || attribute == 2)) {
    // Without a connection the template is looked up for variant 0; otherwise the variant of the
    // client decides which text is inserted.
    const char* text = HttpSrv_FindTemplate(value, conn ? conn->clientVariant : 0);
    if (text) {
      char* before = *output;
      HttpSrv_AppendText(output, end, text);
      inserted = int(*output - before);
    }
  }
  if (inserted > 0) *cursor = p;
  return inserted;
}

// Expects the cursor at a field name, writes the field's present value and returns its code. In a
// template "$CFG$can1_baud" thus becomes a number such as 500. AppendVariable takes a nonzero code
// as handled, even when the value is empty.
int32_t HttpSrv_EchoConfigValue(tHttpReq* conn, const char** cursor, char** out, const char* end) {
  int32_t code = HttpSrv_LookupKeyword(cursor, formFields);
  UserSettingsRec& u = APPL_UserSettings();
  char ip[20];
  switch (code) {
    case 1: HttpSrv_AppendText(out, end, HttpSrv_FindTemplate("top_menu.htm", 0)); break;
    case 4:
      // Blue until something has been posted, then green for a logged-in client and red for one
      // that is not.
      HttpSrv_AppendText(out, end, !conn || !conn->posted ? "#99ccff" : LoggedIn(conn) ? "#99ffcc" : "#ffcccc");
      break;
    case 6: {
      int state = LoginState(conn);
      if (state == 1) {   // its Logout goes with the page token
        HttpSrv_AppendText(out, end, "<form name=\"Login\" method=\"POST\" enctype=\"text/plain\"");
        HttpSrv_AppendTokenAction(out, end, conn, "");
        HttpSrv_AppendText(out, end, ">");
      } else
        HttpSrv_AppendText(out, end,
                           "<form name=\"Login\" method=\"POST\" enctype=\"text/plain\" accept-charset=\"utf-8\">");
      // The box holds only the table. The form around it is opened above and closed below, because
      // the firmware name has to stand inside the same form.
      HttpSrv_AppendLoginBox(out, end, state);
      HttpSrv_AppendText(out, end, state == 1 ? "&nbsp; &nbsp; " : "");
      HttpSrv_AppendText(out, end, HttpFirmware.name);
      HttpSrv_AppendText(out, end, "</form>");
      break;
    }
    case 8: AppendEscaped(out, end, conn ? conn->error_msg : ""); break;
    case 14: case 15: HttpSrv_AppendText(out, end, "127"); break;
    case 16: case 27: HttpSrv_AppendText(out, end, HttpSrv_CheckedAttr(0)); break;
    case 17: HttpSrv_AppendText(out, end, HttpSrv_CheckedAttr(int(u.setupFlags & 0x10))); break;
    case 18: case 19: case 20: case 21: HttpSrv_AppendText(out, end, "0"); break;
    // The terminal's date and time, so that the setup form posts back what passes its own check;
    // nothing while the clock holds no date (an empty field is not checked).
    case 22:
      if (ClockHoldsDate()) HttpSrv_AppendPrintf(out, end, "%04d-%02d-%02d", BIOS_Clock.year, BIOS_Clock.month, BIOS_Clock.day);
      break;
    case 23:
      if (ClockHoldsDate())
        HttpSrv_AppendPrintf(out, end, "%02d:%02d:%02d", BIOS_Clock.hour, BIOS_Clock.minute, BIOS_Clock.second);
      break;
    case 24: HttpSrv_AppendPrintf(out, end, "%02X-%02X-%02X-%02X-%02X-%02X", 0, 0, 0, 0, 0, 0); break;
    case 25: HttpSrv_AppendText(out, end, "LumoraDummy"); break;
    case 26: {
      HttpServer* s = HttpSrv_Server();
      uint8_t a[4] = {};
      if (s) memcpy(a, &s->ownAddress, 4);
      HttpSrv_AppendText(out, end, HttpSrv_IpToText(ip, a));
      break;
    }
    case 30: HttpSrv_AppendPrintf(out, end, "%d", int(HttpSrv_ServedPort())); break;
    case 33: {
      // Bit 1 of the mode stands for the server and bit 0 for the client, while the options are
      // numbered 1 for server and 2 for client. A mode of 2 therefore marks option "1".
      uint32_t m = u.cvudpMode;
      const char* sel = "selected=\"selected\"";
      HttpSrv_AppendPrintf(out, end,
                           " <option value=\"0\" %s>Disabled</option>\r\n <option value=\"1\" %s>Server</option>\r\n"
                           " <option value=\"2\" %s>Client</option>",
                           (m & 3) == 0 ? sel : "", (m & 2) ? sel : "", (m & 1) ? sel : "");
      break;
    }
    case 34: HttpSrv_AppendText(out, end, HttpSrv_IpToText(ip, u.remoteIp)); break;
    case 35: HttpSrv_AppendPrintf(out, end, "%05d", int(u.localPort)); break;
    case 36: HttpSrv_AppendPrintf(out, end, "%05d", int(u.remotePort)); break;
    case 37: HttpSrv_AppendText(out, end, " <option value=\"0\">Not Supported</option>"); break;
    case 38: case 39: case 40: HttpSrv_AppendText(out, end, "Not Supported"); break;
    case 41: HttpSrv_AppendPrintf(out, end, "%d", int(u.canBaud[0])); break;
    case 42: HttpSrv_AppendPrintf(out, end, "%d", int(u.canBaud[1])); break;
    case 11:
      if (conn)
        for (int i = 0; i < conn->uploadedCount && i < 20; ++i) {
          // A file taken out of the list leaves an empty name behind until
          // HttpSrv_CompactUploadList closes the gap.
          if (!conn->uploadedNames[i][0]) continue;
          char name[17];
          STR_CopyN(name, conn->uploadedNames[i], int(sizeof name));
          HttpSrv_PadWithBlanks(name, 16);
          AppendEscaped(out, end, name);
          HttpSrv_AppendPrintf(out, end, " : %ld Bytes\r\n", long(conn->uploadedSizes[i]));
        }
      break;
    case 12: HttpSrv_AppendPrintf(out, end, "%d", periodicUpdate); break;
    // Listed so that these fields echo an empty text and not the "not found:" of the default. The
    // two passwords are among them: a page does not give back what was typed.
    case 2: case 3: case 28: case 29: case 31: case 32: case 43: break;
    // Reached by unknown names and by known fields that have no value to echo, such as "login" or
    // "trcCAN1".
    default: HttpSrv_AppendText(out, end, "not found:"); break;
  }
  return code;
}

// The value is "1" in both states, so a ticked box posts 1; what an unticked box posts comes from
// the hidden input beside it.
const char* HttpSrv_CheckedAttr(int checked) { return checked ? "value=\"1\" checked=\"checked\"" : "value=\"1\""; }

// Writes the table without a form tag: the caller opens the form before it and closes it
// afterwards. State -1 gives the red box after a refused password, and 1 offers Logout in place of
// the input.
void HttpSrv_AppendLoginBox(char** cursor, const char* end, int state) {
  if (state == 1) {
    HttpSrv_AppendText(cursor, end,
                       "<table style=\"background-color:#99ffcc; float:right; margin:12px\"><tr>"
                       "<td width=\"110\">(logged in)</td><td width=\"150\"></td>"
                       "<td><input type=\"submit\" name=\"login\" value=\"Logout\"></td></tr></table>");
  } else {
    HttpSrv_AppendPrintf(cursor, end,
                         "<table style=\"background-color:%s; float:right; margin:12px\"><tr>"
                         "<td width=\"110\">Enter Password</td><td width=\"150\">"
                         "<input type=\"password\" name=\"password1\" value=\"\" autocomplete=\"current-password\"></td>"
                         "<td><input type=\"submit\" name=\"login\" value=\"Login\"></td></tr></table>",
                         state == -1 ? "#ffcccc" : "#99ccff");
  }
}

// Leaves the Login form open, so the caller must write "</form>" before it opens a form of its
// own, as HttpSrv_ServeTracePage does. The title is inserted without escaping and must therefore
// hold no markup.
void HttpSrv_AppendPageHead(const char* title, char** cursor, const char* end, const tHttpReq* conn) {
  int state = LoginState(conn);
  HttpSrv_AppendPrintf(cursor, end, "<!DOCTYPE html>\r\n<HTML lang=\"en\">\r\n<HEAD><TITLE>%s</TITLE>\r\n", title);
  HttpSrv_AppendText(cursor, end, "<style type=\"text/css\">\r\n");
  HttpSrv_AppendText(cursor, end, HttpSrv_FindTemplate("head_styles.css", 0));
  HttpSrv_AppendText(cursor, end, "</style>\r\n");
  HttpSrv_AppendText(cursor, end, HttpSrv_FindTemplate("javascr1.htm", 0));
  HttpSrv_AppendText(cursor, end, "</head>\r\n<body>\r\n");
  HttpSrv_AppendText(cursor, end, HttpSrv_FindTemplate("top_menu.htm", 0));
  HttpSrv_AppendText(cursor, end, "<form name=\"Login\" method=\"POST\" enctype=\"text/plain\"");
  HttpSrv_AppendTokenAction(cursor, end, conn, "");
  HttpSrv_AppendText(cursor, end, ">\r\n");
  HttpSrv_AppendLoginBox(cursor, end, state);
}

// A browser sends nothing for an unticked box, so a hidden input of the same name comes first.
// Unticked, the form posts name=0; ticked, it posts name=0 and then name=1. The fields are meant
// to be applied in that order, so the hidden input must stay in front of the box.
void HttpSrv_AppendCheckbox(char** cursor, const char* end, const char* name, int checked, const char* label) {
  HttpSrv_AppendPrintf(cursor, end, "<input type=\"hidden\" name=\"%s\" value=\"0\">\r\n", name);
  HttpSrv_AppendPrintf(cursor, end, "<input type=\"checkbox\" id=\"%s\" name=\"%s\" onchange=\"submit();\" %s> %s ",
                       name, name, HttpSrv_CheckedAttr(checked), label);
}

// Works like HttpSrv_AppendCheckbox but with an id of its own: the script of
// HttpSrv_AppendPeriodicScript finds the box by "PeriodicUpdate", so the two texts must change
// together.
void HttpSrv_AppendPeriodicUpdateBox(char** cursor, const char* end) {
  HttpSrv_AppendText(cursor, end, "<input type=\"hidden\" name=\"periodic_update\" value=\"0\">\r\n");
  HttpSrv_AppendPrintf(cursor, end,
                       "<input type=\"checkbox\" id=\"PeriodicUpdate\" name=\"periodic_update\" onchange=\"submit();\" "
                       "%s> Periodic Update ",
                       HttpSrv_CheckedAttr(periodicUpdate));
}

// Writes only the definition of Periodic(); the page has to call it once to start it. From then on
// it either reloads the page, when the box is ticked, or sets the timer for its next call.
void HttpSrv_AppendPeriodicScript(char** cursor, const char* end, int ms) {
  HttpSrv_AppendPrintf(cursor, end, "function Periodic() // approximately called every %dms\r\n{\r\n", ms);
  HttpSrv_AppendText(cursor, end,
                     " var box = document.getElementById('PeriodicUpdate');\r\n"
                     " if (box && box.checked) { location.reload(true); return; }\r\n");
  HttpSrv_AppendPrintf(cursor, end, " setTimeout('Periodic()',%d); // call me again X milliseconds later\r\n}\r\n", ms);
}

void HttpSrv_AppendVariableDump(char** cursor, const char* end) {
  char* start = *cursor;
  int defined = VAR_GetDefinedCount();
  // A plain row takes 15 + 33 + 8 + 8 = 64 columns, "INVALID" and the line end, 73 bytes in total.
  // With fewer than 84 bytes left no further row is begun, so the list ends on a whole line.
  for (int i = 0; end - *cursor >= 84; ++i) {
    const VarNameIndexEntry* e = VAR_GetNameIndexEntry(i);
    // Follows the name index, not the variable numbers, and ends at the first entry that is
    // missing or points past the defined variables.
    if (!e || e->varNr < 0 || e->varNr >= defined) break;
    const EEP_VarDef* d = VAR_GetDef(e->varNr);
    const VarVals* v = VAR_GetVals(e->varNr);
    if (!d || !v) break;
    char name[21];
    STR_CopyN(name, d->name, int(sizeof name));
    AppendPadded(cursor, end, name, 15);
    char value[200];
    switch (d->dataType) {
      case 1: snprintf(value, sizeof value, "BOOL   %s", v->intValue ? "TRUE" : "FALSE"); break;
      case 2: snprintf(value, sizeof value, "INT8   %ld", long(v->intValue)); break;
      case 3: snprintf(value, sizeof value, "INT16  %ld", long(v->intValue)); break;
      case 4: snprintf(value, sizeof value, "INT32  %ld", long(v->intValue)); break;
      case 5: snprintf(value, sizeof value, "UNS8   %lu", static_cast<unsigned long>(uint32_t(v->intValue))); break;
      case 6: snprintf(value, sizeof value, "UNS16  %lu", static_cast<unsigned long>(uint32_t(v->intValue))); break;
      // Unsigned types go through uint32_t so that a value with the top bit set is not shown as
      // negative: a stored -1 prints as 4294967295 for UNS32.
      case 7: snprintf(value, sizeof value, "UNS32  %lu", static_cast<unsigned long>(uint32_t(v->intValue))); break;
      case 8: snprintf(value, sizeof value, "FLOAT  %f", v->value); break;
      case 9: {
        const char* text = nullptr;
        // The text of a string variable is not in its value record but in a slot that names its
        // owner. Without a slot the variable shows as an empty string.
        for (int s = 0; s < MAX_VAR_STRING_SLOTS; ++s) {
          VarStringSlot* slot = VAR_GetStringSlot(s);
          if (slot && slot->varNr == e->varNr) text = slot->text;
        }
        char shown[129];
        ToPageCharset(text ? text : "", shown, int(sizeof shown));
        snprintf(value, sizeof value, "STRING \"%s\"", shown);
        break;
      }
      case 10: snprintf(value, sizeof value, "OCTET_STRING"); break;
      default: snprintf(value, sizeof value, "UNKNOWN (%d)", int(v->valueType)); break;
    }
    AppendPadded(cursor, end, value, 33);
    int ch = d->channel;
    char channel[20];
    // The ranges are tested from low to high, and most kinds count from their own base: 3 is
    // SDOC[3], 7 is SDOS[2], 12 is PDO[2], 120 is SDOC[20] and 205 is TPDO[5]. Numbers between the
    // ranges, 25 for instance, are shown as they are.
    if (ch <= 4) snprintf(channel, sizeof channel, "SDOC[%d]", ch);
    else if (ch <= 9) snprintf(channel, sizeof channel, "SDOS[%d]", ch - 5);
    else if (ch <= 19) snprintf(channel, sizeof channel, "PDO[%d]", ch - 10);
    else if (ch == 30) snprintf(channel, sizeof channel, "CAN_DB");
    else if (ch >= 100 && ch <= 149) snprintf(channel, sizeof channel, "SDOC[%d]", ch - 100);
    else if (ch >= 150 && ch <= 199) snprintf(channel, sizeof channel, "RPDO[%d]", ch - 150);
    else if (ch >= 200 && ch <= 249) snprintf(channel, sizeof channel, "TPDO[%d]", ch - 200);
    else if (ch == 255) snprintf(channel, sizeof channel, "intern");
    else snprintf(channel, sizeof channel, "%d", ch);
    AppendPadded(cursor, end, channel, 8);
    char counter[12];
    // Shown as an unsigned 16-bit count, so it runs from 0 to 65535 and does not turn negative.
    snprintf(counter, sizeof counter, "%d", int(uint16_t(v->receptionCounter)));
    AppendPadded(cursor, end, counter, 8);
    if (!v->valid) HttpSrv_AppendText(cursor, end, "INVALID");
    HttpSrv_AppendCrLf(cursor, end);
  }
  if (*cursor == start) HttpSrv_AppendText(cursor, end, "\r\nThe Variable List is empty.\r\n");
}

// A name matches by its beginning, and the cursor is moved as the keyword lookup leaves it, ready
// for HttpSrv_SetConfigValueFromString once the "=" is behind it.
int32_t HttpSrv_LookupFormField(const char** cursor) { return HttpSrv_LookupKeyword(cursor, formFields); }

namespace {

// Reads "a[-b[-c]]" or "a[:b[:c]]" and checks each present part against its range.
bool CheckParts(const char** cursor, char separator, const int lo[3], const int hi[3]) {
  // Works on a copy, so the caller's cursor moves only when the parts present are all in range.
  const char* p = *cursor;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // Parts after the first may be missing: with '-' as separator "2024" and "2024-05" pass,
      // while "2024-13" fails on its second part.
      if (*p != separator) break;
      ++p;
    }
    // A digit is demanded before the number is read, so "2024-" fails and a sign is not taken as
    // part of a date.
    if (*p < '0' || *p > '9') return false;
    int32_t n = STR_ReadInt(&p);
    if (n < lo[i] || n > hi[i]) return false;
  }
  *cursor = p;
  return true;
}

}  // namespace

// Applies one posted value and returns its code. The cursor stands behind the "="; a leading
// number is read into n and skipped, and the cursor is left behind it. A value that does not start
// with a number leaves n at 0, and its case reads the text from valueStart. Refusals go through
// SetError, so the first one is what the page shows.
int32_t HttpSrv_SetConfigValueFromString(tHttpReq* conn, int32_t code, const char** cursor) {
  const char* valueStart = *cursor;
  const char* p = *cursor;
  int32_t n = 0;
  {
    const char* q = p;
    if (*q == '-' || (*q >= '0' && *q <= '9')) n = STR_ReadInt(&q), p = q;
  }
  // A port is a whole number: "1e3" or "80x" is no port 1 or 80.
  const bool wholeNumber = p > valueStart && (*p == 0 || *p == '&' || *p == '\r' || *p == '\n' || *p == ' ');
  *cursor = p;
  UserSettingsRec& u = APPL_UserSettings();
  switch (code) {
    case 2: {
      // A new password drops the login of this request first, so a wrong one cannot go on under
      // the login it arrived with.
      conn->loggedIn = 0;
      char typed[16];
      int i = 0;
      // Stops at the end of the field or after 15 characters, the longest password
      // HttpSrv_MakePasswordHash accepts.
      while (i < 15 && valueStart[i] && valueStart[i] != '\r' && valueStart[i] != '\n' && valueStart[i] != '&')
        typed[i] = valueStart[i], ++i;
      typed[i] = 0;
      // Only a password that the pace of comparisons lets through is compared (HttpSrv_LoginTurn,
      // asked when the request was dispatched); one held back is refused with the time to try
      // again and what holds it back, and the refusal counts as no failure, so that the time told
      // holds.
      bool compared = conn->loginGranted == 1 && HttpSrv_PasswordConfigured();
      // The permission is good for one comparison. A second password field in the same request
      // finds it used up and is not compared.
      conn->loginGranted = 0;
      // The order matters: nothing is compared without permission, and no session is started
      // without a match. If the session cannot be started, the login falls through to the last
      // branch and is answered as failed.
      if (compared && HttpSrv_CheckPassword(typed) && HttpSrv_StartSession(conn)) {
        HttpSrv_NoteLoginSuccess(conn->client_ip);
      } else if (!compared && conn->loginRetryAfter > 0) {
        conn->loggedIn = 0;
        conn->loginState = -1;
        // Built in a buffer of the size of error_msg, since SetError copies it there and discards
        // it when an earlier error is already held.
        char text[sizeof conn->error_msg];
        snprintf(text, sizeof text,
                 conn->loginRefusal == 1 ? "Wrong passwords from this address: try again in %d s."
                                         : "Many logins are being tried: try again in %d s.",
                 int(conn->loginRetryAfter));
        SetError(conn, text);
      } else {
        conn->loggedIn = 0;
        conn->loginState = -1;
        // Reached by a wrong password, but also when no password is set. `compared` tells the two
        // apart, because only compared failures slow the turn shared by repeated tries.
        HttpSrv_NoteLoginFailure(conn->client_ip, compared);
        SetError(conn, "Wrong password. Read The Friendly Manual.");
      }
      // Wipes the typed password from the stack before the case ends.
      memset(typed, 0, sizeof typed);
      break;
    }
    case 7:
      // The "Login" value of the same button needs nothing here, since the password field does
      // that work.
      if (strncmp(valueStart, "Logout", 6) == 0) HttpSrv_EndSession(conn);
      break;
    case 9:
      if (strncmp(valueStart, "Reboot", 6) == 0) {
        // Without a login the request is ignored and no error is set.
        if (LoggedIn(conn)) RebootCountdown = 99;
      } else if (strncmp(valueStart, "Process", 7) == 0) {
        HttpSrv_CompactUploadList(conn);
      } else if (strncmp(valueStart, "Delete", 6) == 0) {
        // The upload file is closed before its drive may be emptied below, and the list is dropped
        // because its files may be about to go.
        HttpSrv_CloseUploadFile(conn);
        conn->uploadedCount = 0;
        // A Delete posted from a listing deletes on the listed drive.
        if (strncmp(conn->path, "/files/", 7) == 0) conn->file.driveType = PFS_GetDriveType(conn->path + 7, nullptr);
        if (conn->file.driveType == PFS_DRIVE_FONT_FLASH) STOR_FreeUserFonts();
        else if (conn->file.driveType == PFS_DRIVE_RAMDISK) PFS_FormatRamdisk();
      }
      break;
    // From the form of HttpSrv_AppendPeriodicUpdateBox a ticked box arrives as 0 and then 1, so
    // the last value decides.
    case 12: periodicUpdate = n != 0; break;
    case 22: {
      static const int lo[3] = {2012, 1, 1}, hi[3] = {2524, 12, 31};
      // The text is only checked, and the clock is not set from it. The check runs on its own
      // cursor q, so the caller's cursor stays behind the first number.
      const char* q = valueStart;
      if (!EmptyValue(q) && !CheckParts(&q, '-', lo, hi)) SetError(conn, "Illegal DATE format - use ISO8601 !");
      break;
    }
    case 23: {
      static const int lo[3] = {0, 0, 0}, hi[3] = {23, 59, 59};
      const char* q = valueStart;
      if (!EmptyValue(q) && !CheckParts(&q, ':', lo, hi)) SetError(conn, "Illegal TIME format - use ISO8601 !");
      break;
    }
    // A host name is text and may begin with digits. The cursor goes back to its start so that
    // "10abc" is not left half read.
    case 25: *cursor = valueStart; break;
    case 30:
      // The port is opened at once (port 0 would be any free port the system picks: refused).
      if (n >= 1 && n <= 65535 && wholeNumber) {
        char why[sizeof conn->error_msg];
        if (!HttpSrv_MovePort(uint16_t(n), why, int(sizeof why))) SetError(conn, why);
      } else {
        SetError(conn, "Illegal HTTP port number.");
      }
      break;
    case 31:
      // An empty field passes, but text with something behind its digits, such as "23x", is
      // refused.
      if (n < 0 || n > 65535 || (!wholeNumber && !EmptyValue(valueStart))) SetError(conn, "Illegal TELNET port number.");
      break;
    case 32:
      if (n < 0 || n > 65535 || (!wholeNumber && !EmptyValue(valueStart))) SetError(conn, "Illegal FTP port number.");
      break;
    case 33:
      // Server and client exclude each other: setting one bit clears the other, and the remaining
      // bits of the mode are kept. Any other number leaves the mode as it was.
      if (n == 0) u.cvudpMode &= ~3u;
      else if (n == 1) u.cvudpMode = (u.cvudpMode & ~1u) | 2u;
      else if (n == 2) u.cvudpMode = (u.cvudpMode & ~2u) | 1u;
      break;
    case 34: {
      const char* q = valueStart;
      uint8_t a[4];
      // The address is replaced as a whole or not at all; an unreadable one leaves the old address
      // in place without an error.
      if (HttpSrv_TextToIp(&q, a)) memcpy(u.remoteIp, a, 4);
      break;
    }
    case 35:
    // Unlike the TELNET and FTP ports an empty field is refused here, because wholeNumber needs at
    // least one digit.
    case 36:
      // Kept only as given: a port past 65535 or with more behind its digits is refused, not wrapped.
      if (n < 0 || n > 65535 || !wholeNumber) SetError(conn, "Illegal CAN-via-UDP port number.");
      else (code == 35 ? u.localPort : u.remotePort) = uint16_t(n);
      break;
    case 41:
    case 42:
      // 0 or 10 to 1000 is taken, and the code picks the channel: 41 is index 0, 42 is index 1. A
      // refused rate leaves the old one in force.
      if (n == 0 || (n >= 10 && n <= 1000)) u.canBaud[code - 41] = uint16_t(n);
      else SetError(conn, code == 41 ? "Illegal baudrate for CAN1." : "Illegal baudrate for CAN2.");
      break;
    case 45: case 46: case 47: {
      uint32_t bits = code == 45 ? 0x11u : code == 46 ? 0x22u : 0x400u;
      // Only the bits of this box are changed; those of the other boxes are kept. With a filter of
      // 0x33, switching CAN2 off gives 0x33 & ~0x22 = 0x11.
      uint32_t f = TraceHist_GetFilter();
      TraceHist_SetFilter(n ? f | bits : f & ~bits);
      break;
    }
    case 48: TraceHist_SetStopWhenFull(n != 0); break;
    // A field without a case of its own changes no setting, but is still counted below.
    default: break;
  }
  // Counts each value that arrived for a code, the refused ones included, so the figure does not
  // show that a setting changed.
  if (code >= 0 && code < 64) ++appliedCounts[code];
  return code;
}

int HttpSrv_PeriodicUpdate() { return periodicUpdate; }
int HttpSrv_AppliedFieldCount(int32_t code) { return code >= 0 && code < 64 ? appliedCounts[code] : 0; }

// Closes the gaps in place and keeps the order: "a", "", "b" becomes "a", "b" with a count of 2.
// The write index w never passes the read index r, so no entry is overwritten before it has been
// moved.
void HttpSrv_CompactUploadList(tHttpReq* conn) {
  // The list has room for 20 files, so a larger count is cut before it is used as an index.
  if (conn->uploadedCount > 20) conn->uploadedCount = 20;
  int w = 0;
  for (int r = 0; r < conn->uploadedCount; ++r) {
    if (!conn->uploadedNames[r][0]) continue;
    if (w != r) {
      memcpy(conn->uploadedNames[w], conn->uploadedNames[r], sizeof conn->uploadedNames[w]);
      conn->uploadedSizes[w] = conn->uploadedSizes[r];
    }
    ++w;
  }
  conn->uploadedCount = w;
}

// Turns the key number sent by the remote page into the terminal's key code; 0 means the key has
// none. The switch runs before the ranges, so 33 to 40 are translated there and do not reach the
// range from 32 to 44.
int HttpSrv_CharToKeyCode(int n) {
  if (n == 8 || n == 9 || n == 13 || n == 27) return n;
  switch (n) {
    case 33: return 24;
    case 34: return 25;
    case 35: return 23;
    case 36: return 22;
    case 37: return 75;
    case 38: return 72;
    case 39: return 77;
    case 40: return 80;
    case 45: return 20;
    case 46: return 21;
    case 91: case 224: return 73;
    // 517 and 518 are not keys for a page: HttpSrv_HandleRemoteControl passes them to the window
    // manager.
    case 92: return 518;
    case 93: return 517;
    default: break;
  }
  if ((n >= 32 && n <= 44) || (n >= 47 && n <= 64)) return n;
  // Letters arrive as capitals and become small ones: 65 gives 97, the "a".
  if (n >= 65 && n <= 90) return n + 32;
  // 112 becomes 59 and 123 becomes 70. The range starts right above the one below, which passes 97
  // to 111 unchanged.
  if (n >= 112 && n <= 123) return n - 53;   // the function keys F1 to F12
  if (n >= 97 && n <= 111) return n;
  return 0;
}

namespace {

// Decides which query pairs need a login and a page token. A new action in
// HttpSrv_HandleRemoteControl must be added to this list as well, or it would run without those
// checks.
bool IsRemoteAction(const char* pair) {
  static const char* const names[] = {"mx=", "my=", "mb=", "kd=", "ku=", "dc=", "df=", "trace=", "capture="};
  for (const char* name : names)
    if (strncmp(pair, name, strlen(name)) == 0) return true;
  return false;
}

// Evaluates expressions separated by commas and writes their results in the same order, as in "df:
// 12, 3.5". The first error ends the list, with its text in place of the value. The caller must
// hold critical region 10, because floating-point and text results are read from globals of the
// interpreter.
void EvaluateList(const char* list, char** out, const char* end) {
  HttpSrv_AppendText(out, end, "df:");
  const char* p = list;
  for (int first = 1;; first = 0) {
    // Tested before the evaluation, so an expression is not run when there is hardly room left for
    // its result.
    if (end - *out < 40) break;
    if (!first) HttpSrv_AppendChar(out, end, ',');
    uintptr_t value = 0;
    int32_t type = 0;
    const char* after = p;
    int error = INTP_EvalText(1, p, &value, &after, &type, INTP_CALLER_REMOTE);
    if (error) {
      HttpSrv_AppendText(out, end, "ERROR: ");
      AppendEscaped(out, end, INTP_ErrorText(error));
      break;
    }
    uint32_t t = uint32_t(type) & INTP_TYPE_MASK;
    if (t == 1 || t == 12 || (t >= 4 && t <= 8)) {
      HttpSrv_AppendPrintf(out, end, " %ld", long(int32_t(value)));
    } else if (t == 2 || t == 10 || t == 11) {
      // Floating-point results are not in `value` but in CalcSumDouble, which has to be read
      // before the next expression is evaluated.
      HttpSrv_AppendPrintf(out, end, " %g", CalcSumDouble);
    } else if (t == 3) {
      HttpSrv_AppendText(out, end, " \"");
      char shown[1024];
      ToPageCharset(CalcSumText ? CalcSumText : "", shown, int(sizeof shown));
      AppendEscaped(out, end, shown);
      HttpSrv_AppendChar(out, end, '"');
    } else {
      HttpSrv_AppendPrintf(out, end, "TYPE_CONFLICT(%d)", int(type));
    }
    while (*after == ' ') ++after;
    // `after` points behind the expression just read. Anything but a comma there ends the list.
    if (*after != ',') break;
    p = after + 1;
  }
}

}  // namespace

// conn->queries holds zero-terminated pairs one after another, with an empty one at the end. The
// pairs are carried out in the order they were sent, and the answers of dc and df are collected as
// the body. Returning 1 means that an answer is ready.
int HttpSrv_HandleRemoteControl(tHttpReq* conn) {
  bool acts = false;
  // A pass of its own before anything is done: one acting pair puts the whole request under the
  // checks, so no part of a refused request has been carried out.
  for (const char* e = conn->queries; *e; e += strlen(e) + 1)
    if (IsRemoteAction(e)) acts = true;
  if (acts && HttpSrv_RefuseForeignPage(conn)) return 1;
  // The source page is checked first, then the login, then the token; a token belongs to a session
  // and means nothing without one.
  if (acts && !LoggedIn(conn)) return HttpSrv_AnswerLoginRequired(conn);
  if (acts && HttpSrv_RefuseWithoutPageToken(conn)) return 1;
  if (!conn->responseBuffer || conn->responseBufferSize < 4096) HttpSrv_EnsureResponseBuffer(conn, 65536);
  char* out = reinterpret_cast<char*>(conn->responseBuffer);
  char* start = out;
  const char* end = out ? out + conn->responseBufferSize - 1 : nullptr;
  // Changes are gathered in a copy, so mb can compare the new position with the one of the
  // previous request.
  RemotePointer now = pointer;
  for (const char* e = conn->queries; *e; e += strlen(e) + 1) {
    const char* eq = strchr(e, '=');
    if (!eq) continue;
    const char* value = eq + 1;
    size_t nameLength = size_t(eq - e);
    // The length is compared too, so a name that merely begins like a known one does not match.
    auto is = [&](const char* name) { return strlen(name) == nameLength && strncmp(e, name, nameLength) == 0; };
    int32_t n = 0;
    STR_ScanInt(value, &n);
    if (is("mx")) {
      now.x = n;
    } else if (is("my")) {
      now.y = n;
    } else if (is("mb")) {
      // Buttons going 0 to 1 post a press, 1 to 1 a move if the position differs, and 1 to 0 a
      // release. The position is taken as read so far, so mx and my must stand before mb in the
      // query.
      bool was = pointer.buttons & 1, down = n & 1;
      if (down && !was) BIOS_PostMessage(0x1000800, 272, now.x, now.y);
      else if (down && was && (now.x != pointer.x || now.y != pointer.y))
        BIOS_PostMessage(0x1000800, 304, now.x, now.y);
      else if (!down && was) BIOS_PostMessage(0x1000800, 288, now.x, now.y);
      now.buttons = n;
      // Stored at once, so that a second mb in the same query, such as a press followed by its
      // release, is compared with the first.
      pointer = now;
    } else if (is("kd")) {
      int key = HttpSrv_CharToKeyCode(n);
      // These two go to the window manager as a request; other codes are posted as key messages.
      if (key == 517 || key == 518) WindowManagerRequest = key;
      else BIOS_PostMessage(0x1000010, 261, key, 0);
    } else if (is("ku")) {
      BIOS_PostMessage(0x1000010, 262, HttpSrv_CharToKeyCode(n), 0);
    } else if (is("dc") && out) {
      // Held for the whole command, because IntpLocation is shared and is changed and put back
      // around it.
      EnterCriticalRegion(10);
      // The command runs outside every event and page line: a page switch or an error report of it
      // names no place where the interpreter happened to be last.
      const IntpLocationRec where = IntpLocation;
      IntpLocation = {-1, -1, -1};
      char command[256];
      FromBrowser(value, command, int(sizeof command));
      int result;
      {
        // Marks what the command writes as coming from the web server. The block ends the mark
        // before the old location is put back.
        DataWriterScope writer(DATA_WRITER_WEB);
        result = INTP_ExecCommandString(1, command, INTP_CALLER_REMOTE);
      }
      IntpLocation = where;
      LeaveCriticalRegion(10);
      HttpSrv_AppendText(&out, end, "dc: ");
      AppendEscaped(&out, end, INTP_ErrorText(result));
      // A stopped terminal reads the commands but sets no variable and switches no page: the
      // answer must not read as if they had been done.
      if (result == 0 && RunMode == 0)
        HttpSrv_AppendText(&out, end, ", but the terminal is stopped: no variable or page was changed");
    } else if (is("df") && out) {
      // Held until the results have been written, since EvaluateList reads them from the
      // interpreter's globals.
      EnterCriticalRegion(10);
      char list[256];
      FromBrowser(value, list, int(sizeof list));
      EvaluateList(list, &out, end);
      LeaveCriticalRegion(10);
    } else if (is("trace") || is("capture")) {
      const char* w = value;
      int32_t command = HttpSrv_LookupKeyword(&w, traceCommands);
      if (is("trace") && command == 2) TraceHist_Clear();
    }
  }
  // Keeps a position that came without mb, so a later press can be sent without repeating the
  // coordinates.
  pointer = now;
  if (out) *out = 0;
  conn->bodyCursor = conn->responseBuffer;
  conn->bodyLength = int32_t(out - start);
  return 1;
}

int HttpSrv_ServeTracePage(tHttpReq* conn) {
  // A file still being sent on this connection must be closed first, or HttpSrv_RefillFromFile
  // would append its next chunk to this page.
  HttpSrv_CloseServedFile(conn);
  conn->bodyLength = 0;
  HttpSrv_EnsureResponseBuffer(conn, 1048576);
  if (!conn->responseBuffer) return 0;
  char* out = reinterpret_cast<char*>(conn->responseBuffer);
  char* start = out;
  const char* end = out + conn->responseBufferSize - 8;
  HttpSrv_AppendPageHead("Trace History Display", &out, end, conn);
  // This "</form>" closes the Login form left open by HttpSrv_AppendPageHead; the options form
  // must not lie inside it.
  HttpSrv_AppendText(&out, end, "<h2>Trace History Display</h2>\r\n</form>\r\n");
  HttpSrv_AppendText(&out, end, "<form name=\"CapCfg\" method=\"POST\" enctype=\"text/plain\"");
  HttpSrv_AppendTokenAction(&out, end, conn, "");
  HttpSrv_AppendText(&out, end, ">\r\nOptions: ");
  uint32_t f = TraceHist_GetFilter();
  // The box shows the low bit of the pair that field 45 sets and clears together (0x11); CAN2 does
  // the same with 0x22.
  HttpSrv_AppendCheckbox(&out, end, HttpSrv_FormFieldName(45), int(f & 0x1), "CAN1 ");
  HttpSrv_AppendCheckbox(&out, end, HttpSrv_FormFieldName(46), int(f & 0x2), "CAN2 ");
  HttpSrv_AppendCheckbox(&out, end, HttpSrv_FormFieldName(47), int(f & 0x400), "CAN-Errors ");
  HttpSrv_AppendCheckbox(&out, end, HttpSrv_FormFieldName(48), TraceHist_GetStopWhenFull(), "Stop when full ");
  HttpSrv_AppendText(&out, end, "</form>\r\n");
  HttpSrv_AppendText(&out, end,
                     "<a href=\"/links.htm\">Links</a> <a href=\"/script.htm\">Script</a> "
                     "<a href=\"/var_dump.htm\">Variables</a> <a href=\"/debug.htm\">Debug</a> "
                     "<a href=\"/trace.htm\">Trace</a> <a href=\"/debug/e\">Error history</a> "
                     "<a href=\"/capture.htm\">Capture</a><P>\r\n<pre>\r\n");
  char line[400];
  TraceHist_FormatEntry(-1, line, sizeof line);
  AppendEscaped(&out, end, line);
  HttpSrv_AppendText(&out, end, "\r\n<hr>\r\n");
  int written = 0;
  // Leaves room for one more line and the end of the page: 399 characters that all become "&quot;"
  // take 2394 bytes, well below 4096.
  const char* limit = start + conn->responseBufferSize - 4096;
  // The history is a ring of 256 entries, so the index goes from 255 back to 0. An equal first and
  // end index means it is empty.
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex() && out < limit; i = (i + 1) & 255) {
    TraceHist_FormatEntry(i, line, sizeof line);
    AppendEscaped(&out, end, line);
    size_t len = strlen(line);
    if (!len || line[len - 1] != '\n') HttpSrv_AppendCrLf(&out, end);
    ++written;
  }
  if (!written) HttpSrv_AppendText(&out, end, "TRACE-buffer is empty");
  HttpSrv_AppendText(&out, end, "</pre></body></html>");
  *out = 0;
  conn->bodyCursor = conn->responseBuffer;
  conn->bodyLength = int32_t(out - start);
  return 1;
}

namespace {

// The head for pages without a login box: no form is left open here and the script template is not
// included.
void AppendPlainHead(char** out, const char* end, const char* title) {
  HttpSrv_AppendPrintf(out, end, "<!DOCTYPE html>\r\n<HTML lang=\"en\">\r\n<HEAD><TITLE>%s</TITLE>\r\n", title);
  HttpSrv_AppendText(out, end, "<style type=\"text/css\">\r\n");
  HttpSrv_AppendText(out, end, HttpSrv_FindTemplate("head_styles.css", 0));
  HttpSrv_AppendText(out, end, "</style>\r\n</head>\r\n<body>\r\n");
  HttpSrv_AppendText(out, end, HttpSrv_FindTemplate("top_menu.htm", 0));
}

}  // namespace

// `rest` is what follows "/debug". ".htm" alone shows all sections, while "/g", "/e" or "/s" picks
// one; an unknown letter falls back to all. Returns 0 only when there is no buffer to write to.
int HttpSrv_ServeDebugPage(tHttpReq* conn, const char* rest) {
  if (!conn->responseBuffer || conn->responseBufferSize < 4096) HttpSrv_EnsureResponseBuffer(conn, 65536);
  if (!conn->responseBuffer) return 0;
  if (strncmp(rest, ".htm", 4) == 0) rest += 4;
  char section = 'a';
  if ((*rest == '/' || *rest == '\\') && (rest[1] == 'g' || rest[1] == 'e' || rest[1] == 's')) section = rest[1];
  EnterCriticalRegion(10);
  // Closed before the page is built, so no remaining chunk of a file follows it.
  if (conn->fileOpen) PFS_Close(&conn->file);
  conn->fileOpen = 0;
  LeaveCriticalRegion(10);
  conn->bodyLength = 0;
  char* out = reinterpret_cast<char*>(conn->responseBuffer);
  char* start = out;
  const char* end = out + conn->responseBufferSize - 80;
  AppendPlainHead(&out, end, "Embedded Debug Utilities");
  HttpSrv_AppendText(&out, end, "<p><h2>Debug utilities for developers. Reload manually (F5) to update.</h2>\r\n");
  HttpSrv_AppendText(&out, end,
                     "<a href=\"/links.htm\">Links</a> <a href=\"/script.htm\">Script</a> <a href=\"/trace.htm\">Trace</a> "
                     "<a href=\"/debug/e\">Error history</a> <a href=\"/var_dump.htm\">Variables</a>"
                     "<P><br>\r\n<FONT size=5><PRE>");
  if (section == 'g' || section == 'a') {
    const HttpFirmwareId& f = HttpFirmware;
    HttpSrv_AppendText(&out, end, "\r\n<u>General info (debug/g)</u>\r\n");
    HttpSrv_AppendPrintf(&out, end, "Firmw: %s, V%d.%d.%d-%d, %s\r\n", f.name, f.version[0], f.version[1],
                         f.version[2], f.version[3], f.compileDate);
    HttpSrv_AppendText(&out, end, "Appl.: ");
    AppendEscaped(&out, end, APPL_GeneralSettings().Description, 87);
    HttpSrv_AppendCrLf(&out, end);
    HttpSrv_AppendPrintf(&out, end, "Page : %d (\"", int(Page.header.pageNr));
    AppendEscaped(&out, end, Page.header.name, int(sizeof Page.header.name));
    HttpSrv_AppendText(&out, end, "\")\r\n");
    HttpSrv_AppendPrintf(&out, end, "Flags: %d\r\nIntvl: %d\r\n", int(Page.header.flags), int(Page.header.updateTime));
  }
  int count = ErrHist_Count();
  // Asked for by name the section appears even when it is empty; on the full page it is left out
  // then.
  if (section == 'e' || (section == 'a' && count > 0)) {
    HttpSrv_AppendText(&out, end, "\r\n<u>Error History (debug/e)</u>\r\n");
    HttpSrv_AppendPrintf(&out, end, "   Number of entries = %d, maximum = %d\r\n", count, ERRHIST_SIZE);
    int shown = 0;
    // Empty slots are skipped, so the printed numbers count the entries shown and not the slots.
    // The loop ends once `count` entries are out or fewer than 200 bytes are left.
    for (int i = 0; i < ERRHIST_SIZE && shown < count && end - out > 200; ++i) {
      const ErrHistEntry* e = ErrHist_GetEntry(i);
      if (!e || !e->text[0]) continue;
      ++shown;
      HttpSrv_AppendPrintf(&out, end, "[%03d] ", shown);
      AppendEscaped(&out, end, e->text, int(sizeof e->text));
      // Bounded by the field size, since a text that fills its field may have no terminating zero.
      size_t len = strnlen(e->text, sizeof e->text);
      if (!len || e->text[len - 1] != '\n') HttpSrv_AppendCrLf(&out, end);
    }
  }
  if (section == 's' || section == 'a')
    HttpSrv_AppendText(&out, end,
                       "\r\n<u>Speed test results (debug/s)</u>\r\n"
                       " Not available (re-compile with SWI_EXECUTION_PROFILING).\r\n");
  HttpSrv_AppendText(&out, end, "   </PRE>\r\n  </FONT>\r\n<br>\r\n\r\n </BODY></HTML>");
  *out = 0;
  conn->bodyCursor = conn->responseBuffer;
  conn->bodyLength = int32_t(out - start);
  return 1;
}

// Loads the next chunk once the previous one has been used up; while body bytes remain it does
// nothing. The transfer is over when the body is empty and the file is no longer open.
void HttpSrv_RefillFromFile(tHttpReq* conn) {
  if (!conn->fileOpen || conn->bodyLength > 0 || !conn->responseBuffer) return;
  conn->bodyCursor = conn->responseBuffer;
  int n = int(conn->responseBufferSize < 65536 ? conn->responseBufferSize : 65536);
  EnterCriticalRegion(10);
  int got = PFS_Read(&conn->file, conn->responseBuffer, n);
  // A short read is the end of the file or an error, and both close it. A file of exactly one full
  // chunk stays open after the first read; the next one returns nothing and closes it.
  if (got < n) {
    PFS_Close(&conn->file);
    conn->fileOpen = 0;
  }
  LeaveCriticalRegion(10);
  conn->bodyLength = got > 0 ? got : 0;
}

const char* const StoredFileHeaders = "Content-Security-Policy: sandbox\r\nX-Content-Type-Options: nosniff\r\n";

// Files a browser only shows or plays, never runs: served with their type (and nosniff, so that no
// browser takes them for anything else) outside the sandbox, in which a browser cannot play audio or
// video. Everything else (pages, SVG, XML, scripts, unknown types) keeps the sandbox.
struct ShownFileType {
  const char* ext;
  const char* type;
};
const ShownFileType ShownFileTypes[] = {
    {"bmp", "image/bmp"},   {"png", "image/png"},   {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},   {"ico", "image/x-icon"}, {"webp", "image/webp"}, {"wav", "audio/wav"},
    {"mp3", "audio/mpeg"},  {"ogg", "audio/ogg"},   {"oga", "audio/ogg"},  {"flac", "audio/flac"},
    {"mp4", "video/mp4"},   {"webm", "video/webm"}, {"txt", "text/plain"}, {"csv", "text/plain"},
    {"log", "text/plain"},  {"json", "application/json"},
};

// Compares the extension without regard to case. A null result keeps the file in the sandbox, so a
// type belongs in the table only if a browser does not run its content.
const char* ShownTypeOf(const char* path) {
  const char* dot = strrchr(path, '.');
  // A dot in front of the last "/" belongs to a folder name, so "a.wav/b" has no extension.
  if (!dot || strchr(dot, '/')) return nullptr;
  for (const ShownFileType& t : ShownFileTypes)
    if (STR_CompareNoCase(dot + 1, t.ext) == 0) return t.type;
  return nullptr;
}

// Sends the named file, or a listing when the path names a drive, a mask or nothing that can be
// opened. Returns 1 when an answer is ready and 0 without a buffer. A listing sets
// conn->responseHead here only when the name was missing.
int HttpSrv_ServeFiles(tHttpReq* conn, const char* rest) {
  if (*rest == '/' || *rest == '\\') ++rest;
  // The path as the drive layer sees it: decoded, without a way up or out.
  char path[256];
  // Decoding comes first and backslashes become "/" next, so the check for leaving the folder sees
  // the same path as the drive layer, whether it was sent as "..", "%2E%2E" or with "%5C".
  HttpSrv_UrlDecode(rest, path, int(sizeof path) - 1, 0, 0);
  path[sizeof path - 1] = 0;
  for (char* c = path; *c; ++c)
    if (*c == '\\') *c = '/';
  size_t pathLength = strlen(path);
  while (pathLength && path[pathLength - 1] == '/') path[--pathLength] = 0;
  if (HttpSrv_PathLeavesFolder(path) || path[0] == '/') {
    HttpSrv_SendErrorAndClose(conn, 9);
    return 1;
  }
  int state = LoginState(conn);
  if (!conn->responseBuffer || conn->responseBufferSize < 65536) HttpSrv_EnsureResponseBuffer(conn, 65536);
  if (!conn->responseBuffer) return 0;
  // The control block must be set up before it is closed, opened or searched below.
  if (conn->file.valid != PFS_FCB_VALID) PFS_InitFileCtrlBlock(&conn->file);
  EnterCriticalRegion(10);
  if (conn->fileOpen) PFS_Close(&conn->file);
  conn->fileOpen = 0;
  conn->bodyLength = 0;
  // A path without "/" names a drive and goes to the listing. The serial ports are ruled out
  // before PFS_Open is tried.
  bool opened = path[0] && PFS_GetDriveType(path, nullptr) != PFS_DRIVE_SERIAL1 &&
                PFS_GetDriveType(path, nullptr) != PFS_DRIVE_SERIAL2 && strchr(path, '/') &&
                PFS_Open(&conn->file, path, 0) >= 0;
  if (opened) {
    conn->fileOpen = 1;
    // A negative size is an error code and is stored as 0. The size becomes the Content-Length,
    // which must be known before the head is written.
    int32_t size = PFS_GetSize(&conn->file);
    conn->fileSize = uint32_t(size < 0 ? 0 : size);
  }
  LeaveCriticalRegion(10);
  if (opened) {
    // Reads the first chunk, which closes a short file already; the head below uses the stored
    // size and the path, not the open file.
    HttpSrv_RefillFromFile(conn);
    // No cross-origin permission: a page of another origin in the user's browser must not read the
    // terminal's files (its own pages are of the same origin and need none). A file is no page of the
    // terminal: whatever it holds (an .htm stored on a drive, or anything a browser takes for HTML),
    // it is shown in a sandbox of an origin of its own, without scripts or forms, so it can neither
    // read the terminal's pages nor act through the user's login.
    // Pictures, sound, video and plain text are shown as they are.
    if (const char* type = ShownTypeOf(path)) {
      char* head = const_cast<char*>(HttpSrv_NextHeaderBuffer());
      snprintf(head, 513, "HTTP/1.1 %s\r\nX-Content-Type-Options: nosniff\r\nContent-Type: %s\r\nContent-Length: %u\r\n\r\n",
               HttpSrv_StatusText(0), type, unsigned(conn->fileSize));
      conn->responseHead = head;
    } else {
      conn->responseHead = HttpSrv_BuildResponseHead(0, StoredFileHeaders, HttpSrv_ContentTypeOfFile(path),
                                                     int32_t(conn->fileSize));
    }
    conn->state = HTTP_RESPONSE_READY;
    return 1;
  }
  char base[81];
  STR_CopyN(base, path, int(sizeof base));
  char* star = strrchr(base, '/');
  if (star && (star[1] == '*' || (base[0] && base[strlen(base) - 1] == '*'))) *star = 0;
  else if (!star && strchr(base, '*')) base[0] = 0;
  char* out = reinterpret_cast<char*>(conn->responseBuffer);
  char* start = out;
  const char* end = out + conn->responseBufferSize - 80;
  AppendPlainHead(&out, end, "Embedded File Directory");
  HttpSrv_AppendText(&out, end, "<P><br>\r\n<FONT size=5><PRE>");
  char pattern[260];
  if (!path[0]) snprintf(pattern, sizeof pattern, "*.*");
  else if (!strchr(path, '.') && !strchr(path, '*')) snprintf(pattern, sizeof pattern, "%s/*.*", path);
  else snprintf(pattern, sizeof pattern, "%s", path);
  HttpSrv_AppendText(&out, end, "Index of files/");
  AppendEscaped(&out, end, pattern);
  HttpSrv_AppendText(&out, end, "\r\n\r\n Filename          YYYY-MM-DD hh:mm:ss    Size [byte]\r\n");
  for (int i = 0; i < 53; ++i) HttpSrv_AppendChar(&out, end, '-');
  EnterCriticalRegion(10);
  // Cleared so that the type of an earlier request is not taken for the drive listed now if the
  // directory cannot be opened.
  conn->file.driveType = -1;
  int result = PFS_OpenDir(&conn->file, pattern);
  int listedType = conn->file.driveType;
  // A name below a drive that is no file (the drives hold no folders) names nothing: the listing of
  // its drive goes out as the body of a 404, so that a download never takes it for the file.
  const char* below = strchr(path, '/');
  bool missing = result < 0 || (below && below[1] && !strpbrk(path, "*?"));
  if (result < 0) {
    HttpSrv_AppendText(&out, end, "\r\nERROR: ");
    HttpSrv_AppendText(&out, end, PFS_ErrorCodeToText(result));
  } else {
    tDirEntry entry;
    while (end - out > 400 && PFS_ReadDir(&conn->file, &entry) >= 0) {
      if (entry.attributes & 0x40) continue;
      // An entry holds the first 14 characters of a name in a folder on the PC; the search that
      // found it holds the whole name, which the link needs to lead to the file.
      char name[sizeof conn->file.search.name];
      const char* whole = conn->file.pcListing && strncmp(conn->file.search.name, entry.name, 14) == 0
                              ? conn->file.search.name
                              : entry.name;
      STR_CopyN(name, whole, int(sizeof name));
      HttpSrv_AppendText(&out, end, "\r\n <a href=\"/files/");
      if (strcmp(name, "..") == 0 && (entry.attributes & 0x10)) {   // the way one level up
        char up[81];
        STR_CopyN(up, base, int(sizeof up));
        // The link to ".." drops the last part of the base: from "a/b" it leads to "a", and from
        // "a" to the list at the top.
        char* slash = strrchr(up, '/');
        if (slash) *slash = 0;
        else up[0] = 0;
        AppendUrlEncoded(&out, end, up);
      } else {
        // Name and base are coded for the link but escaped for the visible text, as the two places
        // need different rules.
        AppendUrlEncoded(&out, end, base);
        if (base[0]) HttpSrv_AppendChar(&out, end, '/');
        AppendUrlEncoded(&out, end, name);
      }
      HttpSrv_AppendText(&out, end, "\">");
      AppendEscaped(&out, end, name);
      HttpSrv_AppendText(&out, end, "</a>");
      // Counts the characters of the name, not the bytes of its escaped form, since the browser
      // shows an entity as one column. A name of 9 characters gets 7 blanks; one of 16 or more
      // gets none.
      for (int pad = int(strlen(name)) + 4; pad < 20; ++pad) HttpSrv_AppendChar(&out, end, ' ');
      HttpSrv_AppendPrintf(&out, end, "  %04d-%02d-%02d %02d:%02d:%02d", entry.year, entry.month, entry.mday,
                           entry.hour, entry.min, entry.sec);
      if (!(entry.attributes & 0x10)) HttpSrv_AppendPrintf(&out, end, "    %ld", long(entry.size));
    }
    PFS_DriveInfo info;
    if (PFS_GetDriveInfo(&conn->file, &info) == 0)
      HttpSrv_AppendPrintf(&out, end, "\r\n\r\n  %ld kByte used;  %ld kByte free.", long(info.usedKb),
                           long(info.freeKb));
    else
      HttpSrv_AppendText(&out, end, "\r\n\r\n No drive space info available.");
    HttpSrv_AppendText(&out, end, "\r\n  Storage medium: ");
    if (listedType >= 0 && listedType < 10 && mediumNames[listedType])
      HttpSrv_AppendText(&out, end, mediumNames[listedType]);
    HttpSrv_AppendCrLf(&out, end);
    // Closed only in this branch, because in the other one no directory was opened.
    PFS_CloseDir(&conn->file);
  }
  LeaveCriticalRegion(10);
  HttpSrv_AppendText(&out, end, "   </PRE>\r\n  </FONT>\r\n<br>\r\n");
  // The button is offered only with a login. Its form posts back to this same path, from which
  // HttpSrv_SetConfigValueFromString takes the drive to empty.
  if (state == 1 && (listedType == PFS_DRIVE_RAMDISK || listedType == PFS_DRIVE_FONT_FLASH ||
                     listedType == PFS_DRIVE_AUDIO_FLASH || listedType == PFS_DRIVE_MEMORY_CARD)) {
    HttpSrv_AppendText(&out, end, "<form name=\"directory\" method=\"POST\" enctype=\"text/plain\"");
    HttpSrv_AppendTokenAction(&out, end, conn, "");
    HttpSrv_AppendPrintf(&out, end,
                         "><center><input type=\"submit\" name=\"setup\" value=\"Delete\" "
                         "onclick=\"return confirm('Delete every file of the %s?');\"></center></form>",
                         mediumNames[listedType]);
  }
  HttpSrv_AppendText(&out, end, "\r\n </BODY></HTML>");
  *out = 0;
  // Puts the type noted after PFS_OpenDir back into the control block, where the Delete command
  // reads it.
  conn->file.driveType = listedType;
  conn->bodyCursor = conn->responseBuffer;
  conn->bodyLength = int32_t(out - start);
  // Comes after the body length is known, because the head of the 404 states it.
  if (missing) conn->responseHead = HttpSrv_BuildErrorHead(10, conn->bodyLength);
  return 1;
}

