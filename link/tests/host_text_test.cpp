// Text helpers of the simulator host: search and edit, wildcards, names, quoting, character sets,
// event names and the audio path.
#include "link/host_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/host/sim_host.h"

namespace {

TEST(HostText, WildcardCompare) {
  // Zero is a match; otherwise the sign gives the order, as "Abc" before "Abd". A star at the end
  // needs something to stand for: "Eng*" does not match "Eng", though "Eng**" matches
  // "EngineSpeed".
  struct Case {
    const char* text;
    const char* pattern;
    int ignoreCase;
    int result;
  } cases[] = {
      {"EngineSpeed", "Eng*", 0, 0},        {"EngineSpeed", "eng*", 1, 0},   {"EngineSpeed", "eng*", 0, -1},
      {"EngineSpeed", "*Speed", 0, 0},      {"EngineSpeed", "Eng?neSpeed", 0, 0},
      {"EngineSpeed", "Engine", 0, 1},      {"Eng", "Eng*", 0, -1},          {"EngineSpeed", "*Torque", 0, -1},
      {"EngineSpeed", "*gine*", 0, 0},      {"EngineSpeed", "Eng**", 0, 0},  {"Abc", "Abd", 0, -1},
      {"Abd", "Abc", 0, 1},                 {"", "", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardCompare(c.text, c.pattern, c.ignoreCase), c.result) << c.text << " / " << c.pattern;
}

TEST(HostText, SearchAndEdit) {
  // The result is the index behind the match: "page" starts at 2 and is 4 long, hence 6. StrFindEx
  // below returns the start instead.
  EXPECT_EQ(FindTextEnd("a=page_enter", "page"), 6);
  EXPECT_EQ(FindTextEnd("abc", "x"), -1);
  // The last argument ignores case, the one before it limits the comparison to the first
  // character.
  EXPECT_EQ(StrFindEx("Hello World", "WORLD", 0, 1), 6);
  EXPECT_EQ(StrFindEx("Hello World", "WORLD", 0, 0), -1);
  EXPECT_EQ(StrFindEx("Hello World", "Wxyz", 1, 0), 6);       // only the first character compared
  EXPECT_EQ(StrFindEx("line\r\nWorld", "World", 0, 0), -1);   // never past a line end

  char text[12] = "abcdef";
  // A deletion must lie wholly inside the text: 4 + 3 passes the length of 6, so nothing is
  // removed.
  EXPECT_EQ(StrDeleteAt(text, 4, 3), 0);
  EXPECT_EQ(StrDeleteAt(text, -1, 1), 0);
  EXPECT_EQ(StrDeleteAt(text, 1, 2), 1);
  EXPECT_STREQ(text, "adef");
  // Position 4 equals the length of "adef", so this insertion appends.
  EXPECT_EQ(StrInsertAt(text, sizeof text, "XY", 4), 1);
  EXPECT_STREQ(text, "adefXY");
  EXPECT_EQ(StrInsertAt(text, sizeof text, "", 0), 0);
  EXPECT_EQ(StrInsertAt(text, sizeof text, "12345", 0), 1);   // exactly fills the buffer
  EXPECT_STREQ(text, "12345adefXY");
  EXPECT_EQ(StrInsertAt(text, sizeof text, "!", 0), 0);
  EXPECT_STREQ(text, "12345adefXY");

  char line[16] = "speed = 10";
  // The result is the index where the replaced text began.
  EXPECT_EQ(StrReplaceFirst(line, sizeof line, "10", "2500"), 8);
  EXPECT_STREQ(line, "speed = 2500");
  // The new text would need 12 - 5 + 12 = 19 characters plus the terminator, more than the 16
  // bytes of the buffer.
  EXPECT_EQ(StrReplaceFirst(line, sizeof line, "speed", "engine_speed"), -1);   // would overflow
  EXPECT_STREQ(line, "speed = 2500");
  EXPECT_EQ(StrReplaceFirst(line, sizeof line, "", "x"), -1);
  EXPECT_EQ(StrReplaceFirst(line, sizeof line, "rpm", "x"), -1);

  // The pointer moves behind the bracket that closes the outermost group. If none does, it ends on
  // the terminator and the result is 0.
  const char* p = "(a(b)c)d";
  EXPECT_EQ(SkipBracketGroup(&p), 1);
  EXPECT_STREQ(p, "d");
  p = "(a(b";
  EXPECT_EQ(SkipBracketGroup(&p), 0);
  EXPECT_STREQ(p, "");

  EXPECT_EQ(ContainsUpperCase("abc"), 0);
  EXPECT_EQ(ContainsUpperCase("abC"), 1);
  EXPECT_EQ(ContainsUpperCase(""), 0);
}

TEST(HostText, NamesAndQuoting) {
  // The limit passed to ReadNameOrQuoted leaves out the terminator, so 7 is the largest that suits
  // this buffer.
  char name[8];
  // Inside quotes an escaped quote becomes a plain one and the tab is dropped.
  const char* p = "\"a\\\"b\tc\"rest";
  EXPECT_EQ(ReadNameOrQuoted(&p, name, 7), 1);
  EXPECT_STREQ(name, "a\"bc");
  EXPECT_STREQ(p, "rest");
  p = "Engine_Speed+1";
  EXPECT_EQ(ReadNameOrQuoted(&p, name, 6), 1);
  EXPECT_STREQ(name, "Engine");
  EXPECT_STREQ(p, "+1");   // the rest of the run is skipped
  p = "+1";
  EXPECT_EQ(ReadNameOrQuoted(&p, name, 6), 0);
  EXPECT_EQ(AcceptChar(&p, '+'), 1);
  EXPECT_EQ(AcceptChar(&p, '+'), 0);
  EXPECT_STREQ(p, "1");

  // The search passes over numbers and quoted text: neither the F of $1F nor the e of 1e5 counts
  // as a name. Without a hit the pointer may stand at the end, as for "0x10+1e5", or still at the
  // start, as for "disp.x".
  struct RefCase {
    const char* text;
    int found;
    const char* at;
  } refs[] = {{"12+$1F*Speed", 1, "Speed"}, {"\"Text x\" + Oil", 1, "Oil"}, {"0x10+1e5", 0, ""},
              {"disp.x", 0, "disp.x"},     {"(3)*Rpm", 1, "Rpm"}};
  for (const RefCase& c : refs) {
    const char* q = c.text;
    EXPECT_EQ(FindVarRefStart(&q), c.found) << c.text;
    EXPECT_STREQ(q, c.at) << c.text;
  }

  char quoted[10];
  // Escaping the inner quote adds one character and the line feed turns into '#': 5 characters
  // become 6, plus two quotes.
  EXPECT_EQ(QuoteText("a\"b\nc", quoted, sizeof quoted), 8);
  EXPECT_STREQ(quoted, "\"a\\\"b#c\"");
  EXPECT_EQ(QuoteText("0123456789", quoted, sizeof quoted), 9);   // cut so that quotes and terminator fit
  EXPECT_STREQ(quoted, "\"0123456\"");
}

TEST(HostText, CharacterSets) {
  // Where back is false the mapping goes one way: 0x92 becomes 0x27, but 0x27 stays as it is on
  // the way back. The functions return the number of characters changed.
  struct Pair {
    unsigned char pc, terminal;
    bool back;
  } table[] = {{0x92, 0x27, false}, {0xB0, 0xF8, true}, {0xB2, 0xFD, true}, {0xB3, 0xFC, true},
               {0xB5, 0xE6, true},  {0xC4, 0x8E, true}, {0xCD, 0x49, false}, {0xD6, 0x99, true},
               {0xDC, 0x9A, true},  {0xDF, 0xE1, true}, {0xE1, 0xA0, true},  {0xE4, 0x84, true},
               {0xE8, 0x8A, true},  {0xE9, 0x82, true}, {0xEA, 0x88, true},  {0xED, 0xA1, true},
               {0xF1, 0xA4, true},  {0xF3, 0xA2, true}, {0xF4, 0x93, true},  {0xF6, 0x94, true},
               {0xFA, 0xA3, true},  {0xFC, 0x81, true}};
  for (const Pair& c : table) {
    char in[2] = {static_cast<char>(c.pc), 0}, out[2], back[2];
    EXPECT_EQ(AnsiToTerminalCharset(in, out, 1), 1) << int(c.pc);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), c.terminal) << int(c.pc);
    EXPECT_EQ(TerminalCharsetToAnsi(out, back, 1), c.back ? 1 : 0) << int(c.pc);
    EXPECT_EQ(static_cast<unsigned char>(back[0]), c.back ? c.pc : c.terminal) << int(c.pc);
  }
  char out[8];
  // The literal is split because a hex escape takes every hex digit that follows, and "ab" would
  // become part of \x1F.
  EXPECT_EQ(TerminalCharsetToAnsi("\x10\x11\x1E\x1F" "ab", out, 5), 4);
  EXPECT_STREQ(out, "><^va");   // cut at the limit
  EXPECT_EQ(AnsiToTerminalCharset("plain", out, 7), 0);
  EXPECT_STREQ(out, "plain");
}

