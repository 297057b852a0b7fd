// Every row of the script language's keyword table and every member of every keyword group, used in
// a small script that the running terminal compiles and runs. The walk takes its rows from the tables
// in the code (instructions without a keyword by their opcode), so a row without a use here, a use
// that does not compile to the row's own instruction, or a row whose instruction has lost its run
// handler (error 94) or stops the script otherwise than by design fails the test. The keywords and the
// member that the language keeps without a meaning are named below and must give 94.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_trace_component.h"
#include "terminal/script/script_vm.h"
#include "terminal/script/tests/running_script_fixture.h"
#include "tests/support/terminal_harness.h"

namespace {

// One use of a row: its key is the keyword, or group.member (group.member.member for the tables
// under a member). The use stops with `error` by design (0: it runs to its end).
struct Use {
  // The map lookup compares this text exactly, letter case included, with the key the test builds
  // while it walks the tables. Rows without a keyword use # and two upper-case hex digits, so 0x1C
  // must be written #1C; #1c would be reported as no such row.
  const char* key;
  // A whole script with its line ends written out. It must compile on its own, since it is handed
  // to Compile without a common prologue, so any variable it uses needs its own var block here.
  const char* source;
  // Compared with the value Run gives back, and not with the compiler's result. The default lets
  // most entries leave it out; an entry with a number fails both when the script ends well and
  // when it stops with another error.
  int error = 0;
};

// With i = 2 the first test fails, the elif branch prints 2 and the else branch is passed over.
// Like the other named scripts here it serves several rows and is compiled and run again for each
// of them, so an edit must keep every construct that its keys in kUses stand for.
const char* const kIfChain =
    "var\n int i;\nendvar\ni = 2;\nif i == 1 then\n print(\"1\")\nelif i == 2 then\n print(\"2\")\nelse\n print(\"x\")\nendif\n";
// The loop drives i through the single-value case with 0, the range with 1 and 2, and the default
// branch with the values above. The case for 0 ends in enter_next_case, so it goes on into the
// range branch. The second select works on strings, with s = "b" passing over the first case and
// matching the second.
const char* const kSelect =
    "var\n int i;\n string s;\nendvar\n"
    "for i = 0 to 5\n select i\n  case 0:\n   print(\"z\")\n   enter_next_case\n  case 1 to 2:\n   print(\"r\")\n   break\n"
    "  default:\n   print(\"d\")\n endselect\nnext i\n"
    "s = \"b\";\nselect s\n case \"a\":\n  print(\"A\")\n case \"b\":\n  print(\"B\")\nendselect\n";
// The for loop counts down through 10, 7, 4 and 1. The while loop then takes i from 0 to 3, and
// the repeat loop runs its body twice: i = 2 does not meet i <= 1, i = 1 does. Each loop has an
// end of its own, so a broken jump shows up as a script that does not finish as expected.
const char* const kLoops =
    "var\n int i;\nendvar\nfor i = 10 to 1 step -3\n print(i)\nnext i\n"
    "i = 0;\nwhile i < 3 do\n i = i + 1;\nendwhile\nrepeat\n i = i - 1;\nuntil i <= 1\n";
// The stopwatch is a plain int passed by address to both calls. It has to be started before it is
// read, and the wait between them gives it some time to measure.
const char* const kStopwatch = "var\n int sw;\nendvar\nStartStopwatch(&sw)\nwait_ms(20)\nprint(ReadStopwatch_ms(&sw))\n";
// A leap day is turned into a day number and back: 29 February 2024 is modified Julian day 60369,
// and the second call writes year, month and day into the three variables passed to it. Unix time
// 0 is the start of 1970.
const char* const kTime =
    "var\n int mjd;\n int y;\n int m;\n int d;\nendvar\nmjd = time.date_to_mjd(2024, 2, 29);\n"
    "time.mjd_to_date(mjd, y, m, d)\nprint(mjd, y, m, d, time.unix_to_str(\"YYYY-MM-DD\", 0))\n";
// Register and send appear in different forms, as a statement and inside an expression. Peek and
// get come before the script's own post and send, so they have to return although this script has
// put nothing in the queue yet; a get without an end to its wait would keep the lines below from
// running.
const char* const kMessages =
    "var\n int r;\n int a;\n int b;\n int c;\nendvar\nmessage.register(1, 2, 3)\nr = message.deregister(1, 2, 3);\n"
    "message.peek(0, a, b, c)\nmessage.get(10, a, b, c)\nmessage.post(1, 2)\nr = r + message.send(3);\n";
// The message is printed inside the if, so the script runs to its end whether or not a frame has
// arrived. The identifier is added first, before the first look at the receive side.
const char* const kCanReceive =
    "var\n tCANmsg m;\n int n;\nendvar\ncan_add_id(0x100)\nn = can_rx_fifo_usage;\n"
    "if can_receive(&m) then\n print(m.id)\nendif\nprint(n)\n";
// Reads the id, length and time stamp and then the data through each of its indexed members, since
// every one of these members is a row of its own in kUses. The integer members are summed into v
// and the two floating-point ones into f, so that no read stands unused.
const char* const kCanRxMsg =
    "var\n int v;\n float f;\nendvar\n"
    "v = can_rx_msg.id + can_rx_msg.len + can_rx_msg.tim + can_rx_msg.b[0] + can_rx_msg.i16[0] + can_rx_msg.u16[0];\n"
    "v = v + can_rx_msg.i32[0] + can_rx_msg.m16[0] + can_rx_msg.m32[0] + can_rx_msg.bitfield[0][8] + can_rx_msg.dw[0];\n"
    "f = can_rx_msg.f32[0] + can_rx_msg.f64[0];\nprint(v, f)\n";
// The write side of the members that kCanRxMsg reads. The member keys in kUses are under
// can_rx_msg, so this script stands for the row can_tx_msg alone, but it still makes the compiler
// and the run handlers store through each member.
const char* const kCanTxMsg =
    "can_tx_msg.id = 0x123;\ncan_tx_msg.len = 8;\ncan_tx_msg.tim = 0;\ncan_tx_msg.b[0] = 1;\ncan_tx_msg.i16[1] = -2;\n"
    "can_tx_msg.u16[2] = 3;\ncan_tx_msg.i32[1] = 4;\ncan_tx_msg.m16[0] = 5;\ncan_tx_msg.m32[1] = 6;\n"
    "can_tx_msg.bitfield[8][4] = 7;\ncan_tx_msg.dw[0] = 8;\ncan_tx_msg.f32[1] = 1.5;\ncan_tx_msg.f64[0] = 2.5;\n"
    "print(can_tx_msg.b[0], can_tx_msg.f32[1])\n";
// The order matters: the file is written and closed before it is opened for reading, and the seek
// back to 0 follows read_line because that call has already moved past the first line. The delete
// comes after the last close and takes the file away again, so the next row that uses this script
// starts from the same state.
const char* const kFiles =
    "var\n int h;\n int n;\n string s;\nendvar\n"
    "h = file.create(\"ramdisk/k.txt\", 1000, 0);\nn = file.write(h, \"line1\\r\\nline2\\r\\n\");\nfile.close(h)\n"
    "h = file.open(\"ramdisk/k.txt\", O_RDONLY);\nprint(file.name(h), file.size(h), file.eof(h))\n"
    "s = file.read_line(h);\nn = file.seek(h, 0, SEEK_SET);\nn = file.read(h, s);\nfile.close(h)\n"
    "print(s, file.delete(\"ramdisk/k.txt\"))\n";
const char* const kDirectory =
    "var\n int h;\n tDirEntry e;\nendvar\nh = file.create(\"ramdisk/d.txt\", 10, 0);\nfile.close(h)\n"
    "h = directory.open(\"ramdisk/*.*\", 0);\nwhile directory.read(h, e)\n print(e.name)\nendwhile\ndirectory.close(h)\nh = file.delete(\"ramdisk/d.txt\");\n";
// The handle from logger.open is not tested, so eof, read and close get whatever open returned.
// What counts here is that each call comes back without stopping the script.
const char* const kLoggerFile =
    "var\n tCANmsg m;\n int h;\nendvar\nprint(logger.filename(0), logger.file_index(0))\n"
    "h = logger.open(\"canlg000.cld\", 0);\nprint(logger.eof(h), logger.read(h, m))\nlogger.close(h)\n";
// The 64 samples hold a cosine with a period of 4 samples, thus 16 full cycles: 1, 0, -1, 0 and so
// on. The transforms run in pairs, forward from src to dst and back from dst to src, and the
// magnitudes are taken last from what the final transform left in dst.
const char* const kFft =
    "var\n float src[64];\n float dst[64];\n float mag[64];\n int i;\nendvar\n"
    "for i = 0 to 63\n src[i] = Math.cos(2 * 3.14159265 * i / 4);\nnext i\n"
    "Math.rfft(src, dst);\nMath.irfft(dst, src);\nMath.cfft(src, dst);\nMath.icfft(dst, src);\n"
    "Math.ComplexToMagnitudes(dst, mag, 1.0);\n";
// The array is passed whole and the call's result is kept in n, so the script goes on and prints
// whatever count or code came back.
const char* const kDaq = "var\n float a[100];\n int n;\nendvar\nn = daq.read_channel(0, a);\nprint(n)\n";
// The 6 floats in pts are 3 points of 2 values each, which is what the 3 and 2 in the draw call
// say; a change to one needs the other changed too. Members that can be set are written before
// they are read, so both the store and the load of a member are run, and the read-only sizes are
// read alone.
const char* const kDiagram =
    "var\n float pts[6];\n float v;\nendvar\n"
    "display.dia.poly[3].draw(pts, 3, 2, \"tri\");\ndisplay.dia.poly[3].width = 7;\n"
    "display.dia.poly[3].color = clRed;\ndisplay.dia.poly[3].text = \"t\";\n"
    "display.dia.ch[1].min = 0;\ndisplay.dia.ch[1].max = 80.5;\n"
    "v = display.dia.ch[1].max + display.dia.ch[1].min + display.dia.ch[0].n_samples;\n"
    "display.dia.scale[2].min = 0;\ndisplay.dia.scale[2].max = 50;\n"
    "v = display.dia.scale[2].max + display.dia.scale[2].min;\n"
    "display.dia.horz_zoom_factor = 2;\ndisplay.dia.horz_zoom_offset = 0;\n"
    "v = display.dia.horz_zoom_factor + display.dia.horz_zoom_offset;\n"
    "display.dia.clear;\ndisplay.dia.run = 1;\nv = display.dia.run + display.dia.ready;\n"
    "display.dia.timespan_sec = 10;\nv = display.dia.timespan_sec + display.dia.width_pixels + display.dia.height_pixels;\n"
    "v = display.dia.unix_time;\ndisplay.dia.unix_time = v + 10;\n";
// The dim call has to come first, as the later lines index the array. Indexes start at 0, so
// [1][2][1] lies inside 3 by 3 by 2, with 2 the last index of the second dimension and 1 the last
// of the third. The sum is 4.5 + 3 + 3 + 2 = 12.5.
const char* const kDisplayArray =
    "var\n float v;\nendvar\ndisplay.arr.dim(3, 3, 2)\ndisplay.arr[1][2][1] = 4.5;\n"
    "v = display.arr[1][2][1] + display.arr.n_rows + display.arr.n_columns + display.arr.n_comps;\n"
    "display.arr.n_rows = 3;\nprint(v)\n";
// The string gets its value before vkey.connect is given it, and the text is replaced afterwards
// through vkey.text. The last call, show(0), takes back show(1), as the same script runs once for
// each vkey row.
const char* const kVkey =
    "var\n string s;\nendvar\nvkey.enable\nvkey.disable\nvkey.show(1)\nvkey.move(10, 20)\ns = \"abc\";\n"
    "vkey.connect(s)\nvkey.text = \"xyz\";\nprint(vkey.text, vkey.editing)\nvkey.show(0)\n";
// Settings are assigned their own value, which runs the store without changing the trace for later
// rows. The print comes before entry(0) so that there is something to fetch, and clear comes last
// because it would empty the history that the lines above read and save.
const char* const kTrace =
    "var\n int n;\n string s;\nendvar\ntrace.enable = trace.enable;\ntrace.stop_when_full = trace.stop_when_full;\ntrace.print(\"speed=\", 42)\n"
    "n = trace.num_entries + trace.max_entries + trace.head_index + trace.oldest_index + trace.file_index;\n"
    "s = trace.entry(0);\nn = trace.can_blacklist[2];\ntrace.can_blacklist[2] = n;\ntrace.save_as_file\ntrace.clear()\n";
// No peer is needed: nothing connects to the listening socket, and the datagram and the connect go
// to the local host. Results are stored and not tested, so a refused connection or an empty
// receive is no failure, but accept and recv must return. Port 0 lets the system choose a free
// port. All three sockets are closed at the end, because the script runs once for each inet row.
const char* const kInet =
    "var\n int s;\n int u;\n int n;\n string t;\nendvar\n"
    "s = inet.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);\nn = inet.bind(s, 0);\nn = inet.listen(s, 2);\n"
    "n = inet.accept(s);\nu = inet.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);\n"
    "inet.SetRemoteAddress(u, \"127.0.0.1:9\");\nn = inet.send(u, 100, \"x\");\nn = inet.recv(u, 0, &t);\n"
    "n = inet.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);\ninet.connect(n, 100, \"127.0.0.1:1\");\n"
    "print(inet.my_addr, inet.gethostname, inet.getpeername(u), inet.getsockstate(s), inet.getlasterror(s))\n"
    "inet.close(n)\ninet.close(u)\ninet.close(s)\n";
// P(2, b) computes t = 4 and hands it out through y, so b is 4; F(1) gives 1 + C = 4, so a is 4 as
// well, and the print shows 4, 4 and x. The sections private, public and logged and the struct
// type sit in one var block, so all the declaration keywords compile together, and the calls stand
// after init_done.
const char* const kDeclarations =
    "const\n int C = 3;\nendconst\n"
    "typedef\n tP = struct\n  int n;\n  string s;\n endstruct\nendtypedef\n"
    "var\n private:\n int a;\n public:\n int b;\n logged:\n int c;\n tP p;\nendvar\n"
    "proc P(in int x, out int y)\n local int t;\n t = x * 2;\n y = t;\nendproc\n"
    "func F(int x)\n return x + C;\nendfunc\n"
    "init_done\nP(2, b)\na = F(1);\np.s = \"x\";\nprint(a, b, p.s)\n";
// Starting from a = 1 the locals become 1, 2, 3, 4 and 5, and a ends as 5. The keys #40 to #47 and
// #4A to #4D depend on this script, which loads and stores several locals and a parameter, so
// dropping a local or the assignment back to a can leave one of those opcodes without a use.
const char* const kLocals =
    "proc P(int a)\n local int l0;\n local int l1;\n local int l2;\n local int l3;\n local int l4;\n"
    " l0 = a;\n l1 = l0 + 1;\n l2 = l1 + 1;\n l3 = l2 + 1;\n l4 = l3 + 1;\n a = l4;\n print(a)\nendproc\nP(1)\n";
// The values 300 and 70000 do not fit their targets: kept to 8 bits, 300 is 44, and kept to 16
// bits, 70000 is 4464. The string conversion is used with and without a number of decimals, as the
// rows #51 to #57 rest on this one script.
const char* const kConversions =
    "var\n float f;\n string s;\n int i;\nendvar\nf = 3.75;\ni = int(f) + byte(300) + word(70000) + dword(5);\n"
    "f = float(i);\ns = string(i);\ns = string(f, 2);\nprint(i, f, s)\n";
// Globals beyond slot 127 are reached with two-byte slot numbers.
const std::string kManyGlobalsText = [] {
  // The text is built when the program starts, as 130 declarations would be tedious to write out.
  std::string text = "var\n";
  // Declares g0 to g129. The count must stay above 129, since the lines added below use g128 and
  // g129, the two that lie past slot 127.
  for (int i = 0; i < 130; ++i) text += " int g" + std::to_string(i) + ";\n";
  // g129 is stored and loaded and g128 likewise, so both directions go through the wide slot
  // number; the script prints 6.
  return text + "endvar\ng129 = 5;\ng128 = g129 + 1;\nprint(g128)\n";
}();
// Points into kManyGlobalsText, which is const and lives as long as the program. Globals of one
// source file are initialised in the order they stand, so this line must stay below the string and
// above kUses, which copies the pointer.
const char* const kManyGlobals = kManyGlobalsText.c_str();
// One element of an array is stored and then loaded again through an index, which is how the rows
// #14 and #16 to #18 are reached.
const char* const kPaths =
    "var\n int a[4];\n int i;\nendvar\na[2] = 7;\ni = a[2];\nprint(i)\n";
// The integers grow on purpose: 0, 1, 100 (fits a byte), 1000 (needs 16 bits) and 100000 (needs
// more than 16 bits), since the compiler has different instructions for constants of different
// size. Rows #C0 to #C5, #60, #64 and #65 rest on these lines, so no value should be swapped for
// one of another size.
const char* const kLiterals =
    "var\n int i;\n float f;\n string s;\n tColor c;\n bool b;\nendvar\n"
    "i = 0;\ni = 1;\ni = 100;\ni = 1000;\ni = 100000;\nf = 2.5;\ns = \"text\";\nc = clRed;\nb = TRUE;\n";
// With i = 7 the first line gives 8 - 3 = 5, as 2 * 3 / 2 % 5 works out from left to right as 6,
// 3, 3. The six comparisons are all true. The increment and decrement are the uses for the rows
// INC and DEC and cancel out, so i is 7 again when it is negated.
const char* const kOperators =
    "var\n int i;\n int j;\n float f;\nendvar\ni = 7;\nj = (i + 1) - 2 * 3 / 2 % 5;\nf = 2 ** 3;\n"
    "j = (i >= 1) + (i <= 9) + (i == 7) + (i <> 3) + (i > 2) + (i < 9);\n"
    "j = (i && 1) + (i || 0) + (i & 3) + (i | 8) + (i SHL 2) + (i SHR 1) + (!i) + (BIT_NOT i);\n"
    "j = i++;\nj = i--;\nj = -i;\nprint(i, j, f)\n";

// The order of the entries has no effect, as the test looks them up by key. If two entries have
// the same key the later one is used and the earlier one is not run. A new keyword or group member
// needs an entry here, and a removed one needs its entry taken out, because the test compares the
// two sets both ways.
const Use kUses[] = {
    // Control flow.
    {"end_script", "print(\"a\")\nend_script\nprint(\"b\")\n"},
    {"gosub", "gosub Sub\nend_script\nSub:\nprint(\"s\")\nreturn\n"},
    {"return", "gosub Sub\nend_script\nSub:\nprint(\"s\")\nreturn\n"},
    {"goto", "goto Skip\nprint(\"no\")\nSkip:\nprint(\"yes\")\n"},
    {"if", kIfChain}, {"then", kIfChain}, {"elif", kIfChain}, {"else", kIfChain}, {"endif", kIfChain},
    {"select", kSelect}, {"case", kSelect}, {"break", kSelect}, {"enter_next_case", kSelect},
    {"default", kSelect}, {"endselect", kSelect},
    {"while", kLoops}, {"do", kLoops}, {"endwhile", kLoops}, {"repeat", kLoops}, {"until", kLoops},
    {"for", kLoops}, {"to", kLoops}, {"step", kLoops}, {"next", kLoops},
    {"rem", "rem a remark\nprint(\"x\")\n"},
    {"stop", "print(\"a\")\nstop\n"},
    // Values, strings and numbers.
    {"addr", "var\n int a;\n int ptr p;\nendvar\np = addr(a);\np = 5;\nprint(a)\n"},
    {"append", "var\n string s;\n byte b[8];\n int n;\nendvar\ns = \"ab\";\nappend(s, \"cd\")\nappend(b, 0x04030201, &n)\nprint(s, n)\n"},
    {"limit", "var\n int k;\n float f;\nendvar\nk = 250;\nf = -3.5;\nlimit(k, 0, 100)\nlimit(f, 0.0, 1.0)\nprint(k, f)\n"},
    {"sizeof", "var\n int i;\n tTimer t;\nendvar\nprint(sizeof(i), sizeof(t))\n"},
    {"typeof", "var\n float f;\n string s;\nendvar\nprint(typeof(f), typeof(s))\n"},
    {"atoi", "print(atoi(\"x=15;\", 0, 2))\n"},
    {"itoa", "print(itoa(-5, 3))\n"},
    {"atof", "print(atof(\"2.5\"))\n"},
    {"ftoa", "print(ftoa(3.25, 2, 1))\n"},
    {"char_encoding", "print(char_encoding(\"abc\"))\n"},
    {"CharAt", "print(CharAt(\"abc\", 1))\n"},
    {"chr", "print(chr(65))\n"},
    {"ansi_chr", "print(ansi_chr(228))\n"},
    {"unicode_chr", "print(unicode_chr(0x20AC))\n"},
    {"hex", "print(hex(255, 4))\n"},
    {"HexString", "print(HexString(255, 4))\n"},
    {"BinaryString", "print(BinaryString(5, 4))\n"},
    {"strlen", "print(strlen(\"hello\"))\n"},
    {"strpos", "print(strpos(\"hello\", \"l\"))\n"},
    {"strpos2", "print(strpos2(\"hello\", \"l\"))\n"},
    {"stripos", "print(stripos(\"HELLO\", \"l\"))\n"},
    {"strrpos", "print(strrpos(\"hello\", \"l\"))\n"},
    {"strripos", "print(strripos(\"HELLO\", \"l\"))\n"},
    {"substr", "print(substr(\"hello\", 1, 3))\n"},
    {"ParseInteger", "print(ParseInteger(\"42\"))\n"},
    {"ParseFloat", "print(ParseFloat(\"4.5\"))\n"},
    {"ParseHexString", "print(ParseHexString(\"1F\"))\n"},
    {"ParseBinaryString", "print(ParseBinaryString(\"101\"))\n"},
    {"rgb", "print(rgb(255, 0, 0))\n"},
    {"random", "print(random(10))\n"},
    {"isin", "print(isin(256))\n"},
    {"BytesToFloat", "print(BytesToFloat(0x3F, 0x80, 0, 0))\n"},
    {"BytesToDouble", "print(BytesToDouble(0x3F, 0xF0, 0, 0, 0, 0, 0, 0))\n"},
    {"BinaryToFloat", "print(BinaryToFloat(0x3F800000))\n"},
    {"FloatToBinary", "print(FloatToBinary(1.0))\n"},
    // Text screen and console.
    {"cls", "print(\"x\")\ncls\n"},
    {"clreol", "print(\"xyz\")\ngotoxy(1, 0)\nclreol\n"},
    {"setcolor", "setcolor(clRed, clBlue)\nprint(\"c\")\n"},
    {"gotoxy", "gotoxy(3, 2)\nprint(\"g\")\n"},
    {"print", "print(\"p\", 1, 2.5)\n"},
    {"getkey", "print(getkey)\n"},
    {"tscreen", "print(tscreen.cx)\n"},
    {"tscreen.cell", "var\n tScreenCell sc;\nendvar\ngotoxy(1, 1)\nprint(\"Q\")\nsc = tscreen.cell[1][1];\ntscreen.cell[2][2] = sc;\ntscreen.cell[0][0].bChar = 65;\nprint(sc.bChar, tscreen.cell[2][2].bChar)\n"},
    {"tscreen.fill", "tscreen.fill(0, 0, 3, 3, 65);\n"},
    {"tscreen.frame", "tscreen.frame(0, 0, 3, 3, 1);\n"},
    {"tscreen.scroll", "var\n int r;\nendvar\ntscreen.scroll(0, 0, 3, 3, 1);\nr = tscreen.scroll(0, 0, 3, 3, 1);\n"},
    {"tscreen.cx", "print(tscreen.cx)\n"},
    {"tscreen.cy", "print(tscreen.cy)\n"},
    {"tscreen.cs", "tscreen.cs = tscreen.cs;\nprint(tscreen.cs)\n"},
    {"tscreen.xmax", "tscreen.xmax = tscreen.xmax;\nprint(tscreen.xmax)\n"},
    {"tscreen.ymax", "tscreen.ymax = tscreen.ymax;\nprint(tscreen.ymax)\n"},
    {"tscreen.scroll_pos_x", "tscreen.scroll_pos_x = tscreen.scroll_pos_x;\nprint(tscreen.scroll_pos_x)\n"},
    {"tscreen.scroll_pos_y", "tscreen.scroll_pos_y = tscreen.scroll_pos_y;\nprint(tscreen.scroll_pos_y)\n"},
    {"tscreen.vis_width", "print(tscreen.vis_width)\n"},
    {"tscreen.vis_height", "print(tscreen.vis_height)\n"},
    {"tscreen.cell_width", "print(tscreen.cell_width)\n"},
    {"tscreen.cell_height", "print(tscreen.cell_height)\n"},
    {"tscreen.modified", "tscreen.modified = 1;\nprint(tscreen.modified)\n"},
    {"tscreen.auto_scroll", "tscreen.auto_scroll = tscreen.auto_scroll;\nprint(tscreen.auto_scroll)\n"},
    // Timers, waits and time.
    {"setTimer", "var\n tTimer t;\n int n;\nendvar\nfunc OnT(tTimer ptr p)\n n = n + 1;\n return 0;\nendfunc\ninit_done\nsetTimer(t, 10, OnT)\nwait_ms(100)\nprint(n)\n"},
    {"StartStopwatch", kStopwatch}, {"ReadStopwatch_ms", kStopwatch},
    {"wait_ms", "wait_ms(20)\nprint(\"w\")\n"},
    {"wait_resume", "var\n tTimer t;\nendvar\nfunc OnT(tTimer ptr p)\n wait_resume\n return 0;\nendfunc\ninit_done\nsetTimer(t, 10, OnT)\nwait_ms(5000)\nprint(\"resumed\")\n"},
    {"time", kTime}, {"time.date_to_mjd", kTime}, {"time.mjd_to_date", kTime}, {"time.unix_to_str", kTime},
    {"message", kMessages}, {"message.register", kMessages}, {"message.deregister", kMessages},
    {"message.peek", kMessages}, {"message.get", kMessages}, {"message.post", kMessages}, {"message.send", kMessages},
    // CAN.
    {"can_add_id", kCanReceive}, {"can_receive", kCanReceive}, {"can_rx_fifo_usage", kCanReceive},
    {"can_transmit", "var\n tCANmsg m;\nendvar\nm.id = 0x123;\nm.len = 2;\ncan_transmit(&m)\ncan_tx_msg.id = 0x124;\ncan_transmit\n"},
    {"can_rx_msg", kCanRxMsg}, {"can_tx_msg", kCanTxMsg},
    {"can_rx_msg.id", kCanRxMsg}, {"can_rx_msg.len", kCanRxMsg}, {"can_rx_msg.tim", kCanRxMsg},
    {"can_rx_msg.b", kCanRxMsg}, {"can_rx_msg.i16", kCanRxMsg}, {"can_rx_msg.u16", kCanRxMsg},
    {"can_rx_msg.i32", kCanRxMsg}, {"can_rx_msg.m16", kCanRxMsg}, {"can_rx_msg.m32", kCanRxMsg},
    {"can_rx_msg.bitfield", kCanRxMsg}, {"can_rx_msg.dw", kCanRxMsg}, {"can_rx_msg.f32", kCanRxMsg},
    {"can_rx_msg.f64", kCanRxMsg},
    {"CAN", "print(CAN.rx_counter(1))\n"},
    {"LIN", "print(LIN.err_counter(1))\n"},
    {"CAN.add_filter", "func OnRx(tCANmsg ptr m)\n return 1;\nendfunc\nCAN.add_filter(0x200, 0x7F0)\nCAN.add_filter(0x300, 0x7F0, OnRx)\n"},
    {"CAN.rx_counter", "print(CAN.rx_counter(1))\n"},
    {"CAN.tx_counter", "print(CAN.tx_counter(1))\n"},
    {"CAN.tx_enable", "CAN.tx_enable = CAN.tx_enable;\nprint(CAN.tx_enable)\n"},
    {"CAN.rx_timeout", "CAN.rx_timeout = CAN.rx_timeout;\nprint(CAN.rx_timeout)\n"},
    {"CAN.status", "print(CAN.status(1))\n"},
    {"CAN.err_counter", "print(CAN.err_counter(1))\n"},
    {"CAN.err_register", "print(CAN.err_register(1))\n"},
    {"CAN.err_frame_counter", "print(CAN.err_frame_counter(1))\n"},
    {"CAN.ParseString", "var\n tCANmsg m;\nendvar\nprint(CAN.ParseString(\"{ 00000123 2 0A 0B}\", m), m.id)\n"},
    {"CAN.PulseOut", "CAN.PulseOut(1, 10)\n"},
    {"CAN.DecodeMessage", "var\n tCANmsg m;\nendvar\nm.id = 0x123;\nprint(CAN.DecodeMessage(m))\n"},
    {"CAN.EncodeMessage", "var\n tCANmsg m;\nendvar\nprint(CAN.EncodeMessage(0x123, m))\n"},
    {"CAN.VarNameToMessageID", "print(CAN.VarNameToMessageID(\"Count\"))\n"},
    {"CAN.MessageIDToVarName", "print(CAN.MessageIDToVarName(0x123, 0))\n"},
    {"CAN.string_format", "CAN.string_format = CAN.string_format;\nprint(CAN.string_format)\n"},
    {"CAN.timestamp_offset", "CAN.timestamp_offset = CAN.timestamp_offset;\nprint(CAN.timestamp_offset)\n"},
    {"CAN.test_id", "CAN.test_id = CAN.test_id;\nprint(CAN.test_id)\n"},
    {"CAN.test_action", "CAN.test_action = CAN.test_action;\nprint(CAN.test_action)\n"},
    {"CAN.SetResponse", "var\n tCANmsg m;\nendvar\nm.id = 0x12;\nm.len = 2;\nprint(LIN.SetResponse(m))\n"},
    {"cop", "print(cop.nmt_state)\n"},
    {"cop.nmt_state", "print(cop.nmt_state == cNmtStateBootup)\n"},
    {"cop.node_id", "print(cop.node_id)\n"},
    {"cop.supported", "print(cop.supported)\n"},
    // The simulated terminal has no CANopen stack: these stop the script by design.
    {"cop.obd", "print(cop.obd(0x1000, 0))\n", 103},
    {"cop.sdo", "print(cop.sdo(0x1018, 1))\n", 103},
    {"cop.sdo2", "print(cop.sdo2(0, 0x1018, 1))\n", 103},
    {"cop.SendNMTCommand", "print(cop.SendNMTCommand(0, 1))\n", 103},
    {"cop.SetPDOEvent", "print(cop.SetPDOEvent(0x1800))\n", 103},
    {"cop.error_code", "print(cop.error_code)\n", 103},
    {"cop.error_index", "print(cop.error_index)\n", 103},
    {"cop.error_subindex", "print(cop.error_subindex)\n", 103},
    // Files.
    {"file", kFiles}, {"file.open", kFiles}, {"file.create", kFiles}, {"file.close", kFiles}, {"file.eof", kFiles},
    {"file.read", kFiles}, {"file.write", kFiles}, {"file.read_line", kFiles},
    {"file.seek_line", "var\n int n;\nendvar\nn = file.seek_line(1, 0);\n", 94},
    {"file.name", kFiles}, {"file.seek", kFiles}, {"file.size", kFiles}, {"file.delete", kFiles},
    {"directory", kDirectory}, {"directory.open", kDirectory}, {"directory.close", kDirectory},
    {"directory.read", kDirectory},
    {"logger", kLoggerFile}, {"logger.filename", kLoggerFile}, {"logger.file_index", kLoggerFile},
    {"logger.open", kLoggerFile}, {"logger.read", kLoggerFile}, {"logger.close", kLoggerFile},
    {"logger.eof", kLoggerFile},
    // Mathematics and data acquisition.
    {"Math", "print(Math.sqrt(16))\n"},
    {"Math.abs", "print(Math.abs(-3), Math.abs(3, 4))\n"},
    {"Math.atan2", "print(Math.atan2(1, 1))\n"},
    {"Math.cos", "print(Math.cos(0.5))\n"},
    {"Math.fmod", "print(Math.fmod(7.5, 2))\n"},
    {"Math.log10", "print(Math.log10(100))\n"},
    {"Math.log", "print(Math.log(3))\n"},
    {"Math.pow", "print(Math.pow(2, 0.5))\n"},
    {"Math.sin", "print(Math.sin(0.5))\n"},
    {"Math.sqrt", "print(Math.sqrt(10))\n"},
    {"Math.cfft", kFft}, {"Math.rfft", kFft}, {"Math.icfft", kFft}, {"Math.irfft", kFft},
    {"Math.ComplexToMagnitudes", kFft},
    {"daq", kDaq}, {"daq.read_channel", kDaq},
    // Display.
    {"display", "display.Count = 5;\nprint(display.Count)\n"},
    {"display.goto_page", "display.goto_page(1)\n"},
    {"display.exec", "print(display.exec(\"Count=3\"))\n"},
    {"display.page_scan", "display.page_scan = display.page_scan;\nprint(display.page_scan)\n"},
    {"display.page_name", "print(display.page_name)\n"},
    {"display.page_index", "print(display.page_index)\n"},
    {"display.num_pages", "print(display.num_pages)\n"},
    {"display.redraw", "display.redraw = 1;\nprint(display.redraw)\n"},
    {"display.pixels_x", "print(display.pixels_x)\n"},
    {"display.pixels_y", "print(display.pixels_y)\n"},
    {"display.dia", kDiagram}, {"display.dia.clear", kDiagram}, {"display.dia.run", kDiagram},
    {"display.dia.ready", kDiagram}, {"display.dia.ch", kDiagram}, {"display.dia.ch.min", kDiagram},
    {"display.dia.ch.max", kDiagram}, {"display.dia.ch.n_samples", kDiagram}, {"display.dia.scale", kDiagram},
    {"display.dia.poly", kDiagram},
    {"display.dia.poly.draw", kDiagram}, {"display.dia.poly.width", kDiagram},
    {"display.dia.poly.color", kDiagram}, {"display.dia.poly.text", kDiagram},
    {"display.dia.unix_time", kDiagram}, {"display.dia.timespan_sec", kDiagram},
    {"display.dia.width_pixels", kDiagram}, {"display.dia.height_pixels", kDiagram},
    {"display.dia.horz_zoom_factor", kDiagram}, {"display.dia.horz_zoom_offset", kDiagram},
    {"display.UpdateDiagram", "display.UpdateDiagram(3)\n"},
    {"display.night", "display.night = 1;\nprint(display.night)\ndisplay.night = 0;\n"},
    {"display.pause", "display.pause = 1;\nprint(display.pause)\ndisplay.pause = 0;\n"},
    {"display.num_lines", "print(display.num_lines)\n"},
    {"display.rotation", "display.rotation = 0;\nprint(display.rotation)\n"},
    {"display.fg_color", "print(display.fg_color)\n"},
    {"display.bg_color", "print(display.bg_color)\n"},
    {"display.menu_mode", "display.menu_mode = display.menu_mode;\nprint(display.menu_mode)\n"},
    {"display.menu_index", "display.menu_index = display.menu_index;\nprint(display.menu_index)\n"},
    {"display.page", "print(display.page[0].na)\n"},
    {"display.elem", "display.elem[0].xp = 20;\nprint(display.elem[0].xp)\n"},
    {"display.elem_by_id", "print(display.elem_by_id[0].xp)\n"},
    {"display.arr", kDisplayArray}, {"display.arr.dim", kDisplayArray}, {"display.arr.n_rows", kDisplayArray},
    {"display.arr.n_columns", kDisplayArray}, {"display.arr.n_comps", kDisplayArray},
    {"display.GetVarDefinition", "var\n tDisplayVarDef ptr p;\nendvar\np = display.GetVarDefinition(\"Count\");\nprint(p.Name)\n"},
    {"display.EditValueMin", "display.EditValueMin = display.EditValueMin;\nprint(display.EditValueMin)\n"},
    {"display.EditValueMax", "display.EditValueMax = display.EditValueMax;\nprint(display.EditValueMax)\n"},
    {"vkey", kVkey}, {"vkey.enable", kVkey}, {"vkey.disable", kVkey}, {"vkey.show", kVkey},
    {"vkey.move", kVkey}, {"vkey.connect", kVkey}, {"vkey.text", kVkey}, {"vkey.editing", kVkey},
    // The terminal itself.
    {"system", "print(system.ti_ms)\n"},
    {"system.timestamp", "print(system.timestamp)\n"},
    {"system.timestamp_sec", "print(system.timestamp_sec)\n"},
    {"system.ti_ms", "print(system.ti_ms)\n"},
    {"system.unix_time", "print(system.unix_time)\n"},
    {"system.unix_time_boot", "print(system.unix_time_boot)\n"},
    {"system.dwInputs", "print(system.dwInputs)\n"},
    {"system.dwOutputs", "system.dwOutputs = system.dwOutputs;\nprint(system.dwOutputs)\n"},
    {"system.dwFirmware", "print(system.dwFirmware)\n"},
    {"system.dwVersion", "print(system.dwVersion)\n"},
    {"system.beep", "system.beep(1000, 10)\n"},
    {"system.play_notes", "system.play_notes(\"C\")\n"},
    {"system.audio_vol", "system.audio_vol = 50;\nprint(system.audio_vol)\n"},
    {"system.click_vol", "system.click_vol = 50;\nprint(system.click_vol)\n"},
    {"system.b2s_vol", "system.b2s_vol = 50;\nprint(system.b2s_vol)\n"},
    {"system.backlight", "system.backlight = 200;\nprint(system.backlight)\n"},
    {"system.backlight_low", "system.backlight_low = 20;\nprint(system.backlight_low)\n"},
    {"system.bl_timeout", "system.bl_timeout = 60;\nprint(system.bl_timeout)\n"},
    {"system.led", "system.led(3, -1, -1, -1, -1)\nsystem.led(3)\n"},
    {"system.resources", "print(system.resources)\n"},
    {"system.nv", "system.nv[31] = system.nv[31];\nprint(system.nv[31])\n"},
    {"system.nv_save", "system.nv[0] = system.nv[0];\nsystem.nv_save\n"},
    {"system.serial_nr", "print(system.serial_nr)\n"},
    {"system.shutdown", "proc OnSystemShutdown(int reason)\n print(\"bye\", reason)\nendproc\nsystem.shutdown\nprint(\"not reached\")\n"},
    {"system.audio_ptt", "system.audio_ptt = 0;\nprint(system.audio_ptt)\n"},
    {"system.feed_watchdog", "system.feed_watchdog(100)\n"},
    {"system.dwKeyMatrix", "print(system.dwKeyMatrix)\n"},
    {"system.analog_in", "print(system.analog_in[0])\n"},
    {"system.vsup", "print(system.vsup)\n"},
    {"system.vcap", "print(system.vcap)\n"},
    {"system.temp", "print(system.temp)\n"},
    {"system.amb_light", "print(system.amb_light)\n"},
    {"system.keybd_light", "system.keybd_light = 1;\nprint(system.keybd_light)\n"},
    {"system.reboot", "system.reboot\n"},
    {"system.exec", "system.exec(\"base.rxb\")\nprint(\"not reached\")\n"},
    {"system.counter_mode", "system.counter_mode = 0;\nprint(system.counter_mode)\n"},
    {"system.counter_gate_time", "system.counter_gate_time = 0;\nprint(system.counter_gate_time)\n"},
    {"system.counter_frequency", "print(system.counter_frequency[0])\n"},
    {"system.counter_value", "print(system.counter_value[0])\n"},
    {"system.encoder_pos", "print(system.encoder_pos)\n"},
    {"system.encoder_freq", "print(system.encoder_freq)\n"},
    {"system.show_help", "print(system.show_help(\"#1\", 0))\n"},
    {"system.test", "system.test(0)\n"},
    {"gps", "print(gps.nsat)\n"},
    {"gps.baud", "gps.baud = gps.baud;\nprint(gps.baud)\n"},
    {"gps.cfg", "print(gps.cfg)\n"},
    {"gps.cfs", "print(gps.cfs)\n"},
    {"gps.da", "print(gps.da)\n"},
    {"gps.dstr", "print(gps.dstr)\n"},
    {"gps.hasl", "print(gps.hasl)\n"},
    {"gps.hdop", "print(gps.hdop)\n"},
    {"gps.hr", "print(gps.hr)\n"},
    {"gps.lat_d", "print(gps.lat_d)\n"},
    {"gps.lon_d", "print(gps.lon_d)\n"},
    {"gps.lat", "print(gps.lat)\n"},
    {"gps.lon", "print(gps.lon)\n"},
    {"gps.mi", "print(gps.mi)\n"},
    {"gps.mo", "print(gps.mo)\n"},
    {"gps.mjd", "print(gps.mjd)\n"},
    {"gps.nsat", "print(gps.nsat)\n"},
    {"gps.prot", "gps.prot = gps.prot;\nprint(gps.prot)\n"},
    {"gps.pos", "print(gps.pos(17322228, 4146000))\n"},
    {"gps.rstr", "print(gps.rstr)\n"},
    {"gps.rbuf", "print(gps.rbuf)\n"},
    {"gps.rbcnt", "print(gps.rbcnt)\n"},
    {"gps.se", "print(gps.se)\n"},
    {"gps.sec", "print(gps.sec)\n"},
    {"gps.speed", "print(gps.speed)\n"},
    {"gps.tx", "gps.tx = \"$PX\";\nprint(gps.tx)\n"},
    {"gps.time", "print(gps.time)\n"},
    {"gps.tstr", "print(gps.tstr)\n"},
    {"gps.ustr", "print(gps.ustr)\n"},
    {"gps.unix_time", "print(gps.unix_time)\n"},
    {"gps.yr", "print(gps.yr)\n"},
    // Trace history and internet.
    {"trace", kTrace}, {"trace.print", kTrace}, {"trace.enable", kTrace}, {"trace.stop_when_full", kTrace},
    {"trace.num_entries", kTrace}, {"trace.max_entries", kTrace}, {"trace.head_index", kTrace},
    {"trace.oldest_index", kTrace}, {"trace.entry", kTrace}, {"trace.can_blacklist", kTrace},
    {"trace.save_as_file", kTrace}, {"trace.file_index", kTrace}, {"trace.clear", kTrace},
    {"inet", kInet}, {"inet.my_addr", kInet}, {"inet.gethostname", kInet}, {"inet.getpeername", kInet},
    {"inet.getsockstate", kInet}, {"inet.getlasterror", kInet}, {"inet.socket", kInet}, {"inet.close", kInet},
    {"inet.bind", kInet}, {"inet.listen", kInet}, {"inet.accept", kInet}, {"inet.connect", kInet},
    {"inet.SetRemoteAddress", kInet}, {"inet.send", kInet}, {"inet.recv", kInet},
    // Declarations.
    {"const", kDeclarations}, {"endconst", kDeclarations}, {"typedef", kDeclarations},
    {"endtypedef", kDeclarations}, {"struct", kDeclarations}, {"endstruct", kDeclarations},
    {"var", kDeclarations}, {"endvar", kDeclarations}, {"private:", kDeclarations},
    {"public:", kDeclarations}, {"logged:", kDeclarations}, {"init_done", kDeclarations},
    {"proc", kDeclarations}, {"endproc", kDeclarations}, {"func", kDeclarations}, {"endfunc", kDeclarations},
    {"local", kDeclarations}, {"in", kDeclarations}, {"out", kDeclarations},
    // Operators.
    {"+", kOperators}, {"-", kOperators}, {"*", kOperators}, {"/", kOperators}, {"%", kOperators},
    {"**", kOperators}, {">=", kOperators}, {"<=", kOperators}, {"==", kOperators}, {"<>", kOperators},
    {">", kOperators}, {"<", kOperators}, {"&&", kOperators}, {"||", kOperators}, {"&", kOperators},
    {"|", kOperators}, {"SHL", kOperators}, {"SHR", kOperators}, {"!", kOperators}, {"BIT_NOT", kOperators},
    {"INC", kOperators}, {"DEC", kOperators},
    // Instructions without a keyword of their own, by opcode: the constructs that compile to them.
    {"#01", "goto Skip\nprint(\"no\")\nSkip:\nprint(\"yes\")\n"}, {"#02", kDeclarations},
    {"#04", kIfChain}, {"#06", kIfChain}, {"#8C", kSelect},
    {"#13", kManyGlobals}, {"#15", kManyGlobals}, {"#14", kPaths}, {"#16", kPaths},
    {"#17", kPaths}, {"#18", kPaths}, {"#1C", "var\n int a;\n int ptr p;\nendvar\np = addr(a);\n"},
    {"#1E", "var\n int i;\nendvar\ni = 3;\ni = 2 * -i;\nprint(i)\n"},
    {"#40", kLocals}, {"#44", kLocals}, {"#4B", kLocals}, {"#4D", kLocals},
    {"#73", kDeclarations}, {"#76", kDeclarations}, {"#77", kDeclarations}, {"#78", kDeclarations},
    {"#79", "random(5)\n"},
    {"#C0", kLiterals}, {"#C1", kLiterals}, {"#C2", kLiterals}, {"#C3", kLiterals}, {"#C4", kLiterals},
    {"#C5", kLiterals}, {"#60", kLiterals}, {"#64", kLiterals}, {"#65", kLiterals},
    {"#D9", "display.Count = 5;\nprint(display.Count)\n"},
    {"#19", "var\n int sw[2];\nendvar\nStartStopwatch(&sw[1])\nprint(ReadStopwatch_ms(&sw[1]))\n"},
    {"#1A", "var\n tCanvas cv;\nendvar\ncv.rect(0, 0, 4, 4, clRed)\n"},
    {"#1B", "const\n int C[3] = {1, 2, 3};\nendconst\nprint(C[1])\n"},
    {"#1D", "proc P\n local int sw;\n StartStopwatch(&sw)\nendproc\nP\n"},
    {"#34", "var\n int i;\nendvar\ni = 6 EXOR 3;\nprint(i)\n"},
    {"#41", kLocals}, {"#42", kLocals}, {"#43", kLocals}, {"#45", kLocals}, {"#46", kLocals}, {"#47", kLocals},
    {"#4A", kLocals}, {"#4C", kLocals},
    {"#50", "var\n int i;\nendvar\ni = (byte)300;\nprint(i)\n"},
    {"#51", kConversions}, {"#52", kConversions}, {"#53", kConversions}, {"#54", kConversions},
    {"#55", kConversions}, {"#56", kConversions}, {"#57", kConversions},
    {"#61", "print(d\"dos\")\n"}, {"#62", "print(a\"ansi\")\n"}, {"#63", "print(u\"utf\")\n"},
    {"#66", "var\n int ptr p;\nendvar\np = NULL;\n"},
    {"#72", "proc P\n print(\"p\")\n return\nendproc\nP\n"},
    {"#7A", "proc Tick\nendproc\nprint(addr(Tick))\n"},
    {"#7B", "print(CAN.DecodeMessage(can_rx_msg))\n"},
    {"#C6", "var\n double d;\nendvar\nd = 1.5;\nprint(d)\n"},
    // Kept without a meaning.
    {"clr", "clr\n"}, {"format", "format\n"}, {"input", "input\n"},
};

// Instructions the compiler never writes: the default row (its handler is that of every opcode without
// a row) and the no-op 0x12.
const uint32_t kNeverWritten[] = {0x00, 0x12};

// Rows whose statement compiles into the shared jumps, or into nothing: their own opcode never stands
// in the code (the run table still has their handler, which an opcode of theirs would reach).
const char* const kNoOwnInstruction[] = {
    "if", "then", "elif", "else", "break", "enter_next_case", "while", "do", "endwhile", "for", "step", "next",
    "rem", "endconst", "endtypedef", "struct", "endstruct", "endvar",
};

// Keywords the language keeps without a meaning: a script that uses one does not compile (94).
const char* const kStubs[] = {"clr", "format", "input"};
// A member the language keeps without a meaning at run time: it compiles and stops the script with 94.
const char* const kRunStubs[] = {"file.seek_line"};

}  // namespace

