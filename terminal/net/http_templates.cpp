// The built-in page templates of the web server: HTML with small scripts, no outside resources.
// Markers: "<!--#include file="..." -->" inserts another template as it is; "$XYZ$" inserts a live
// value and "$CFG$name" a configuration or form field (see http_pages.cpp). What a page sends that
// changes the terminal carries "$TOK$", the page token of the login.
#include "terminal/net/http_templates.h"

#include <cstring>

namespace {

// Bare CSS without a style element of its own, because the pages include it inside one. Each menu
// item floats at 15% width, so the six entries of the menu take 90% of the row; a seventh would
// need 105% and wrap. Hiding the overflow makes the list enclose its floating items, so it keeps
// its height.
const char headStyles[] =
    "#menu ul { list-style-type:none; margin:0; padding:0; overflow:hidden; }\r\n"
    "#menu li { float:left; width:15%; }\r\n"
    "#menu a { display:block; color:white; background-color:#003399; text-align:center; padding:4px; "
    "text-decoration:none; }\r\n"
    "#menu a:hover { background-color:#3366cc; }\r\n"
    "body { font-family:sans-serif; }\r\n";

// The targets start with a slash, so the menu works from a page at any depth of path. An entry
// added here appears on each page built with PAGE_BODY; the mobile remote-control page does not
// use it.
const char topMenu[] =
    "<div id=\"menu\"><ul>\r\n"
    "<li><a href=\"/index.htm\">Main</a></li>\r\n"
    "<li><a href=\"/remctrl.htm\">Remote Ctl</a></li>\r\n"
    "<li><a href=\"/setup.htm\">Setup</a></li>\r\n"
    "<li><a href=\"/upload.htm\">Upload</a></li>\r\n"
    "<li><a href=\"/about.htm\">About</a></li>\r\n"
    "<li><a href=\"/links.htm\">Links</a></li>\r\n"
    "</ul></div>\r\n";

// Sends a GET without waiting and ignores the answer, which suits buttons that only trigger
// something. It brings its own script element, so it must be included outside any other script.
const char javascr1[] =
    "<script>\r\n"
    "function js1_CallServer(url) { var r = new XMLHttpRequest(); r.open('GET', url, true); r.send(); }\r\n"
    "</script>\r\n";

// The title must be a string literal, since the pieces are joined by the compiler. The text stops
// inside the still open head element, so a page can add scripts before PAGE_BODY closes it. Given
// the ISO-8859-1 charset, a byte above 127 in an inserted value is read as one character, not as
// part of a UTF-8 sequence.
#define PAGE_HEAD(title)                                                                              \
  "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head><meta charset=\"ISO-8859-1\"><title>" title        \
  "</title>\r\n<style type=\"text/css\">\r\n<!--#include file=\"head_styles.css\" -->\r\n</style>\r\n"
// Must follow PAGE_HEAD and any scripts of the page: it ends the head, opens the body and puts the
// menu on top. The closing body and html tags are left to each page.
#define PAGE_BODY "</head>\r\n<body>\r\n<!--#include file=\"top_menu.htm\" -->\r\n"

// The page reloads itself as a whole 2000 ms after each load, which renews all inserted values
// together. The timer fires once, and the reloaded page starts the next one. The reload script
// stands between the two macros because the head is still open there.
const char indexPage[] = PAGE_HEAD("Embedded Web Server - Main Page")
    "<script>setTimeout(function(){ location.reload(); }, 2000);</script>\r\n" PAGE_BODY
    "<h2>$FWN$</h2>\r\n"
    "<img id=\"screen\" src=\"screen1.bmp\" width=\"$SCW$\" height=\"$SCH$\" alt=\"display\">\r\n"
    "<p>Hardware: simulated terminal with a display of $SCW$ x $SCH$ pixels.</p>\r\n"
    "<pre>\r\n"
    "Firmware number : $FWA$\r\n"
    "Compiled        : $FWV$\r\n"
    "Serial number   : $SNR$\r\n"
    "Date and time   : $RTC$\r\n"
    "Supply voltage  : $AIV$ V\r\n"
    "Ultracap voltage: $AIU$ V\r\n"
    "Temperature     : $AIT$ &deg;C\r\n"
    "</pre>\r\n"
    "<p><a href=\"links.htm\">Links</a> <a href=\"script.htm\">Script</a> <a href=\"trace.htm\">Trace</a> "
    "<a href=\"var_dump.htm\">Variables</a></p>\r\n"
    "</body></html>\r\n";

// The remote-control script: the pointer and keys go to "_remctrl.htm" when they change (with the
// page token of the login, $TOK$), the picture is fetched again about once a second and shortly after
// each action. Answers come escaped for HTML by the server and are shown as HTML, so a value is
// escaped once.
#define REMCTRL_SCRIPT                                                                                 \
  "<script>\r\n"                                                                                       \
  "var mx = 0, my = 0, mb = 0, sentX = -1, sentY = -1, sentB = 0, busy = 0, reloadIn = 20, watchIn = 20;\r\n" \
  "var pageToken = '$TOK$';\r\n"                                                                        \
  "function send(q) {\r\n"                                                                              \
  "  busy = 1; var r = new XMLHttpRequest(); r.open('GET', '_remctrl.htm?' + q + '&token=' + pageToken, true);\r\n" \
  "  r.onloadend = function() { busy = 0; if (r.status == 200) { if (r.responseText.length)\r\n"        \
  "      document.getElementById('answer').innerHTML = r.responseText; }\r\n"                          \
  "    else document.getElementById('answer').textContent = 'HTTP ' + r.status + ' (log in first?)'; };\r\n" \
  "  r.send(); if (reloadIn > 2) reloadIn = 2;\r\n"                                                    \
  "}\r\n"                                                                                               \
  "function pos(e) { var s = document.getElementById('screen'); var b = s.getBoundingClientRect();\r\n" \
  "  var t = e.touches && e.touches.length ? e.touches[0] : e;\r\n"                                    \
  "  mx = Math.round((t.clientX - b.left) * s.naturalWidth / b.width);\r\n"                           \
  "  my = Math.round((t.clientY - b.top) * s.naturalHeight / b.height); }\r\n"                        \
  "function down(e) { pos(e); mb = 1; e.preventDefault(); }\r\n"                                      \
  "function move(e) { pos(e); e.preventDefault(); }\r\n"                                              \
  "function up(e) { mb = 0; e.preventDefault(); }\r\n"                                                \
  "function key(e, q) { if (e.target.tagName == 'INPUT') return; send(q + '=' + e.keyCode); e.preventDefault(); }\r\n" \
  "function command() { send('dc=' + encodeURIComponent(document.RemCtrl.dc.value)); return false; }\r\n" \
  "function timer() {\r\n"                                                                             \
  "  if (!busy && (mb != sentB || (mb && (mx != sentX || my != sentY)))) {\r\n"                        \
  "    send('mx=' + mx + '&my=' + my + '&mb=' + mb); sentX = mx; sentY = my; sentB = mb; }\r\n"       \
  "  if (--reloadIn <= 0) { reloadIn = 20;\r\n"                                                       \
  "    document.getElementById('screen').src = 'screen1.bmp?dummy=' + Date.now(); }\r\n"             \
  "  var w = document.RemCtrl.watch.value;\r\n"                                                       \
  "  if (w.length && !busy && --watchIn <= 0) { watchIn = 20; send('df=' + encodeURIComponent(w)); }\r\n" \
  "}\r\n"                                                                                               \
  "window.onload = function() { var s = document.getElementById('screen');\r\n"                       \
  "  s.onmousedown = down; s.onmousemove = move; s.onmouseup = up; s.ondragstart = function() { return false; };\r\n" \
  "  s.addEventListener('touchstart', down); s.addEventListener('touchmove', move);\r\n"               \
  "  s.addEventListener('touchend', up);\r\n"                                                          \
  "  document.onkeydown = function(e) { key(e, 'kd'); }; document.onkeyup = function(e) { key(e, 'ku'); };\r\n" \
  "  setInterval(timer, 50); };\r\n"                                                                   \
  "</script>\r\n"

// The names and ids are tied to REMCTRL_SCRIPT: it reads RemCtrl.dc and RemCtrl.watch and writes
// into the element "answer". command() returns false, so pressing Send makes a background request
// and the browser does not leave the page. The watch text is not sent by the button; the script's
// 50 ms timer counts 20 idle ticks, about a second, and then requests it while the field is not
// empty. An empty answer leaves the previous text standing. The clear button needs js1_CallServer,
// so a page using this form must also include javascr1.htm.
#define REMCTRL_FORM                                                                                   \
  "<form name=\"RemCtrl\" onsubmit=\"return command();\">\r\n"                                        \
  "Command: <input type=\"text\" name=\"dc\" id=\"dc\" size=\"40\"> <input type=\"submit\" value=\"Send\"><br>\r\n" \
  "Watch: <input type=\"text\" name=\"watch\" id=\"watch\" size=\"40\">\r\n"                           \
  "<input type=\"button\" value=\"Clear trace\" onclick=\"js1_CallServer('_remctrl.htm?trace=Clear&token=$TOK$');\">\r\n" \
  "</form>\r\n<pre id=\"answer\"></pre>\r\n"

// The script can stand in the head, before the picture and form exist, because it looks them up
// only from window.onload onwards. The picture must keep the id "screen", which the script uses
// for the pointer handlers and for fetching it again. Its timer starts from 20 ticks of 50 ms, so
// the picture is renewed after about 1000 ms; a request cuts the count to 2, or about 100 ms.
// Pointer moves are sent only while the button is held, but a press or release is sent even
// without a move.
const char remctrlPage[] = PAGE_HEAD("Remote Control via Web Server")
    "<!--#include file=\"javascr1.htm\" -->\r\n" REMCTRL_SCRIPT PAGE_BODY
    "<h2>Remote Control via Web Server</h2>\r\n"
    "<img id=\"screen\" src=\"screen1.bmp\" width=\"$SCW$\" height=\"$SCH$\" alt=\"display\" "
    "style=\"cursor:crosshair\"><br>\r\n" REMCTRL_FORM "</body></html>\r\n";

// The head is written out instead of using PAGE_HEAD because the viewport line and the extra style
// must go inside it; a change to the common head has to be repeated here. The picture fills the
// screen width, so the script scales positions by the natural size: with a picture 800 pixels wide
// shown at 400, a touch at 100 is sent as 200. Setting touch-action to none keeps the browser from
// scrolling or zooming while a finger drags over the picture.
const char remctrlMobilePage[] =
    "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head><meta charset=\"ISO-8859-1\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Embedded Web Server - Remote Control</title>\r\n"
    "<style type=\"text/css\">\r\n<!--#include file=\"head_styles.css\" -->\r\n"
    "#screen { width:100%; height:auto; touch-action:none; }\r\n</style>\r\n"
    "<!--#include file=\"javascr1.htm\" -->\r\n" REMCTRL_SCRIPT
    "</head>\r\n<body>\r\n"
    "<img id=\"screen\" src=\"screen1.bmp\" alt=\"display\"><br>\r\n" REMCTRL_FORM "</body></html>\r\n";

// While its box is ticked, the clock script overwrites the date and time fields every 200 ms, so
// what is submitted is the PC's time at that moment. Months count from 0 in JavaScript, hence the
// added 1, and two() pads 7 to "07". The pc_time box has no name, so the browser does not submit
// it. Check box markers stand where an attribute goes and must yield something like "checked" or
// nothing. A browser leaves an unticked box out of the post, so the receiver has to read a missing
// name as off. Select markers must yield whole option elements.
const char setupPage[] = PAGE_HEAD("Device Setup via Web Server")
    "<script>\r\n"
    "function fillClock() { var box = document.getElementById('pc_time'); if (!box || !box.checked) return;\r\n"
    "  var d = new Date();\r\n"
    "  function two(n) { return (n < 10 ? '0' : '') + n; }\r\n"
    "  document.DisplaySetup.rtc_date.value = d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());\r\n"
    "  document.DisplaySetup.rtc_time.value = two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds()); }\r\n"
    "setInterval(fillClock, 200);\r\n"
    "</script>\r\n" PAGE_BODY
    "$CFG$login_box\r\n"
    "<h2>Device Setup</h2>\r\n"
    "<form name=\"DisplaySetup\" method=\"POST\" enctype=\"text/plain\" action=\"setup.htm?token=$TOK$\">\r\n<table>\r\n"
    "<tr><td>LCD brightness</td><td><input type=\"text\" name=\"lcd_brightness\" value=\"$CFG$lcd_brightness\"></td></tr>\r\n"
    "<tr><td>Low brightness</td><td><input type=\"text\" name=\"low_brightness\" value=\"$CFG$low_brightness\"></td></tr>\r\n"
    "<tr><td>Boot-up display</td><td><input type=\"checkbox\" name=\"bootup_display\" $CFG$bootup_display></td></tr>\r\n"
    "<tr><td>Visible gestures</td><td><input type=\"checkbox\" name=\"visible_gestures\" $CFG$visible_gestures></td></tr>\r\n"
    "<tr><td>Click volume</td><td><input type=\"text\" name=\"click_vol\" value=\"$CFG$click_vol\"></td></tr>\r\n"
    "<tr><td>Speaker volume</td><td><input type=\"text\" name=\"spkr_vol\" value=\"$CFG$spkr_vol\"></td></tr>\r\n"
    "<tr><td>Warning volume</td><td><input type=\"text\" name=\"warn_vol\" value=\"$CFG$warn_vol\"></td></tr>\r\n"
    "<tr><td>Microphone gain</td><td><input type=\"text\" name=\"mic_gain\" value=\"$CFG$mic_gain\"></td></tr>\r\n"
    "<tr><td>Date</td><td><input type=\"text\" name=\"rtc_date\" value=\"$CFG$rtc_date\"></td></tr>\r\n"
    "<tr><td>Time</td><td><input type=\"text\" name=\"rtc_time\" value=\"$CFG$rtc_time\"> "
    "<input type=\"checkbox\" id=\"pc_time\"> from the PC</td></tr>\r\n"
    "<tr><td>Host name</td><td><input type=\"text\" name=\"hostname\" value=\"$CFG$hostname\"></td></tr>\r\n"
    "<tr><td>IP address</td><td><input type=\"text\" name=\"ip_addr\" value=\"$CFG$ip_addr\"></td></tr>\r\n"
    "<tr><td>CAN via UDP</td><td><select name=\"can_via_udp_opt\">\r\n$CFG$can_via_udp_opt\r\n</select></td></tr>\r\n"
    "<tr><td>DHCP</td><td><input type=\"checkbox\" name=\"dhcp_enable\" $CFG$dhcp_enable></td></tr>\r\n"
    "<tr><td>CAN 1 bit rate</td><td><input type=\"text\" name=\"can1_baud\" value=\"$CFG$can1_baud\"></td></tr>\r\n"
    "<tr><td>CAN 1 node id</td><td><input type=\"text\" name=\"can1_node_id\" value=\"$CFG$can1_node_id\"></td></tr>\r\n"
    "<tr><td>CAN 2 bit rate</td><td><input type=\"text\" name=\"can2_baud\" value=\"$CFG$can2_baud\"></td></tr>\r\n"
    "</table>\r\n"
    "<input type=\"submit\" name=\"setup\" value=\"Submit\"> <input type=\"submit\" name=\"setup\" value=\"Reboot\">\r\n"
    "</form>\r\n"
    "<p id=\"error_message\" style=\"color:red\">$CFG$error_message</p>\r\n"
    "<form name=\"Reboot\" method=\"POST\" enctype=\"text/plain\" action=\"?token=$TOK$\">"
    "<input type=\"submit\" name=\"setup\" value=\"Reboot\"></form>\r\n"
    "</body></html>\r\n";

// Host name, IP address, DHCP and CAN via UDP carry the same field names as on the setup page, so
// a renamed field must be changed on both. The main form has only a Submit button. The small
// second form posts just setup=Reboot, without any of the network fields, and its action starts
// with a question mark, so it goes back to the path the page was loaded from.
const char nwsetupPage[] = PAGE_HEAD("Embedded Web Server - Network Setup") PAGE_BODY
    "$CFG$login_box\r\n"
    "<h2>Network Setup</h2>\r\n"
    "<form name=\"NetworkSetup\" method=\"POST\" enctype=\"text/plain\" action=\"nwsetup.htm?token=$TOK$\">\r\n<table>\r\n"
    "<tr><td>MAC address</td><td><input type=\"text\" name=\"mac_addr\" value=\"$CFG$mac_addr\"></td></tr>\r\n"
    "<tr><td>Host name</td><td><input type=\"text\" name=\"hostname\" value=\"$CFG$hostname\"></td></tr>\r\n"
    "<tr><td>DHCP</td><td><input type=\"checkbox\" name=\"dhcp_enable\" $CFG$dhcp_enable></td></tr>\r\n"
    "<tr><td>IP address</td><td><input type=\"text\" name=\"ip_addr\" value=\"$CFG$ip_addr\"></td></tr>\r\n"
    "<tr><td>Subnet mask</td><td><input type=\"text\" name=\"ip_subnet\" value=\"$CFG$ip_subnet\"></td></tr>\r\n"
    "<tr><td>Gateway</td><td><input type=\"text\" name=\"ip_gateway\" value=\"$CFG$ip_gateway\"></td></tr>\r\n"
    "<tr><td>HTTP port</td><td><input type=\"text\" name=\"local_http_port\" value=\"$CFG$local_http_port\"></td></tr>\r\n"
    "<tr><td>Telnet port</td><td><input type=\"text\" name=\"local_telnet_port\" value=\"$CFG$local_telnet_port\"></td></tr>\r\n"
    "<tr><td>FTP port</td><td><input type=\"text\" name=\"local_ftp_port\" value=\"$CFG$local_ftp_port\"></td></tr>\r\n"
    "<tr><td>CAN via UDP</td><td><select name=\"can_via_udp_opt\">\r\n$CFG$can_via_udp_opt\r\n</select></td></tr>\r\n"
    "<tr><td>CAN via UDP remote IP</td><td><input type=\"text\" name=\"cvudp_remote_ip\" value=\"$CFG$cvudp_remote_ip\"></td></tr>\r\n"
    "<tr><td>CAN via UDP local port</td><td><input type=\"text\" name=\"cvudp_local_port\" value=\"$CFG$cvudp_local_port\"></td></tr>\r\n"
    "<tr><td>CAN via UDP remote port</td><td><input type=\"text\" name=\"cvudp_remote_port\" value=\"$CFG$cvudp_remote_port\"></td></tr>\r\n"
    "<tr><td>FlexRay via UDP</td><td><select name=\"fr_udp_options\">$CFG$fr_udp_options</select></td></tr>\r\n"
    "<tr><td>FlexRay remote IP</td><td><input type=\"text\" name=\"fr_udp_remote_ip\" value=\"$CFG$fr_udp_remote_ip\"></td></tr>\r\n"
    "<tr><td>FlexRay local port</td><td><input type=\"text\" name=\"fr_udp_local_port\" value=\"$CFG$fr_udp_local_port\"></td></tr>\r\n"
    "<tr><td>FlexRay remote port</td><td><input type=\"text\" name=\"fr_udp_remote_port\" value=\"$CFG$fr_udp_remote_port\"></td></tr>\r\n"
    "</table>\r\n<input type=\"submit\" name=\"setup\" value=\"Submit\">\r\n</form>\r\n"
    "<p id=\"error_message\" style=\"color:red\">$CFG$error_message</p>\r\n"
    "<form name=\"Reboot\" method=\"POST\" enctype=\"text/plain\" action=\"?token=$TOK$\">"
    "<input type=\"submit\" name=\"setup\" value=\"Reboot\"></form>\r\n"
    "<p>Telnet: telnet://$SIP$</p>\r\n"
    "</body></html>\r\n";

// The multipart encoding is what makes the browser send file contents; with the text/plain of the
// other forms only file names would arrive. A browser sends fields in document order, so
// StorageMedium reaches the server ahead of the first file and must stay above the file input.
// Each chosen file comes as a separate part under the same name, File[]. The post goes to
// filetrn.htm, not back to this page.
const char uploadPage[] = PAGE_HEAD("Upload Files to web server") PAGE_BODY
    "$CFG$login_box\r\n"
    "<h2>Upload Files</h2>\r\n"
    "<form name=\"FileUpload\" method=\"POST\" enctype=\"multipart/form-data\" action=\"filetrn.htm?token=$TOK$\">\r\n"
    "<select name=\"StorageMedium\">\r\n"
    "<option value=\"-1\" selected=\"selected\">default</option>\r\n"
    "<option value=\"3\">font flash</option>\r\n<option value=\"4\">audio flash</option>\r\n"
    "<option value=\"5\">ramdisk</option>\r\n</select>\r\n"
    "<input type=\"file\" name=\"File[]\" multiple>\r\n<input type=\"submit\" value=\"Upload\">\r\n</form>\r\n"
    "<p>Up to 20 files can be sent at once.</p>\r\n"
    "</body></html>\r\n";

// Serves as the target of the upload form and of its own two buttons. Both buttons are named
// setup, and the browser sends only the pressed one, so the value Process or Delete tells the
// actions apart. Cancelling the question makes onclick return false, and nothing is posted. Back
// is a plain button and does not submit the form. The uploaded_files text sits in a pre element,
// so its line breaks show as they are.
const char filetrnPage[] = PAGE_HEAD("Embedded Web Server - Files Transferred") PAGE_BODY
    "$CFG$login_box\r\n"
    "<h2>Files Transferred</h2>\r\n"
    "<pre id=\"uploaded_files\">\r\n$CFG$uploaded_files</pre>\r\n"
    "<p><a href=\"/files/ramdisk\">Files on the ramdisk</a></p>\r\n"
    "<p id=\"error_message\" style=\"color:red\">$CFG$error_message</p>\r\n"
    "<form name=\"Process\" method=\"POST\" enctype=\"text/plain\" action=\"filetrn.htm?token=$TOK$\">\r\n"
    "<input type=\"submit\" name=\"setup\" value=\"Process\"> <input type=\"submit\" name=\"setup\" value=\"Delete\" "
    "onclick=\"return confirm('Delete every file on the ramdisk?');\">\r\n"
    "<input type=\"button\" value=\"Back\" onclick=\"location.href='/upload.htm';\">\r\n"
    "</form>\r\n"
    "</body></html>\r\n";

// Repeats several live values of the main page but has no reload script, so they stay as they were
// when the page was requested.
const char aboutPage[] = PAGE_HEAD("About the Web Server") PAGE_BODY
    "<h2>About the Web Server</h2>\r\n<pre>\r\n"
    "Firmware        : $FWN$\r\n"
    "Firmware number : $FWA$\r\n"
    "Compiled        : $FWV$\r\n"
    "Serial number   : $SNR$\r\n"
    "Date and time   : $RTC$\r\n"
    "Display         : $SCW$ x $SCH$ pixels\r\n"
    "Telnet          : telnet://$SIP$\r\n"
    "</pre>\r\n</body></html>\r\n";

// Not every target is a template: /files, /trace.htm and /screen1.bmp, for example, have no row in
// the table below, so HttpSrv_FindTemplate gives null for them.
const char linksPage[] = PAGE_HEAD("Web Server - Links") PAGE_BODY
    "<h2>Links</h2>\r\n<ul>\r\n"
    "<li><a href=\"/index.htm\">Main page</a></li>\r\n"
    "<li><a href=\"/remctrl.htm\">Remote control</a></li>\r\n"
    "<li><a href=\"/setup.htm\">Device setup</a></li>\r\n"
    "<li><a href=\"/nwsetup.htm\">Network setup</a></li>\r\n"
    "<li><a href=\"/upload.htm\">Upload</a></li>\r\n"
    "<li><a href=\"/files\">Files</a></li>\r\n"
    "<li><a href=\"/debug.htm\">Debug</a></li>\r\n"
    "<li><a href=\"/script.htm\">Script</a></li>\r\n"
    "<li><a href=\"/trace.htm\">Trace</a></li>\r\n"
    "<li><a href=\"/capture.htm\">Capture</a></li>\r\n"
    "<li><a href=\"/var_dump.htm\">Variables</a></li>\r\n"
    "<li><a href=\"/screen1.bmp\">screen1.bmp</a></li>\r\n"
    "<li><a href=\"/about.htm\">About</a></li>\r\n"
    "</ul>\r\n</body></html>\r\n";

// The heading line sits in the same pre element as the $DMP$ text, so its column spacing must
// match the rows put in there. The form has no action and no named fields, so Refresh just
// requests the same path again.
const char varDumpPage[] = PAGE_HEAD("Embedded Web Server - Variable Dump") PAGE_BODY
    "<h2>Variable Dump</h2>\r\n"
    "<form name=\"Refresh\" method=\"GET\"><input type=\"submit\" value=\"Refresh\"></form>\r\n"
    "<pre>\r\n<u>Name           Type   Value                          Channel Counter Flags</u>\r\n"
    "$DMP$</pre>\r\n</body></html>\r\n";

// Both pointers refer to constants that live as long as the program, so nothing here is owned or
// freed.
struct TemplateRow {
  // Without a leading slash; the comparison is exact and case-sensitive, so "/index.htm" or
  // "Index.htm" finds nothing.
  const char* name;
  const char* text;
  // 0 for the ordinary page, 1 for the mobile form; only remctrl has both.
  int variant;
};

// Most pages are listed with and without ".htm", but filetrn answers only to its full name. For a
// name with two variants the ordinary row must come first, because the fallback search takes the
// first row whose name fits. The last three rows are the pieces named by the include markers, so
// their names must match those markers exactly.
const TemplateRow rows[] = {
    {"index", indexPage, 0},          {"index.htm", indexPage, 0},
    {"remctrl", remctrlPage, 0},      {"remctrl.htm", remctrlPage, 0},
    {"remctrl", remctrlMobilePage, 1}, {"remctrl.htm", remctrlMobilePage, 1},
    {"setup", setupPage, 0},          {"setup.htm", setupPage, 0},
    {"nwsetup", nwsetupPage, 0},      {"nwsetup.htm", nwsetupPage, 0},
    {"upload", uploadPage, 0},        {"upload.htm", uploadPage, 0},
    {"filetrn.htm", filetrnPage, 0},
    {"about", aboutPage, 0},          {"about.htm", aboutPage, 0},
    {"links", linksPage, 0},          {"links.htm", linksPage, 0},
    {"var_dump", varDumpPage, 0},     {"var_dump.htm", varDumpPage, 0},
    {"head_styles.css", headStyles, 0},
    {"top_menu.htm", topMenu, 0},
    {"javascr1.htm", javascr1, 0},
};

}  // namespace

// Looks for the exact variant first and then for the name alone. Variant 1 of "remctrl" gives the
// mobile page, while variant 1 of "setup" has no row of its own and falls back to the ordinary
// setup page. The result is the raw text with its markers still in it, and the caller must neither
// change nor free it.
const char* HttpSrv_FindTemplate(const char* name, int variant) {
  if (!name) return nullptr;
  for (const TemplateRow& r : rows)
    if (r.variant == variant && strcmp(r.name, name) == 0) return r.text;
  // A variant that is not in the table ends here as well: "remctrl" with variant 2 gives the
  // ordinary page, its first row.
  for (const TemplateRow& r : rows)
    if (strcmp(r.name, name) == 0) return r.text;
  // Null means that no template has this name, whatever the variant.
  return nullptr;
}
