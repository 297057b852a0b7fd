/*
 * Runs the writers of terminal records into strings and the readers on texts, and compares the
 * texts, the fields and the return codes. WriteRecord points the shared output at a buffer and
 * ReadRecord points the shared cursor at a text, so what a writer produced can be fed straight
 * back to its reader. Single values come first, then whole records, icon rows, colours,
 * coordinates and page switch requests. Much of the state is global (terminal constants, import
 * history, icon memory, page scaling, run mode), so the fixtures set it up before a test and some
 * tests put it back at their end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "terminal/can/candb_signal_def.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tests/record_test_support.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

namespace {
struct RecordCodec : ::testing::Test {
  void SetUp() override {
    KLV_Init(1);
    STOR_CheckGeneralSettings();   // the icon memory, as after the terminal-setting lines of a file
    // The type is global and the monochrome test sets it to 1, so it has to be set again before
    // each test.
    TerminalConstants.display_type = 16;
    // Only loading a file empties the import history; records read by earlier tests fill it.
    for (int i = 0; i < MAX_IMPORT_HISTORY; ++i) *APPL_GetImportHistory(i) = ImportHistoryEntry{};
  }
};

// Writes a record, reads it back with the reader and writes it again: both texts must match.
template <typename T, typename Write, typename Read>
void ExpectRoundTrip(const T& original, Write write, Read read) {
  // Texts are compared rather than structures, so padding and the bytes behind a string's
  // terminating zero play no part.
  std::string first = WriteRecord([&] { write(&original); });
  T copy{};
  // A field that the reader leaves untouched keeps 0x5A bytes, and where the writer puts that
  // field out the second text then differs from the first. Readers that build on preset values get
  // them from the lambda passed as read, which initialises or clears the structure first. The byte
  // fill requires T to be a plain structure without owning members.
  std::memset(&copy, 0x5A, sizeof copy);
  // The reader sees the record behind its prefix, as the file reader hands it over.
  std::string body = first;
  // A record without one of these prefixes, such as a page header starting with "pn=", passes
  // through unchanged. "d wp=40" becomes "wp=40".
  for (const char* prefix : {"ms ", "mh ", "d ", "g ", "e "})
    if (body.rfind(prefix, 0) == 0) body = body.substr(std::strlen(prefix));
  // The reader must report success as well, since matching texts alone would not show a wrong
  // return code.
  EXPECT_EQ(read(body, &copy), 1) << first;
  std::string second = WriteRecord([&] { write(&copy); });
  EXPECT_EQ(first, second);
}
}  // namespace

// Checks the written form and the way back for the same texts. The length limit is applied before
// escaping: "ab\c" cut to 3 characters ends in its backslash, which is then doubled like a
// trailing one, although a letter followed it in the source text.
TEST_F(RecordCodec, PutStringEscapesQuotesAndBackslashesNotBeforeLetters) {
  struct Case {
    const char* text;
    int len;
    const char* written;
  } cases[] = {
      {"\\bar(1)", 20, "fs=\"\\bar(1)\""},          // a display command keeps its one backslash
      {"a\\1", 20, "fs=\"a\\\\1\""},                // before a digit it is doubled
      {"say \"hi\"", 20, "fs=\"say \\\"hi\\\"\""},  // quotes get a backslash
      {"end\\", 20, "fs=\"end\\\\\""},              // a trailing backslash is doubled
      {"ab\\c", 3, "fs=\"ab\\\\\""},                // the cut decides what follows
      {"line\r\nnext", 20, "fs=\"line\""},          // stops at the first control character
      {nullptr, 20, "fs=\"\""},
      {"", 20, "fs=\"\""},
  };
  for (const Case& c : cases) {
    std::string out = WriteRecord([&] {
      REC_PutString('f', 's', c.text, c.len);
      // Field writers leave a comma behind each field; this call takes the last one away, so the
      // text ends with the closing quote.
      REC_EndFields();
    });
    EXPECT_EQ(out, c.written) << (c.text ? c.text : "(null)");
    char back[64];
    // Dropping the three characters "fs=" puts the cursor on the opening quote, where the string
    // reader starts.
    ReadRecord(out.substr(3), [&] {
      REC_ReadStringValue(back, 63);
      return 1;
    });
    // The expected value repeats the writer's two cuts: first at the length limit, then at the
    // first line break. Without a line break find_first_of returns npos and substr keeps the whole
    // text. A null pointer is written as an empty string and so reads back as one.
    std::string expected = c.text ? std::string(c.text, strnlen(c.text, static_cast<size_t>(c.len))) : "";
    expected = expected.substr(0, expected.find_first_of("\r\n"));
    EXPECT_EQ(back, expected);
  }
}

// Shows the format of each writer in one record: hexadecimal values are padded to eight digits, a
// control character such as the tab becomes '?', and the default colour is written as -1.
TEST_F(RecordCodec, ValueWritersFormatAndEndWithoutComma) {
  std::string out = WriteRecord([] {
    REC_PutInt('a', 'b', -5);
    REC_PutLong('c', 'd', 70000);
    REC_PutHex('e', 'f', 0xAB);
    REC_PutFloat('g', 'h', 1.5f);
    REC_PutChar('i', 'j', '\t');
    REC_PutChar('k', 'l', 'M');
    REC_PutColour('m', 'n', COLOR_DEFAULT);
    // A null text adds nothing, not even a comma, so the comma that REC_EndFields removes is the
    // one behind the colour.
    REC_PutText(nullptr);
    REC_EndFields();
  });
  EXPECT_EQ(out, "ab=-5,cd=70000,ef=0x000000AB,gh=1.5,ij=?,kl=M,mn=-1");
}

// Numbers read back as the value they were written from: "%g" where its 6 digits do, else the
// fewest digits more that do; a float as the float it is.
TEST_F(RecordCodec, NumbersAreWrittenWithTheDigitsTheyNeed) {
  // Six digits turn 16383.75 into 16383.8, so seven are needed. 4294967295 is exact as a double,
  // but the nearest float is 4294967296, for which the eight digits of 4.2949673e+09 are enough.
  // -146.14999999999998 needs 17 digits as a double, while its nearest float is already identified
  // by -146.15.
  const struct {
    double value;
    const char* asDouble;
    const char* asFloat;
  } cases[] = {
      {100, "100", "100"},
      {0.1, "0.1", "0.1"},
      {1.5, "1.5", "1.5"},
      {1e-05, "1e-05", "1e-05"},
      {1e6, "1e+06", "1e+06"},
      {-273.15, "-273.15", "-273.15"},
      {16383.75, "16383.75", "16383.75"},
      {4294967295.0, "4294967295", "4.2949673e+09"},
      {0.000123456789, "0.000123456789", "0.00012345679"},
      {-146.14999999999998, "-146.14999999999998", "-146.15"},
      {3.4028234663852886e38, "3.4028234663852886e+38", "3.4028235e+38"},
      {0, "0", "0"},
  };
  for (const auto& c : cases) {
    char text[40];
    REC_FormatNumber(c.value, text, sizeof text);
    EXPECT_STREQ(text, c.asDouble);
    // Exact comparison is intended: the digits have to lead back to the same bits, not to a close
    // value.
    EXPECT_EQ(std::stod(text), c.value);
    REC_FormatFloat(static_cast<float>(c.value), text, sizeof text);
    EXPECT_STREQ(text, c.asFloat);
    EXPECT_EQ(std::stof(text), static_cast<float>(c.value));
  }
  // The comma stays because REC_EndFields is not called here.
  EXPECT_EQ(WriteRecord([] { REC_PutFloat('m', 'a', 16383.75f); }), "ma=16383.75,");
}

TEST_F(RecordCodec, WritersStopAtTheEndOfTheOutput) {
  // The room of 12 includes the terminating zero, which leaves 11 characters: four for fs=" and
  // seven for "a long ". The string is cut without its closing quote, and the integer that follows
  // adds nothing to the full buffer.
  std::string out = WriteRecord(
      [] {
        REC_PutString('f', 's', "a long text that does not fit", 100);
        REC_PutInt('x', 'p', 12345);
      },
      12);
  EXPECT_EQ(out.size(), 11u);
  EXPECT_EQ(out, "fs=\"a long ");
}

// A key is returned as its two characters packed into one number, the first in the high byte: "xp"
// gives 0x7870. The second character may be a digit, the first may not. On success the cursor
// stands behind the equals sign and any blanks, on the value. On failure the result is 0 and the
// cursor stays on the first character that is not blank, so the caller can still look at it.
TEST_F(RecordCodec, ReadKeyNeedsTwoLowerCaseCharactersAndAnEqualsSign) {
  struct Case {
    const char* text;
    int key;
    char next;
  } cases[] = {{"  xp = 5", ('x' << 8) | 'p', '5'}, {"b2=#777", ('b' << 8) | '2', '#'}, {"Xp=1", 0, 'X'},
               {"x=1", 0, 'x'},                   {"xp 1", 0, 'x'},                    {"  ;", 0, ';'},
               {"2b=1", 0, '2'}};
  for (const Case& c : cases) {
    const char* end = nullptr;
    // The string needs a name because end points into it. A temporary made for the ReadRecord call
    // would be gone before *end is read in the next statement.
    const std::string text = c.text;
    EXPECT_EQ(ReadRecord(text, REC_ReadKey, &end), c.key) << c.text;
    EXPECT_EQ(*end, c.next) << c.text;
  }
}

// Bytes are written as a '$' followed by two digits each, and an empty array is refused with 0.
// Reading accepts leading blanks, a missing '$' and both letter cases, and returns the number of
// bytes stored.
TEST_F(RecordCodec, HexBytesWriteAndRead) {
  const uint8_t data[] = {0x00, 0xAB, 0x7F};
  char out[16];
  EXPECT_EQ(REC_PutHexBytes(data, 3, out, sizeof out), 1);
  EXPECT_STREQ(out, "$00AB7F");
  EXPECT_EQ(REC_PutHexBytes(data, 3, out, 6), 1);   // room for two bytes and the terminating zero
  EXPECT_STREQ(out, "$00AB");
  // Five characters would fit the '$', one byte, half of the next and the zero. Bytes are written
  // whole or not at all, so the text ends after the first.
  EXPECT_EQ(REC_PutHexBytes(data, 3, out, 5), 1);
  EXPECT_STREQ(out, "$00");
  EXPECT_EQ(REC_PutHexBytes(data, 0, out, sizeof out), 0);
  uint8_t back[4] = {};
  // Reading stops at the first character that is not a hexadecimal digit, here after three bytes.
  EXPECT_EQ(ReadRecord(" $00ab7Fzz", [&] { return REC_ReadHexBytes(back, 4); }), 3);
  EXPECT_EQ(back[1], 0xAB);
  // The limit of 2 bytes ends the read although the text holds five.
  EXPECT_EQ(ReadRecord("0102030405", [&] { return REC_ReadHexBytes(back, 2); }), 2);
}

// Integer fields accept whole expressions with the usual precedence. '$' and 0x mark hexadecimal,
// '%' binary, and '#' before digits leaves them decimal. Overflow wraps, so 0x7FFFFFFF+1 gives
// INT32_MIN. Division by zero and a variable name both give 0, and 0.5 loses its fraction.
TEST_F(RecordCodec, IntegerValuesAreConstantExpressions) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"42", 42},      {"-7", -7},           {"$1F", 31},     {"0x10", 16},   {"#12", 12},
               {"%101", 5},     {"'A'", 65},          {"2+3*4", 14},   {"(2+3)*4", 20}, {"10/3", 3},
               {"-(1+2)", -3},  {"0x7FFFFFFF+1", INT32_MIN}, {"1/0", 0}, {"0.5", 0},  {"speed", 0}};
  for (const Case& c : cases) EXPECT_EQ(ReadRecord(c.text, REC_ReadIntValue), c.value) << c.text;
  // The flag has to be back at zero after all reads, including the division by zero and the
  // variable name.
  EXPECT_EQ(IntpNoSideEffects, 0);
}

// Skipping an unknown key must not end at the first comma. The value of zz has a comma and an
// escaped quote inside its string, and qq has a comma between parentheses. If either were taken as
// the end of the field, the reader would lose its place before xp=5.
TEST_F(RecordCodec, UnknownKeysAreSkippedWithoutEvaluation) {
  EEP_Command cmd;
  APPL_InitDisplayLine(&cmd);
  const char* end = nullptr;
  const std::string text = "zz=\"x,\\\"y\",qq=f(1,2),xp=5";
  int r = ReadRecord(text, [&] { return APPL_ReadDisplayLine(&cmd); }, &end);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(cmd.u.displ.x, 5);
  // The cursor stands on the terminating zero, so the whole record was consumed.
  EXPECT_EQ(*end, 0);
}

TEST_F(RecordCodec, DisplayLineReadFromOneKeyKeepsItsDefaults) {
  EEP_Command cmd;
  // The reader sets fields for the keys it finds and leaves the others as they are, so the
  // defaults have to be in place before it runs.
  APPL_InitDisplayLine(&cmd);
  ASSERT_EQ(ReadRecord("xp=5", [&] { return APPL_ReadDisplayLine(&cmd); }), 1);
  const EEP_DisplDef& d = cmd.u.displ;
  EXPECT_EQ(d.x, 5);
  EXPECT_EQ(d.base, 10);
  EXPECT_EQ(d.zoomX, 16);
  EXPECT_EQ(d.zoomY, 16);
  EXPECT_EQ(d.fgColor, COLOR_DEFAULT);
  EXPECT_EQ(d.bgColor, COLOR_DEFAULT);
  EXPECT_EQ(d.bgColor2, COLOR_DEFAULT);
  EXPECT_EQ(cmd.type, LINE_DISPLAY);
}

// Zoom is held in sixteenths, 16 being the plain size. Whole factors share one number, the
// horizontal one in the low four bits and the vertical one in the next four: 32 and 48 are factors
// 2 and 3, which gives 0x32, written as 50. A horizontal zoom of 24 is one and a half and does not
// fit this form, so both values are written separately as zx and zy.
TEST_F(RecordCodec, DisplayLineZoom) {
  EEP_Command cmd;
  APPL_InitDisplayLine(&cmd);
  cmd.u.displ.zoomX = 32;
  cmd.u.displ.zoomY = 48;
  EXPECT_NE(WriteRecord([&] { APPL_WriteDisplayLine(&cmd); }).find("zo=50,"), std::string::npos);
  cmd.u.displ.zoomX = 24;
  std::string fractional = WriteRecord([&] { APPL_WriteDisplayLine(&cmd); });
  EXPECT_NE(fractional.find("zx=24,zy=48,"), std::string::npos);
  EXPECT_EQ(fractional.find("zo="), std::string::npos);

  // A factor of zero means the plain size. zo=2 has no vertical part and gives 32 and 16; zo=$20
  // has no horizontal part and gives 16 and 32.
  struct Case {
    const char* text;
    int zx, zy;
  } cases[] = {{"zo=0", 16, 16}, {"zo=2", 32, 16}, {"zo=50", 32, 48}, {"zo=$20", 16, 32}, {"zx=0,zy=0", 16, 16}};
  for (const Case& c : cases) {
    APPL_InitDisplayLine(&cmd);
    ReadRecord(c.text, [&] { return APPL_ReadDisplayLine(&cmd); });
    EXPECT_EQ(cmd.u.displ.zoomX, c.zx) << c.text;
    EXPECT_EQ(cmd.u.displ.zoomY, c.zy) << c.text;
  }
}

// The old key co holds both colours in one byte: $34 gives foreground 4 from the low four bits and
// background 3 from the high ones. Setting the background also sets the second background.
TEST_F(RecordCodec, DisplayLineOldCombinedColoursAndBackgroundPair) {
  EEP_Command cmd;
  APPL_InitDisplayLine(&cmd);
  ReadRecord("co=$34", [&] { return APPL_ReadDisplayLine(&cmd); });
  EXPECT_EQ(cmd.u.displ.fgColor, 4u);
  EXPECT_EQ(cmd.u.displ.bgColor, 3u);
  EXPECT_EQ(cmd.u.displ.bgColor2, 3u);
  // The line is not initialised again, so the change of the second background from 3 to 4 comes
  // from the key bc.
  ReadRecord("bc=red", [&] { return APPL_ReadDisplayLine(&cmd); });
  EXPECT_EQ(cmd.u.displ.bgColor2, 4u);
}

// An old monochrome target has no colours, but its lines and pages keep their sizes: the
// simulation draws with them, and a line read back without them has no size at all.
TEST_F(RecordCodec, MonochromeTerminalWritesNoColoursButKeepsSizes) {
  TerminalConstants.display_type = 1;
  TerminalConstants.firmware_comp_date = 20030317;
  EEP_Command cmd;
  APPL_InitDisplayLine(&cmd);
  cmd.u.displ.fgColor = 3;
  cmd.u.displ.width = 40;
  cmd.u.displ.height = 30;
  cmd.u.displ.zoomX = cmd.u.displ.zoomY = 16;
  // zo=17 is 0x11, factor one in both directions. The foreground set above is missing from the
  // text, while the empty strings are still written.
  EXPECT_EQ(WriteRecord([&] { APPL_WriteDisplayLine(&cmd); }), "d wp=40,hp=30,zo=17,vn=\"\",fs=\"\"");
  Page_Header h{};
  std::snprintf(h.name, sizeof h.name, "%s", "p");
  h.designWidth = 320;
  h.designHeight = 240;
  h.textColorDay = 4;
  EXPECT_EQ(WriteRecord([&] { APPL_WritePageHeader(&h); }), "pn=\"p\",fl=0,dw=320,dh=240");
}

// Passes one record of each kind through its writer and reader, with values at the edges of their
// fields: negative numbers, set high bits, full-length texts, and quotes or backslashes that need
// care.
TEST_F(RecordCodec, EveryRecordKindRoundTrips) {
  EEP_SdoChnl sdo{};
  sdo.sc = 0x581;
  sdo.cs = 0x601;
  sdo.sn = 7;
  ExpectRoundTrip(sdo, APPL_WriteSdoChannel, [](const std::string& t, EEP_SdoChnl* c) {
    return ReadRecord(t, [&] { return APPL_ReadSdoChannel(c); });
  });

  EEP_PdoChnl pdo{};
  // The highest bit is set, so the value must survive as an unsigned number.
  pdo.pr = 0x80000181;
  pdo.fl = 3;
  pdo.tt = 255;
  pdo.td = 1;
  pdo.cy = 65535;
  pdo.it = 10;
  ExpectRoundTrip(pdo, APPL_WritePdoChannel, [](const std::string& t, EEP_PdoChnl* c) {
    return ReadRecord(t, [&] { return APPL_ReadPdoChannel(c); });
  });

  TextLine line{};
  line.ur = -1;
  // One backslash stands before a blank and one before a letter, together with a quote, so both
  // escaping rules for backslashes apply in one text.
  std::snprintf(line.text, sizeof line.text, "%s", "quote \" and \\ backslash \\n");
  ExpectRoundTrip(line, APPL_WriteTextLine, [](const std::string& t, TextLine* l) {
    return ReadRecord(t, [&] { return APPL_ReadTextLine(l); });
  });
  // A text of the full length, with the terminating zero in the element behind it. A reader that
  // stops one character early would shorten the second text.
  std::memset(line.text, 'x', MAX_TEXT_ARRAY_LINE_L);
  line.text[MAX_TEXT_ARRAY_LINE_L] = 0;
  line.ur = 123456;
  ExpectRoundTrip(line, APPL_WriteTextLine, [](const std::string& t, TextLine* l) {
    return ReadRecord(t, [&] { return APPL_ReadTextLine(l); });
  });

  Page_Header h{};
  std::snprintf(h.name, sizeof h.name, "%s", "Sixteen_chars_12");
  h.group = 3;
  h.subGroup = 200;
  h.flags = -3;
  h.updateTime = 500;
  h.designWidth = 480;
  h.designHeight = 272;
  // The four colours take different written forms: rgb(1,2,3), #007, the plain number 7 and -1 for
  // the default.
  h.textColorDay = 0x02030201;
  h.bgColorDay = 0x010000C0;
  h.textColorNight = 7;
  h.bgColorNight = COLOR_DEFAULT;
  std::snprintf(h.bgFile, sizeof h.bgFile, "%s", "back\\ground.bmp");
  ExpectRoundTrip(h, APPL_WritePageHeader, [](const std::string& t, Page_Header* p) {
    // The page number is handed over by the caller, as the record text does not contain it.
    return ReadRecord(t, [&] { return APPL_ReadPageHeader(p, 4); });
  });

  EEP_Command d;
  APPL_InitDisplayLine(&d);
  d.u.displ.zoomX = d.u.displ.zoomY = 16;
  std::snprintf(d.name, sizeof d.name, "%s", "line1");
  d.u.displ.x = -20;
  d.u.displ.y = 300;
  d.u.displ.width = 100;
  d.u.displ.height = 20;
  d.u.displ.font = 5;
  d.u.displ.drawMode = 2;
  d.u.displ.bgColor = 4;
  d.u.displ.bgColor2 = 0x02112233;
  d.u.displ.fgColor = 0x400000FE;
  d.u.displ.base = 16;
  d.u.displ.access = 1;
  d.u.displ.flags = 0x81;
  std::snprintf(d.u.displ.varName, sizeof d.u.displ.varName, "%s", "speed*2");
  // Builds a format of the greatest length that begins with a display command, quotes and two
  // backslashes. Exactly 11 characters are copied, without a terminating zero, so the filling
  // behind them stays part of the string. The escapes make the written text longer than the format
  // itself.
  std::memset(d.u.displ.format, 'f', MAX_FORMAT_STRING_LEN);
  std::memcpy(d.u.displ.format, "\\bar(\"x\")\\\\", 11);
  d.u.displ.format[MAX_FORMAT_STRING_LEN] = 0;
  std::snprintf(d.u.displ.id, sizeof d.u.displ.id, "%s", "ident");
  auto readLine = [](const std::string& t, EEP_Command* c) {
    // Overwrites the 0x5A filling, because the line reader leaves a field without a key at its
    // previous value.
    APPL_InitDisplayLine(c);
    return ReadRecord(t, [&] { return APPL_ReadDisplayLine(c); });
  };
  ExpectRoundTrip(d, APPL_WriteDisplayLine, readLine);

  EEP_Command g{};
  g.type = LINE_COMMAND;
  // The command contains quotes, a comma and a semicolon, characters that delimit strings, fields
  // and records elsewhere.
  std::snprintf(g.u.cmd.text, sizeof g.u.cmd.text, "%s", "x:=\"a,b\";y:=2");
  ExpectRoundTrip(g, APPL_WriteCommandLine, [](const std::string& t, EEP_Command* c) {
    std::memset(c, 0, sizeof *c);
    return ReadRecord(t, [&] { return APPL_ReadCommandLine(c); });
  });

  EEP_Command e;
  APPL_InitEventDef(&e);
  std::snprintf(e.u.evt.event, sizeof e.u.evt.event, "%s", "kd0");
  std::snprintf(e.u.evt.reaction, sizeof e.u.evt.reaction, "%s", "");
  ExpectRoundTrip(e, APPL_WriteEventDef, [](const std::string& t, EEP_Command* c) {
    APPL_InitEventDef(c);
    return ReadRecord(t, [&] { return APPL_ReadEventDef(c); });
  });

  IconHeader icon{};
  std::snprintf(icon.name, sizeof icon.name, "%s", "arrow \"up\"");
  icon.type = 4;
  icon.width = 16;
  icon.height = 8;
  ExpectRoundTrip(icon, APPL_WriteIconHeader, [](const std::string& t, IconHeader* i) {
    std::memset(i, 0, sizeof *i);
    return ReadRecord(t, [&] { return APPL_ReadIconHeader(i); });
  });

  CANdbFileDef sig{};
  std::snprintf(sig.varName, sizeof sig.varName, "%s", "rpm");
  std::snprintf(sig.sigName, sizeof sig.sigName, "%s", "EngineSpeed");
  std::snprintf(sig.msgName, sizeof sig.msgName, "%s", "EEC1");
  std::snprintf(sig.nodeName, sizeof sig.nodeName, "%s", "Engine");
  std::snprintf(sig.unit, sizeof sig.unit, "%s", "1/min");
  // The multiplexer text and the value table below contain commas, and the table also quotes. They
  // must come back as one field each.
  std::snprintf(sig.mux, sizeof sig.mux, "%s", "3,0,8,I");
  std::snprintf(sig.valueTable, sizeof sig.valueTable, "%s", "0=\"off\",1=\"on\"");
  sig.bus = 2;
  sig.type = 'U';
  sig.byteOrder = 'I';
  sig.flags = 1;
  sig.factor = 0.125f;
  sig.offset = -40;
  sig.minimum = -40;
  // This value is exact as a float but needs seven digits, one more than "%g" writes by default.
  sig.maximum = 8031.875f;
  sig.startBit = 24;
  sig.nbits = 16;
  // The bit 0x20000000 marks an extended identifier; the rest is the identifier itself.
  sig.idWord = 0x20000000u | 0x0CF00400u;
  ExpectRoundTrip(sig, APPL_WriteCanDbSignal, [](const std::string& t, CANdbFileDef* s) {
    return ReadRecord(t, [&] { return APPL_ReadCanDbSignal(s); });
  });

  // Entries of applications read by earlier tests would take the first slot.
  for (int i = 0; i < MAX_IMPORT_HISTORY; ++i) std::memset(APPL_GetImportHistory(i), 0, sizeof(ImportHistoryEntry));
  ImportHistoryEntry hist{};
  hist.bus = 1;
  std::snprintf(hist.fileName, sizeof hist.fileName, "%s", "engine.dbc");
  std::snprintf(hist.filePath, sizeof hist.filePath, "%s", "C:\\db\\engine.dbc");
  std::snprintf(hist.fileDate, sizeof hist.fileDate, "%s", "2025-11-06 10:00:00");
  std::string written = WriteRecord([&] { APPL_WriteImportHistory(&hist); });
  // The backslashes of the path stand before letters and therefore remain single.
  EXPECT_EQ(written, "mh bn=1,fn=\"engine.dbc\",fp=\"C:\\db\\engine.dbc\",fd=\"2025-11-06 10:00:00\"");
  // This reader takes no target structure: it stores the record in the first free entry. With all
  // entries cleared above, that is entry 0. The substr removes the prefix "mh ".
  ASSERT_EQ(ReadRecord(written.substr(3), APPL_ReadImportHistory), 1);
  EXPECT_EQ(WriteRecord([&] { APPL_WriteImportHistory(APPL_GetImportHistory(0)); }), written);
}

// Unlike an unknown key in a display line, pr is not skipped here: it ends the record with 0. The
// field read before it stays, and cs=2 behind it is never reached.
TEST_F(RecordCodec, SdoRecordStopsAtPr) {
  // Left uninitialised on purpose: cs can be relied on to be 0 below because the reader clears the
  // structure first.
  EEP_SdoChnl sdo;
  EXPECT_EQ(ReadRecord("sc=1,pr=3,cs=2", [&] { return APPL_ReadSdoChannel(&sdo); }), 0);
  EXPECT_EQ(sdo.sc, 1u);
  EXPECT_EQ(sdo.cs, 0u);
}

// What follows a field decides the result. Without a comma the record is complete. After a comma
// another key has to follow, unless the cursor is on ';'. An empty text has neither a key nor a
// ';' and fails.
TEST_F(RecordCodec, RecordEndRules) {
  EEP_SdoChnl sdo;
  EXPECT_EQ(ReadRecord("sc=1;", [&] { return APPL_ReadSdoChannel(&sdo); }), 1);   // no comma: ends with 1
  EXPECT_EQ(ReadRecord("sc=1,;", [&] { return APPL_ReadSdoChannel(&sdo); }), 1);  // no key, on ';'
  EXPECT_EQ(ReadRecord("sc=1,", [&] { return APPL_ReadSdoChannel(&sdo); }), 0);   // no key, not on ';'
  EXPECT_EQ(ReadRecord("", [&] { return APPL_ReadSdoChannel(&sdo); }), 0);
}

// The bus may come from the high bits of the identifier word or from the key bn. $40000123 without
// bn gives bus 2; with bn=3 and id=$123 the bus is 3, and ex=1 adds the extended bit 0x20000000 to
// the word.
TEST_F(RecordCodec, CanSignalTakesTheBusFromTheIdentifierWord) {
  CANdbFileDef def;
  // The variable name may stand at the start as a bare quoted string without a key. A missing
  // factor becomes 1.
  ASSERT_EQ(ReadRecord("\"speed\",sn=\"s\",id=$40000123", [&] { return APPL_ReadCanDbSignal(&def); }), 1);
  EXPECT_EQ(def.bus, 2);
  EXPECT_STREQ(def.varName, "speed");
  EXPECT_EQ(def.factor, 1.0f);
  ASSERT_EQ(ReadRecord("bn=3,ex=1,id=$123", [&] { return APPL_ReadCanDbSignal(&def); }), 1);
  EXPECT_EQ(def.bus, 3);
  EXPECT_EQ(def.idWord, 0x20000123u);
}

TEST_F(RecordCodec, ImportHistoryFillsFreeEntriesOnly) {
  for (int i = 0; i < MAX_IMPORT_HISTORY; ++i) *APPL_GetImportHistory(i) = ImportHistoryEntry{};
  // Identical records are not merged: each one takes an entry of its own until the history is
  // full.
  for (int i = 0; i < MAX_IMPORT_HISTORY; ++i) ASSERT_EQ(ReadRecord("bn=1,fn=\"a\"", APPL_ReadImportHistory), 1);
  EXPECT_EQ(ReadRecord("bn=1,fn=\"b\"", APPL_ReadImportHistory), 0);
  EXPECT_STREQ(APPL_GetImportHistory(7)->fileName, "a");
}

// Page numbers -1 and 256 are refused. Without colour keys a page gets text 0 on background 7 by
// day and the reverse by night, and without design sizes it takes those of the terminal's display.
TEST_F(RecordCodec, PageHeaderDefaultsAndRange) {
  Page_Header h;
  EXPECT_EQ(ReadRecord("pn=\"x\"", [&] { return APPL_ReadPageHeader(&h, 256); }), 0);
  EXPECT_EQ(ReadRecord("pn=\"x\"", [&] { return APPL_ReadPageHeader(&h, -1); }), 0);
  ASSERT_EQ(ReadRecord("pn=\"main\"", [&] { return APPL_ReadPageHeader(&h, 7); }), 1);
  EXPECT_EQ(h.pageNr, 7);
  EXPECT_EQ(h.textColorDay, 0u);
  EXPECT_EQ(h.bgColorDay, 7u);
  EXPECT_EQ(h.textColorNight, 7u);
  EXPECT_EQ(h.bgColorNight, 0u);
  EXPECT_EQ(h.designWidth, TerminalConstants.display_width);
  EXPECT_EQ(h.designHeight, TerminalConstants.display_height);
}

// A row of 20 bytes is written without commas: one '$' and 40 digits make 41 characters. A row of
// 16 bytes has a comma between bytes. The last argument limits the length of the text, and the row
// is cut after a whole byte.
TEST_F(RecordCodec, IconRowsWithAndWithoutCommas) {
  IconHeader h{};
  h.type = 2;
  h.width = 20;
  h.height = 1;
  uint8_t row[20];
  // The largest value is 19 * 13 = 247, so no product exceeds a byte; the first bytes are 00, 0D
  // and 1A.
  for (int i = 0; i < 20; ++i) row[i] = static_cast<uint8_t>(i * 13);
  std::string longRow = WriteRecord([&] { APPL_WriteIconRow(&h, row, 4093); });
  EXPECT_EQ(longRow.size(), 41u);
  EXPECT_EQ(longRow.find(','), std::string::npos);
  h.width = 16;
  std::string shortRow = WriteRecord([&] { APPL_WriteIconRow(&h, row, 4093); });
  EXPECT_EQ(shortRow.substr(0, 10), "$00,0D,1A,");
  h.width = 4;
  EXPECT_EQ(WriteRecord([&] { APPL_WriteIconRow(&h, row, 9); }), "$00,0D");   // room for (9 - 3) / 3 bytes
}

// Twelve pixels of type 0 take two bytes a row, so two rows make four bytes. The third byte EF is
// beyond the row and is dropped, and the rows 2 and -1 are refused.
TEST_F(RecordCodec, IconRowsAreReadIntoTheIconMemoryWithinTheIcon) {
  IconHeader h{};
  std::snprintf(h.name, sizeof h.name, "%s", "dots");
  h.type = 0;
  h.width = 12;
  h.height = 2;
  ASSERT_EQ(AllocateIcon(&h), 1);
  // The lookup has to come before STOR_CurrentIconNode, which then returns the icon found here.
  ASSERT_EQ(FindIconByName("dots"), 1);
  const IconHeader* icon = STOR_CurrentIconNode();
  EXPECT_EQ(ReadRecord("$AB,CD,EF", [&] { return APPL_ReadIconRow(icon, 1); }), 2);
  EXPECT_EQ(ReadRecord("$11", [&] { return APPL_ReadIconRow(icon, 2); }), 0);
  EXPECT_EQ(ReadRecord("$11", [&] { return APPL_ReadIconRow(icon, -1); }), 0);
  int32_t size = 0;
  const uint8_t* pixels = STOR_IconPixels(icon, &size);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(size, 4);
  // Row 1 starts behind the two bytes of row 0.
  EXPECT_EQ(pixels[2], 0xAB);
  EXPECT_EQ(pixels[3], 0xCD);
}

// The parser skips the blank and the parentheses and moves the caller's pointer behind them. The
// formatter writes the four parts without parentheses. A signal of zero bits is refused, and the
// output is emptied so that the earlier text does not remain in it.
TEST_F(RecordCodec, CanSignalReferenceTextForm) {
  CanSignalRef ref;
  const char* text = " (291,8,4,M),next";
  const char* p = text;
  EXPECT_EQ(APPL_ParseCanSignalRef(&p, &ref), 1);
  EXPECT_EQ(ref.id, 291);
  EXPECT_EQ(ref.firstBit, 8);
  EXPECT_EQ(ref.nbits, 4);
  EXPECT_EQ(ref.letter, 'M');
  EXPECT_STREQ(p, ",next");
  char out[32];
  EXPECT_EQ(APPL_FormatCanSignalRef(&ref, out, sizeof out), 1);
  EXPECT_STREQ(out, "291,8,4,M");
  ref.nbits = 0;
  EXPECT_EQ(APPL_FormatCanSignalRef(&ref, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

// In the '#' form red takes bits 0 to 2, green bits 3 to 5 and blue only bits 6 and 7: #007 stores
// 0xC0 and is written as 7 again. rgb() keeps red in the lowest byte. Names are accepted when
// reading, but the number is written, so magenta comes back as 5.
TEST_F(RecordCodec, ColourTexts) {
  struct Case {
    const char* text;
    uint32_t colour;
    const char* written;
  } cases[] = {{"#777", 0x010000FF, "#777"},  {"#700", 0x01000007, "#700"},
               {"#007", 0x010000C0, "#007"},  {"rgb(1,2,3)", 0x02030201, "rgb(1,2,3)"},
               {"-1", COLOR_DEFAULT, "-1"},   {"-2", 0x400000FE, "-2"},
               {"12", 12, "12"},              {"magenta", 5, "5"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ReadRecord(c.text, REC_ReadColourValue), c.colour) << c.text;
    EXPECT_STREQ(INTP_FormatColor(c.colour), c.written) << c.text;
  }
}

namespace {
// Sets up a 320 by 240 screen and pages designed for 160 by 120, so scaling doubles both
// coordinates. The scaling is global and is switched off again in TearDown, otherwise it would
// reach into later tests.
struct Coordinates : RecordCodec {
  void SetUp() override {
    // The override replaces the base version, so the codec's own setup has to be called here.
    RecordCodec::SetUp();
    LCD_SetGeometry(320, 240, 16, 0);
    LCD_Init();
    APPL_SetPageScaling(1, 160, 120);
  }
  void TearDown() override { APPL_SetPageScaling(0, 0, 0); }
};
}  // namespace

TEST_F(Coordinates, PointsAreScaledAndClampedToTheScreen) {
  APPL_DrawRectRec& r = APPL_DrawRect();
  EXPECT_EQ(ReadRecord("10,10", [] { return APPL_ReadPoint(0, 0); }), 1);
  EXPECT_EQ(r.x1, 20);
  EXPECT_EQ(r.y1, 20);
  // The offset is added after scaling: 10 * 2 + 5 is 25, and 10 * 2 - 100 is -80, which is clamped
  // to 0.
  EXPECT_EQ(ReadRecord("10,10", [] { return APPL_ReadPoint(5, -100); }), 1);
  EXPECT_EQ(r.x1, 25);
  EXPECT_EQ(r.y1, 0);
  // With the first argument 0 coordinates are taken as they stand, although design sizes are
  // given. Clamping still applies: 400 becomes 319.
  APPL_SetPageScaling(0, 160, 120);
  EXPECT_EQ(ReadRecord("400,-3", [] { return APPL_ReadPoint(0, 0); }), 1);
  EXPECT_EQ(r.x1, 319);
  EXPECT_EQ(r.y1, 0);
  EXPECT_EQ(ReadRecord("7", [] { return APPL_ReadPoint(0, 0); }), 0);

  // The rectangle is shared, so these values stand in for a corner left by an earlier command.
  r.x2 = 11;
  r.y2 = 500;
  EXPECT_EQ(ReadRecord("1,2", [] { return APPL_ReadRect(0, 0); }), 1);   // missing corner keeps its value, clamped
  EXPECT_EQ(r.x2, 11);
  EXPECT_EQ(r.y2, 239);
  EXPECT_EQ(ReadRecord("1,2,30,40", [] { return APPL_ReadRect(0, 0); }), 1);
  EXPECT_EQ(r.x2, 30);
  EXPECT_EQ(r.y2, 40);
}

// Results are limited to -320 and 319. 200 would become 400 and is cut to 319. Doubling INT32_MAX
// does not fit 32 bits, yet the result must still be 319 and not a wrapped negative number.
TEST_F(Coordinates, ScaleClampsToTheScreenExtent) {
  struct Case {
    int32_t in, out;
  } cases[] = {{10, 20}, {-10, -20}, {159, 318}, {200, 319}, {-500, -320}, {INT32_MAX, 319}};
  for (const Case& c : cases) {
    int32_t v = c.in;
    APPL_ScaleX(&v);
    EXPECT_EQ(v, c.out) << c.in;
  }
  APPL_SetPageScaling(1, 0, 0);   // no designed width: nothing to scale by
  int32_t v = 10;
  APPL_ScaleX(&v);
  EXPECT_EQ(v, 10);
}

// The second rectangle is clamped to 0..319 in x before it is joined to the first. In y it lies
// inside the first, so 20 and 40 remain.
TEST_F(Coordinates, ChangedAreaCoversTheClampedRectangle) {
  APPL_DrawRectRec& r = APPL_DrawRect();
  r = {10, 20, 30, 40};
  APPL_SetChangedArea();
  r = {-5, 30, 400, 35};
  APPL_ExtendChangedArea();
  const APPL_ChangedAreaRec& a = APPL_ChangedArea();
  EXPECT_EQ(a.x1, 0);
  EXPECT_EQ(a.x2, 319);
  EXPECT_EQ(a.y1, 20);
  EXPECT_EQ(a.y2, 40);
}

TEST_F(RecordCodec, PageSwitchRequests) {
  RunMode = 1;
  SetCurrentPageNumber(0);
  ClearPendingPageSwitch();
  // The three numbers are event, page and line, with -1 for a part that does not apply. They
  // supply the place named in the reason.
  IntpLocation = {-1, 2, 5};
  APPL_RequestPageSwitch(3, 0, "btn");
  EXPECT_EQ(PendingPageSwitch(), 3);
  EXPECT_STREQ(APPL_PageSwitchReason(), "btn on page 2, line 5");
  APPL_RequestPageSwitch(3, 0, "other");   // already pending: the reason stays
  EXPECT_STREQ(APPL_PageSwitchReason(), "btn on page 2, line 5");
  IntpLocation = {4, -1, -1};
  // A blank reason is replaced by the location alone.
  APPL_RequestPageSwitch(5, 0, " ");
  EXPECT_STREQ(APPL_PageSwitchReason(), "global event #4");
  IntpLocation = {-1, 2, 5};
  // With the second argument 1 the reason is kept as given, without a location.
  APPL_RequestPageSwitch(6, 1, "menu");
  EXPECT_STREQ(APPL_PageSwitchReason(), "menu");
  RunMode = 2;   // page switching suppressed
  APPL_RequestPageSwitch(7, 0, "x");
  EXPECT_EQ(PendingPageSwitch(), 6);
  RunMode = 1;
  // Numbers outside the page range and the page already shown are ignored, so the earlier request
  // for page 6 stays.
  APPL_RequestPageSwitch(256, 0, "x");
  APPL_RequestPageSwitch(-1, 0, "x");
  APPL_RequestPageSwitch(0, 0, "x");   // the page shown
  EXPECT_EQ(PendingPageSwitch(), 6);
  // Run mode, location and the pending switch are global and outlive this test.
  IntpLocation = {-1, -1, -1};
  RunMode = 0;
  ClearPendingPageSwitch();
}

// Writes a row from a buffer, reads it into the last of three rows and writes it again from the
// icon memory. The widths include ones that do not fill whole bytes: 13 pixels of type 0 take two
// bytes.
TEST_F(RecordCodec, IconRowsRoundTrip) {
  struct Case {
    int type, width;
  } cases[] = {{0, 13}, {1, 7}, {2, 16}, {3, 40}, {4, 9}};
  for (const Case& c : cases) {
    IconHeader h{};
    std::snprintf(h.name, sizeof h.name, "icon%d", c.type);
    h.type = static_cast<uint8_t>(c.type);
    h.width = static_cast<int16_t>(c.width);
    h.height = 3;
    ASSERT_EQ(AllocateIcon(&h), 1);
    ASSERT_EQ(FindIconByName(h.name), 1);
    const IconHeader* icon = STOR_CurrentIconNode();
    uint8_t row[80];
    // The type is added so that the icons receive different bytes; the cast keeps the low eight
    // bits.
    for (int i = 0; i < 80; ++i) row[i] = static_cast<uint8_t>(i * 7 + c.type);
    std::string first = WriteRecord([&] { APPL_WriteIconRow(icon, row, 4093); });
    EXPECT_EQ(ReadRecord(first, [&] { return APPL_ReadIconRow(icon, 2); }), APPL_IconRowLength(icon)) << first;
    int32_t size = 0;
    const uint8_t* pixels = STOR_IconPixels(icon, &size);
    ASSERT_NE(pixels, nullptr);
    // Two row lengths skip rows 0 and 1. A wrong offset in the reader would leave other bytes
    // here.
    const uint8_t* stored = pixels + 2 * APPL_IconRowLength(icon);
    EXPECT_EQ(WriteRecord([&] { APPL_WriteIconRow(icon, stored, 4093); }), first);
  }
}