// Adds to the running-script fixture a look at the code the compiler wrote. The base class
// supplies Compile, Run and Log, and the test calls them in that order for each row.
class LanguageRows : public RunningScriptTest {
 protected:
  // The instructions the compiled code holds: each opcode, with its first operand byte (the sub-token
  // of a group, the function of 0xAD) as opcode * 256 + byte too.
  static std::set<uint32_t> Instructions() {
    // Opcodes and pairs share one set without clashing: a bare opcode is below 256, and a pair of
    // a nonzero opcode is 256 or more.
    std::set<uint32_t> seen;
    // Goes from instruction to instruction, not byte by byte, so that operands and the bytes of
    // constants are not taken for opcodes. It stops at the end of the code or when the next
    // address comes back as 0.
    for (uint32_t at = ScriptCodeStart; at && at < ScriptCodeEnd; at = ScriptNextInstruction(at)) {
      // Asks for two bytes at once because the line that stores the pair reads p[1]; the display
      // form below needs a third byte and asks for it separately.
      const uint8_t* p = static_cast<const uint8_t*>(ScriptSpace_Span(at, 2));
      // Without a readable span the walk ends, and what was seen so far is returned; an
      // instruction beyond that point then counts as not found.
      if (!p) break;
      seen.insert(p[0]);
      // Bit 7 of the operand is masked off, as it is for the member tokens in the test, so both
      // sides compare equal with or without it. For example, opcode 0xAD followed by 0x83 or by
      // 0x03 is stored as 0xAD03.
      seen.insert(uint32_t(p[0]) * 256 + (p[1] & 0x7F));
      // The display's path form: its length byte, then the member's token.
      if (p[0] == 0xD9 && ScriptSpace_Span(at, 3)) seen.insert(0xD800u + (p[2] & 0x7F));
    }
    return seen;
  }
};