TEST(HostText, EventNames) {
  // A code without a known name, such as "kd", comes back unchanged.
  EXPECT_STREQ(EventCodeToName("pe"), "page_enter");
  EXPECT_STREQ(EventCodeToName("t3"), "timer3");
  EXPECT_STREQ(EventCodeToName("kd"), "kd");
  const char* p = "can_bus_off:x";
  EXPECT_STREQ(EventNameToCode(&p), "cb");
  EXPECT_STREQ(p, ":x");
  // Only a whole word counts: "page_enter" followed by more letters is no event name.
  p = "page_entered";
  EXPECT_EQ(EventNameToCode(&p), nullptr);

  char out[64];
  // Quoted text stays as it is, and so does timer0 as the tail of a longer name.
  EventNamesToCodes("page_enter,\"page_enter\" my_timer0 timer0", out, 63);
  EXPECT_STREQ(out, "pe,\"page_enter\" my_timer0 t0");
  EXPECT_EQ(EventNamesToCodes("page_quit", out, 1), 1);
  EXPECT_STREQ(out, "p");
}

TEST(HostText, AudioPathStaysInTheFolder) {
  // The hook captures nothing, so the folder must be static. It is read at each call, which lets
  // the test change it in between.
  static std::string folder;
  SimHostService.audioFolder = [] { return folder.c_str(); };
  char path[32];
  folder = "/tmp/audio";
  EXPECT_EQ(MakeAudioPath("beep.wav", path, sizeof path), 1);
  EXPECT_STREQ(path, "/tmp/audio/beep.wav");
  // A folder that already ends in a slash gets no second one.
  folder = "/tmp/audio/";
  EXPECT_EQ(MakeAudioPath("a.wav", path, sizeof path), 1);
  EXPECT_STREQ(path, "/tmp/audio/a.wav");
  for (const char* bad : {"../x", "/x", "a\\b", "x\ty", "..", "", "sub/x"}) {
    // The known content shows that a refused name leaves the caller's buffer alone.
    strcpy(path, "untouched");
    EXPECT_EQ(MakeAudioPath(bad, path, sizeof path), 0) << bad;
    EXPECT_STREQ(path, "untouched") << bad;
  }
  strcpy(path, "untouched");
  // The folder's 11 characters and the name's 27 exceed the 32 bytes.
  EXPECT_EQ(MakeAudioPath("a_rather_long_file_name.wav", path, sizeof path), 0);   // does not fit
  EXPECT_STREQ(path, "untouched");
  SimHostService.audioFolder = nullptr;
}

}  // namespace