// First gathers all rows from the keyword table, the group tables and the trace members, then
// compiles, inspects and runs the use of each, and last compares the two sets of keys. The printed
// results of the scripts are not compared; they are added to the failure text through Log.
TEST_F(LanguageRows, EveryRowAndMemberRunsFromACompiledScript) {
  // Holds pointers into kUses, which outlives the test, so no script text is copied.
  std::map<std::string, const Use*> uses;
  for (const Use& u : kUses)
    if (*u.key) uses[u.key] = &u;
  // The keys met in the tables, kept for the check in the other direction at the end.
  std::set<std::string> walked;
  // Collected instead of failing at once, so that a single run names all the rows that still need
  // a use.
  std::vector<std::string> missing;

  // One thing to test, whichever of the three sources it came from. Rows are stored first and run
  // later, so the walk through the tables is finished before any script is compiled.
  struct Row {
    std::string key;
    const ScriptKeywordRow* row;
    uint32_t opcode;      // the instruction the use must hold, 0 none
    int subToken;         // its first operand byte (bit 7 ignored), -1 none
  };
  std::vector<Row> rows;
  // Keyed by the table's address, so a table that several keywords point to is walked once, under
  // the first of them. That is why the response call is listed as CAN.SetResponse although its
  // script writes LIN.SetResponse: moving such keywords around in the table changes which keys
  // kUses must have. It also ends the recursion if a table leads back to itself.
  std::set<const ScriptKeywordRow*> tablesDone;
  // A group's table, and the tables under its members.
  std::function<void(const std::string&, const ScriptKeywordRow*, uint32_t, bool)> walk =
      [&](const std::string& prefix, const ScriptKeywordRow* table, uint32_t opcode, bool top) {
        // A null name ends a table; an empty name, skipped on the next line, is a row without a
        // keyword and does not end it.
        for (const ScriptKeywordRow* r = table; r->name; ++r) {
          if (!*r->name) continue;
          // The prefix already holds the names above, so a second level gives a key such as
          // display.dia.ch.min.
          std::string key = prefix + "." + r->name;
          // Directly under a group the member's token is the operand byte that follows the group's
          // opcode, so the pair can be looked for in the code. Deeper down the row gets opcode 0
          // and -1, which turns that check off: such a member must still compile and run, but its
          // instruction is not searched for.
          rows.push_back({key, r, top ? opcode : 0, top ? int(r->token & 0x7F) : -1});
          // insert(...).second is true the first time a table is seen, so the same expression both
          // tests and marks it. The opcode is passed as 0 because the levels below are not checked
          // for an instruction.
          if (r->subTable && tablesDone.insert(r->subTable).second) walk(key, r->subTable, 0, false);
        }
      };
  // The main table follows the same rule as the group tables: null ends it, an empty name marks an
  // instruction without a keyword.
  for (const ScriptKeywordRow* r = ScriptKeywordTable; r->name; ++r) {
    if (!*r->name) {
      // An instruction without a keyword: reached through the constructs that compile to it.
      bool never = false;
      // Rows in kNeverWritten are left out altogether, since no script could hold their
      // instruction and they would be reported as rows without a use.
      for (uint32_t op : kNeverWritten) never |= r->token == op;
      char key[8];
      // Two digits with a leading zero, so token 1 becomes #01 and token 0x1C becomes #1C, the
      // spelling kUses has.
      std::snprintf(key, sizeof key, "#%02X", unsigned(r->token));
      // Limited to tokens below 256 because an opcode is one byte; a larger token without a name
      // has no single instruction to look for.
      if (!never && r->token < 256) rows.push_back({key, r, r->token, -1});
      continue;
    }
    // Stays 0 for a token that is not an instruction by itself. The row is then compiled and run
    // without a search in the code.
    uint32_t opcode = 0;
    int sub = -1;
    // A token from 1 to 255 is the opcode itself.
    if (r->token > 0 && r->token < 256) opcode = r->token;
    // Many functions share this one opcode, and their tokens carry the opcode in the low byte and
    // the function number above it. The end marker is ruled out first so that its bits are not
    // read in this way.
    if (r->token != SCRIPT_KW_END && r->token > 255 && (r->token & 0xFF) == SCRIPT_STRFUNC_OPCODE) {
      opcode = SCRIPT_STRFUNC_OPCODE;
      // A token of 0x0500 plus the opcode gives function 5. The number must stay below 128, since
      // Instructions keeps only seven bits of the operand byte.
      sub = int(r->token >> 8);
    } else if (r->token == SCRIPT_STRFUNC_OPCODE) {
      // Function 0 adds nothing above the low byte, so its token equals the bare opcode. Without
      // this case the row would pass on any function of the group instead of its own.
      sub = 0;
    }
    // The group's keyword is a row too, beside its members, so kUses needs an entry such as "file"
    // as well as "file.open".
    rows.push_back({r->name, r, opcode, sub});
    // The group's token goes along as the opcode for its members, and true marks them as the first
    // level, where the operand byte is checked.
    if (r->subTable && tablesDone.insert(r->subTable).second) walk(r->name, r->subTable, r->token, true);
  }
  // The trace members are not in a keyword table; they are asked for by index until a null name
  // comes back. With -1 as sub-token the check accepts any trace instruction, so it shows that the
  // group's opcode was written but not which member it is for.
  for (int i = 0; const char* name = TraceHist_MemberName(i); ++i)
    rows.push_back({std::string("trace.") + name, nullptr, SCRIPT_TRACE_TOKEN, -1});

  for (const Row& row : rows) {
    // Noted before the row can be skipped, so that a row without a use or a stub still counts as
    // present in the tables.
    walked.insert(row.key);
    bool stub = false;
    for (const char* s : kStubs) stub |= row.key == s;
    auto found = uses.find(row.key);
    if (found == uses.end()) {
      // A stub may go without an entry in kUses; for any other row a missing entry makes the test
      // fail at the end.
      if (!stub) missing.push_back(row.key);
      continue;
    }
    const Use& use = *found->second;
    // Gives 0 for success or the error number. Each row compiles anew, even when the row before it
    // had the same script, so no row starts from variables that another one has left.
    int compiled = Compile(use.source);
    if (stub) {
      // A stub is refused by the compiler and so is not run. If one is given a meaning later, this
      // fails until the keyword is taken out of kStubs and its entry becomes a real use.
      EXPECT_EQ(compiled, 94) << row.key << " is kept without a meaning\n" << use.source;
      continue;
    }
    // Unlike the checks below, this one ends the whole test: there is no compiled script to
    // inspect or run, and the rows after it and the two closing comparisons are not reached.
    ASSERT_EQ(compiled, 0) << row.key << "\n" << use.source;
    bool ownInstruction = true;
    // One match is enough to turn the search in the code off; these rows must still compile and
    // run.
    for (const char* k : kNoOwnInstruction) ownInstruction &= row.key != k;
    if (row.opcode && ownInstruction) {
      // Read after Compile and before Run, so that it shows the code of this script as the
      // compiler left it.
      std::set<uint32_t> code = Instructions();
      // A row with a sub-token needs the exact pair: opcode 0x90 with sub-token 3 looks for
      // 0x9003, and another member of the same group does not satisfy it. A row without one looks
      // for the opcode alone.
      uint32_t want = row.subToken >= 0 ? row.opcode * 256 + uint32_t(row.subToken) : row.opcode;
      // Applies to the bare group row. Members of the group have a sub-token and keep looking for
      // 0xD8 pairs, which Instructions also adds when it meets the path form.
      if (row.opcode == 0xD8 && row.subToken < 0) want = 0xD9;   // display.Name: the path form
      EXPECT_TRUE(code.count(want)) << row.key << ": no instruction of its own\n" << use.source;
    }
    // Gives 0 when the script runs to its end or its stop by design, otherwise the error that
    // stopped it.
    int error = Run();
    // Fetched after the run and used in the failure texts below, where it shows how far the script
    // came.
    std::string log = Log();
    bool runStub = false;
    for (const char* k : kRunStubs) runStub |= row.key == k;
    // Separate from the comparison below so that a row without a run handler is refused even if
    // its entry in kUses lists 94 by mistake. Members in kRunStubs are let through here and are
    // then held to 94 by their entry.
    if (!runStub) EXPECT_NE(error, 94) << row.key << "\n" << use.source << log;
    // Works both ways: a script expected to run through must give 0, and one with a number, such
    // as the CANopen calls with 103, must stop with just that number.
    EXPECT_EQ(error, use.error) << row.key << "\n" << use.source << log;
  }
  std::string list;
  for (const std::string& k : missing) list += "  " + k + "\n";
  // Fails once for all the rows gathered, with their number and one key on each line.
  EXPECT_TRUE(missing.empty()) << missing.size() << " rows without a use:\n" << list;
  // The reverse direction: an entry whose key matches no row was not run at all. This catches a
  // misspelled key and an entry left behind after its keyword was renamed or removed.
  for (const auto& [key, use] : uses) EXPECT_TRUE(walked.count(key)) << key << ": no such row in the tables";
}
