// DBC files from the field: a statement that cannot be read costs that statement only, and what the
// table cannot hold as the file says is left out or cut with a log line and counted in the import's
// summary; nothing is dropped or changed without a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "candb/candb_import.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/can_database.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/app_data.h"
#include "tests/support/terminal_harness.h"
#include "dbc_test_util.h"

namespace {

// One line per signal row: message.signal, maximum, mapping, identifier, multiplexor, value table.
std::vector<std::string> Rows(const CdbGrid& g) {
  std::vector<std::string> out;
  // Row 0 holds no signal, so the walk starts at 1 and RowCount() is one more than the last signal
  // row. In the case-twins test below, 3 signals give a RowCount() of 4.
  for (int r = 1; r < g.RowCount(); ++r) {
    // A row without a signal name gives no line. The result therefore has one element per signal,
    // and its size can be held against the number that the import returns.
    if (g.Cell(CDB_COL_SIG, r).empty()) continue;
    std::string line = std::string(g.Cell(CDB_COL_MSG, r)) + "." + std::string(g.Cell(CDB_COL_SIG, r));
    // A blank goes before every cell, even an empty one, which is why expected rows have blanks at
    // their end: "First.A 255 0,8,I 0x00000064,0  " ends in two, one for the empty multiplexor
    // cell and one for the empty value table. A column added or moved here changes the expected
    // rows of the whole case table.
    for (int c : {CDB_COL_MAX, CDB_COL_MAPPING, CDB_COL_MSGDEF, CDB_COL_MUX, CDB_COL_VALUES})
      line += " " + std::string(g.Cell(c, r));
    out.push_back(line);
  }
  return out;
}

// Turns a list into one text, so that a single EXPECT_EQ checks content, order and count together
// and gtest prints the difference line by line. An empty list gives an empty text, which is what
// the cases without log lines compare against.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  // The line break also follows the last element. It keeps elements apart, so one line "ab" never
  // equals the two lines "a" and "b".
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

using namespace std::string_literals;

// One file text with all that its import must give. The table below fills the members by position,
// so a new member belongs at the end with a default value, as `kept` has; put anywhere else, it
// would shift the values of the entries that exist.
struct FaultCase {
  // Each case is written to the same file name, fault.dbc, so a failure can be traced to its case
  // only by this name, which the test hands to SCOPED_TRACE.
  const char* name;
  // A std::string and not a char pointer, since one case has a NUL character inside a unit,
  // "k\0m/h". Its literal carries the suffix s, which keeps the full length; without it the text
  // would end at the NUL. The "(line n)" numbers in `log` count the lines of this text from 1, so
  // a line put in near the top moves the numbers of those after it.
  std::string dbc;
  // The cells as Rows() writes them. A Motorola signal is expected with its lowest bit, not the
  // start bit of the file: 35|4@0+ gives 32,4,M, because 35 is the highest of bits 35 to 32. For
  // 23|16@0+ the bits run from 23 down to 16 and go on in the next byte from 31 down to 24, so the
  // cell is 24,16,M. An identifier with bit 31 set is extended: 2364540158 less 2147483648 is
  // 0x0CF004FE, written with ",1".
  std::vector<std::string> rows;
  // The whole text, with singular and plural as the counts ask, and "" when nothing was lost. In
  // the last case the 5 unreadable statements are BU_, BO_ 200, SG_ Broken, BA_DEF_ and BA_. The 3
  // signals are Broken and the two of message 200, which go with their message and are not counted
  // as statements of their own.
  const char* leftOut;
  std::vector<std::string> log;
  // Must not be null, as the test reads its first character to see whether there is a text. The
  // default "" also demands that the import reports nothing of this kind.
  const char* kept = "";   // what the import kept as written though no CAN bus has it so
};

// Some results follow from the numbers in the texts. Cross, 60|8@1+, ends at 60 + 8 - 1 = 67, past
// bit 63 of its 8 bytes. MotoCross, 59|8@0+, takes 59 to 56 and then 71 to 68, so its end bit is
// 68. Of the signals named Lock___Front_, the second becomes Lock___Front__3, since a later signal
// already owns the name ending in _2. A range [0|0] yields the maximum of the type, 255 or 127 for
// 8 bits. The literal after "\x84" is split because the hex escape would take in the "c" that
// follows.
const FaultCase kFaultCases[] = {
    {"names that begin with a digit",
     "BU_: XXX\n"
     "BO_ 100 First: 8 XXX\n"
     " SG_ A : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     " SG_ 0_COUNTER : 35|4@0+ (1,0) [0|15] \"\" XXX\n"
     "BO_ 1275 2017_5: 8 XXX\n"
     " SG_ 1stGear : 0|8@1+ (1,0) [0|255] \"\" 2nd_ECU\n"
     "VAL_ 100 0_COUNTER 0 \"zero\" ;\n",
     {"First.A 255 0,8,I 0x00000064,0  ", "First.0_COUNTER 15 32,4,M 0x00000064,0  0=zero",
      "2017_5.1stGear 255 0,8,I 0x000004FB,0  "},
     "",
     {}},
    {"INT and HEX attribute limits written as floating numbers",
     "BO_ 100 First: 8 XXX\n"
     " SG_ A : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1e+09;\n"
     "BA_DEF_ SG_ \"GenSigStartValue\" HEX 0.0 4.0E3;\n"
     "BA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n"
     "BO_ 200 Second: 8 XXX\n"
     " SG_ B : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     "VAL_ 100 A 0 \"Off\" 1 \"On\" ;\n",
     {"First.A 255 0,8,I 0x00000064,0  0=Off,1=On", "Second.B 255 0,8,I 0x000000C8,0  "},
     "",
     {}},
    {"a comment without its ';'",
     "BO_ 100 First: 8 XXX\n"
     " SG_ A : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     "CM_ \"database text\"\n"
     "BO_ 200 Second: 8 XXX\n"
     " SG_ B : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     "BO_ 300 Third: 8 XXX\n"
     " SG_ C : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     "VAL_ 300 C 1 \"one\" ;\n",
     {"First.A 255 0,8,I 0x00000064,0  ", "Second.B 255 0,8,I 0x000000C8,0  ",
      "Third.C 255 0,8,I 0x0000012C,0  1=one"},
     "",
     {"W: CANdb-Import-Warning (line 4): ';' missing: the CM_ statement of line 3 ends before this line"}},
    {"names that differ only in case",
     "BO_ 100 Gway: 8 XXX\n"
     " SG_ CF_Gway_PBackStopCmd : 5|1@1+ (1,0) [0|1] \"\" XXX\n"
     " SG_ CF_Gway_PBACKStopCmd : 13|1@1+ (1,0) [0|1] \"\" XXX\n",
     {"Gway.CF_Gway_PBackStopCmd 1 5,1,I 0x00000064,0  ", "Gway.CF_Gway_PBACKStopCmd 1 13,1,I 0x00000064,0  "},
     "",
     {}},
    {"64-bit limits",
     "BO_ 100 M: 8 XXX\n"
     " SG_ Big : 0|64@1+ (1,0) [0|18446744073709551615] \"\" XXX\n"
     " SG_ Signed : 0|64@1- (1,0) [-9223372036854775808|9223372036854775807] \"\" XXX\n",
     {"M.Big 1.8446744073709552e+19 0,64,I 0x00000064,0  ", "M.Signed 9.223372036854776e+18 0,64,I 0x00000064,0  "},
     "",
     {}},
    {"cascaded multiplexing",
     "BO_ 100 Casc: 8 XXX\n"
     " SG_ MUX_A M : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     " SG_ muxed_A_2_MUX_B m2M : 8|8@1+ (1,0) [0|255] \"\" XXX\n"
     " SG_ muxed_B_0 m0 : 16|8@1+ (1,0) [0|255] \"\" XXX\n"
     " SG_ muxed_A_1 m1 : 8|8@1+ (1,0) [0|255] \"\" XXX\n"
     "BO_ 101 Loose: 8 XXX\n"
     " SG_ S M : 0|4@1+ (1,0) [0|15] \"\" XXX\n"
     " SG_ T m1M : 4|4@1+ (1,0) [0|15] \"\" XXX\n"
     " SG_ U m3 : 8|8@1+ (1,0) [0|255] \"\" XXX\n"
     " SG_ V m4 : 16|8@1+ (1,0) [0|255] \"\" XXX\n"
     "SG_MUL_VAL_ 100 muxed_A_2_MUX_B MUX_A 2-2;\n"
     "SG_MUL_VAL_ 100 muxed_B_0 muxed_A_2_MUX_B 0-0;\n"
     "SG_MUL_VAL_ 100 muxed_A_1 MUX_A 1-1;\n"
     "SG_MUL_VAL_ 101 V S 4-5, 7 - 7;\n",
     {"Casc.MUX_A 255 0,8,I 0x00000064,0 MUX_SIGNAL ", "Casc.muxed_A_2_MUX_B 255 8,8,I 0x00000064,0 2,0,8,IMUX_SIGNAL ",
      "Casc.muxed_B_0 255 16,8,I 0x00000064,0 0,8,8,I ", "Casc.muxed_A_1 255 8,8,I 0x00000064,0 1,0,8,I ",
      "Loose.S 15 0,4,I 0x00000065,0 MUX_SIGNAL ", "Loose.T 15 4,4,I 0x00000065,0 1,0,4,IMUX_SIGNAL ",
      "Loose.U 255 8,8,I 0x00000065,0 3,0,4,I ", "Loose.V 255 16,8,I 0x00000065,0 4,0,4,I "},
     "3 multiplexed signals with only part of their conditions",
     {"W: CANdb-Import: signal \"muxed_B_0\" of message \"Casc\": the table holds only the condition "
      "muxed_A_2_MUX_B = 0, not MUX_A = 2",
      "W: CANdb-Import: signal \"U\" of message \"Loose\": the table holds only the condition S = 3, not which of the "
      "2 multiplexors selects it (the file does not say)",
      "W: CANdb-Import: signal \"V\" of message \"Loose\": the table holds only the condition S = 4, not S in 4-5,7-7"}},
    // Multiplexor values that follow the signals directly, in either order, after a statement the
    // reader skips as well: the statement ends the last signal's receivers and each signal keeps
    // the multiplexor the file names.
    {"multiplexor values right after the signals",
     "BO_ 5 Msg0: 8 X\n"
     " SG_ A m0 : 0|8@1+ (1,0) [0|0] \"\" X\n"
     " SG_ B m1 : 8|8@1+ (1,0) [0|0] \"\" X\n"
     " SG_ S0 m1M : 46|1@1+ (1,0) [0|0] \"\" X\n"
     " SG_ Mux M : 47|1@1+ (1,0) [0|0] \"\" X\n"
     "SG_MUL_VAL_ 5 A S0 0-0;\n"
     "SG_MUL_VAL_ 5 B S0 1-1;\n"
     "SG_MUL_VAL_ 5 S0 Mux 1-1;\n",
     {"Msg0.A 255 0,8,I 0x00000005,0 0,46,1,I ", "Msg0.B 255 8,8,I 0x00000005,0 1,46,1,I ",
      "Msg0.S0 1 46,1,I 0x00000005,0 1,47,1,IMUX_SIGNAL ", "Msg0.Mux 1 47,1,I 0x00000005,0 MUX_SIGNAL "},
     "2 multiplexed signals with only part of their conditions",
     {"W: CANdb-Import: signal \"A\" of message \"Msg0\": the table holds only the condition S0 = 0, not Mux = 1",
      "W: CANdb-Import: signal \"B\" of message \"Msg0\": the table holds only the condition S0 = 1, not Mux = 1"}},
    {"multiplexor values right after the signals, in another order",
     "BO_ 5 Msg0: 8 X\n"
     " SG_ A m0 : 0|8@1+ (1,0) [0|0] \"\" X\n"
     " SG_ B m1 : 8|8@1+ (1,0) [0|0] \"\" X\n"
     " SG_ S0 m1M : 46|1@1+ (1,0) [0|0] \"\" X\n"
     " SG_ Mux M : 47|1@1+ (1,0) [0|0] \"\" X\n"
     "BO_TX_BU_ 5 : X;\n"
     "SG_MUL_VAL_ 5 S0 Mux 1-1;\n"
     "SG_MUL_VAL_ 5 B S0 1-1;\n"
     "SG_MUL_VAL_ 5 A S0 0-0;\n",
     {"Msg0.A 255 0,8,I 0x00000005,0 0,46,1,I ", "Msg0.B 255 8,8,I 0x00000005,0 1,46,1,I ",
      "Msg0.S0 1 46,1,I 0x00000005,0 1,47,1,IMUX_SIGNAL ", "Msg0.Mux 1 47,1,I 0x00000005,0 MUX_SIGNAL "},
     "2 multiplexed signals with only part of their conditions",
     {"W: CANdb-Import: signal \"A\" of message \"Msg0\": the table holds only the condition S0 = 0, not Mux = 1",
      "W: CANdb-Import: signal \"B\" of message \"Msg0\": the table holds only the condition S0 = 1, not Mux = 1"}},
    // Signals of one message with one name (long names cut short): each gets a name of its own, the
    // long name where the file gives one, and the statements naming them go to them in turn.
    {"signals that share a name",
     "BO_ 2364540158 EEC: 8 ECU\n"
     " SG_ Lock___Front_ : 8|2@1+ (1,0) [0|3] \"\" X\n"
     " SG_ Lock___Front_ : 10|2@1+ (1,0) [0|3] \"\" X\n"
     " SG_ Lock___Front_ : 12|2@1+ (1,0) [0|3] \"\" X\n"
     " SG_ Lock___Front__2 : 14|2@1+ (1,0) [0|3] \"\" X\n"
     "BO_ 100 Axle: 8 ECU\n"
     " SG_ Diff : 0|2@1+ (1,0) [0|3] \"\" X\n"
     " SG_ Diff : 2|2@1+ (1,0) [0|3] \"\" X\n"
     "BA_DEF_ SG_ \"SystemSignalLongSymbol\" STRING ;\n"
     "BA_ \"SystemSignalLongSymbol\" SG_ 100 Diff \"Diff_Front_Axle_1\";\n"
     "BA_ \"SystemSignalLongSymbol\" SG_ 100 Diff \"Diff_Front_Axle_2\";\n"
     "VAL_ 100 Diff 0 \"a\" ;\n"
     "VAL_ 100 Diff 0 \"b\" ;\n",
     {"EEC.Lock___Front_ 3 8,2,I 0x0CF004FE,1  ", "EEC.Lock___Front__3 3 10,2,I 0x0CF004FE,1  ",
      "EEC.Lock___Front__4 3 12,2,I 0x0CF004FE,1  ", "EEC.Lock___Front__2 3 14,2,I 0x0CF004FE,1  ",
      "Axle.Diff_Front_Axle_1 3 0,2,I 0x00000064,0  0=a", "Axle.Diff_Front_Axle_2 3 2,2,I 0x00000064,0  0=b"},
     "",
     {"W: CANdb-Import: signal \"Lock___Front_\" of message \"EEC\" (line 3) has the name of another signal of its "
      "message: imported as \"Lock___Front__3\"",
      "W: CANdb-Import: signal \"Lock___Front_\" of message \"EEC\" (line 4) has the name of another signal of its "
      "message: imported as \"Lock___Front__4\"",
      "W: CANdb-Import: signal \"Diff\" of message \"Axle\" (line 7) has the name of another signal of its message: "
      "imported as \"Diff_Front_Axle_1\" (its SystemSignalLongSymbol)",
      "W: CANdb-Import: signal \"Diff\" of message \"Axle\" (line 8) has the name of another signal of its message: "
      "imported as \"Diff_Front_Axle_2\" (its SystemSignalLongSymbol)"}},
    {"value descriptions beyond the signed 32-bit range",
     "BO_ 300 Cnt: 8 ECU\n"
     " SG_ Counter : 0|32@1+ (1,0) [0|0] \"\" X\n"
     " SG_ Signed : 32|32@1- (1,0) [0|0] \"\" X\n"
     "VAL_ 300 Counter 4294967295 \"SNA\" 0 \"Zero\" ;\n"
     "VAL_ 300 Signed -1 \"SNA\" 2147483647 \"Max\" ;\n",
     {"Cnt.Counter 4294967295 0,32,I 0x0000012C,0  4294967295=SNA,0=Zero",
      "Cnt.Signed 2147483647 32,32,I 0x0000012C,0  -1=SNA,2147483647=Max"},
     "",
     {}},
    {"'m' without a number",
     "BO_ 100 M: 8 XXX\n"
     " SG_ Mx M : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     " SG_ X m : 8|8@1+ (1,0) [0|255] \"\" XXX\n"
     " SG_ Y m1 : 8|8@1+ (1,0) [0|255] \"\" XXX\n",
     {"M.Mx 255 0,8,I 0x00000064,0 MUX_SIGNAL ", "M.Y 255 8,8,I 0x00000064,0 1,0,8,I "},
     "1 unreadable statement (1 signal)",
     {"E: CANdb-Import-Error (line 3): Multiplex value expected after 'm'",
      "W: CANdb-Import-Warning (line 3): Statement skipped: SG_ X m : 8|8@1+ (1,0) [0|255] \"\" XXX"}},
    {"identifiers outside the CAN range and the message of signals without a frame",
     "BO_ 1073743490 BadStd: 8 XXX\n"
     " SG_ A : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     "BO_ 3758096384 BadExt: 8 XXX\n"
     " SG_ A2 : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     " SG_ A3 : 8|8@1+ (1,0) [0|255] \"\" XXX\n"
     "BO_ 3221225472 INDEPENDENT_SIG_MSG: 0 XXX\n"
     " SG_ Free : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     "BO_ 2047 Good: 8 XXX\n"
     " SG_ B : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     "BO_ 2684354559 GoodExt: 8 XXX\n"
     " SG_ C : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
     "CM_ SG_ 3221225472 Free \"belongs to no frame\";\n"
     "VAL_ 1073743490 A 1 \"one\" ;\n",
     {"Good.B 255 0,8,I 0x000007FF,0  ", "GoodExt.C 255 0,8,I 0x1FFFFFFF,1  "},
     "2 messages with identifiers outside the CAN range (3 signals), 1 signal of no frame",
     {"E: CANdb-Import-Error (line 1): Message 'BadStd': identifier 1073743490 (standard, 0x40000682) lies outside "
      "the CAN range: left out with its 1 signal",
      "E: CANdb-Import-Error (line 3): Message 'BadExt': identifier 3758096384 (extended, 0x60000000) lies outside "
      "the CAN range: left out with its 2 signals",
      "I: CANdb-Import-Info (line 6): Message 'INDEPENDENT_SIG_MSG' (identifier 3221225472) holds signals of no "
      "frame: left out with its 1 signal"}},
    // A signal is checked at both ends: one that starts in its frame and ends past it would read
    // only part of its bits.
    {"signals that end past their frames",
     "BO_ 204 Frame: 8 ECU\n"
     " SG_ Cross : 60|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ Inside : 56|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ MotoCross : 59|8@0+ (1,0) [0|255] \"\" X\n"
     " SG_ MotoInside : 63|8@0+ (1,0) [0|255] \"\" X\n"
     "BO_ 205 Fd: 12 ECU\n"
     " SG_ Last : 88|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ Over : 89|8@1+ (1,0) [0|255] \"\" X\n",
     {"Frame.Inside 255 56,8,I 0x000000CC,0  ", "Frame.MotoInside 255 56,8,M 0x000000CC,0  ",
      "Fd.Last 255 88,8,I 0x000000CD,0  "},
     "3 signals outside their frames",
     {"W: CANdb-Import: signal \"Cross\" of message \"Frame\" left out: end bit 67 past the end of its 8-byte frame",
      "W: CANdb-Import: signal \"MotoCross\" of message \"Frame\" left out: start bit 59 (Motorola, 8 bits): end bit 68 "
      "past the end of its 8-byte frame",
      "W: CANdb-Import: signal \"Over\" of message \"Fd\" left out: end bit 96 past the end of its 12-byte frame"}},
    // The invalid value of a 64-bit unsigned signal is kept with the rest of its statement; a pair
    // whose value is no whole 64-bit number costs that pair only.
    {"value descriptions of 2^63 and more, and values that are none",
     "BO_ 301 Wide: 8 ECU\n"
     " SG_ W64 : 0|64@1+ (1,0) [0|0] \"\" X\n"
     " SG_ S8 : 0|8@1- (1,0) [0|0] \"\" X\n"
     "VAL_ 301 W64 18446744073709551615 \"Invalid\" 9223372036854775808 \"Half\" 1 \"one\" ;\n"
     "VAL_ 301 S8 -1 \"minus\" 1.5 \"half\" 18446744073709551616 \"too big\" 1e3 \"thousand\" 2 \"two\" ;\n",
     {"Wide.W64 1.84467440737096e+19 0,64,I 0x0000012D,0  18446744073709551615=Invalid,9223372036854775808=Half,1=one",
      "Wide.S8 127 0,8,I 0x0000012D,0  -1=minus,2=two"},
     "3 value descriptions whose values are not written as whole 64-bit numbers",
     {"W: CANdb-Import-Warning (line 5): Value description 1.5 \"half\" of signal 'S8' left out: its value is no whole "
      "number",
      "W: CANdb-Import-Warning (line 5): Value description 18446744073709551616 \"too big\" of signal 'S8' left out: its "
      "value does not fit in 64 bits",
      "W: CANdb-Import-Warning (line 5): Value description 1e3 \"thousand\" of signal 'S8' left out: its value is written "
      "as a floating number; a raw value is written as a whole number"}},
    // Both messages are kept and named; a statement goes to the message that has the signal it
    // names, of two that have it the n-th statement to the n-th message, and the log says so. An
    // extended frame of the same number is another identifier.
    {"messages that share an identifier",
     "BO_ 400 First: 8 ECU\n"
     " SG_ A : 0|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ Shared : 8|8@1+ (1,0) [0|255] \"\" X\n"
     "BO_ 400 Second: 8 ECU\n"
     " SG_ B : 0|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ Shared : 16|8@1+ (1,0) [0|255] \"\" X\n"
     "BO_ 2147484048 Ext: 8 ECU\n"
     " SG_ E : 0|8@1+ (1,0) [0|255] \"\" X\n"
     "VAL_ 400 B 0 \"zero\" ;\n"
     "VAL_ 400 A 2 \"two\" ;\n"
     "VAL_ 400 Shared 1 \"first\" ;\n"
     "VAL_ 400 Shared 1 \"second\" ;\n"
     "CM_ SG_ 400 Nowhere \"lost\";\n",
     {"First.A 255 0,8,I 0x00000190,0  2=two", "First.Shared 255 8,8,I 0x00000190,0  1=first",
      "Second.B 255 0,8,I 0x00000190,0  0=zero", "Second.Shared 255 16,8,I 0x00000190,0  1=second",
      "Ext.E 255 0,8,I 0x00000190,1  "},
     "1 statement for a message or signal the file lacks",
     {"W: CANdb-Import-Warning (line 4): Message 'Second' has the identifier 400 of message 'First' (line 1): both are "
      "kept",
      "W: CANdb-Import-Warning (line 11): Value descriptions of signal 'Shared' of identifier 400: the messages 'First' "
      "(line 1) and 'Second' (line 4) share it and have such a signal; given to the one of 'First'",
      "W: CANdb-Import-Warning (line 12): Value descriptions of signal 'Shared' of identifier 400: the messages 'First' "
      "(line 1) and 'Second' (line 4) share it and have such a signal; given to the one of 'Second'",
      "E: CANdb-Import-Error (line 13): Signal not found: 'Nowhere' in the messages 'First' (line 1) and 'Second' (line 4) "
      "of identifier 400"},
     "1 message with the identifier of an earlier message"},
    // Lengths no CAN frame has are told and kept; signals are checked against what the frame can
    // hold (64 bytes at most), and a signal-less message of length 0 is a sound one.
    {"frame lengths no CAN frame has",
     "BO_ 601 Odd: 13 ECU\n"
     " SG_ A : 96|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ C : 100|8@1+ (1,0) [0|255] \"\" X\n"
     "BO_ 602 Huge: 65 ECU\n"
     " SG_ D : 504|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ E : 512|8@1+ (1,0) [0|255] \"\" X\n"
     "BO_ 603 Empty: 0 ECU\n"
     " SG_ F : 0|8@1+ (1,0) [0|255] \"\" X\n"
     "BO_ 604 Remote: 0 ECU\n"
     "BO_ 605 Fd: 64 ECU\n"
     " SG_ G : 504|8@1+ (1,0) [0|255] \"\" X\n",
     {"Odd.A 255 96,8,I 0x00000259,0  ", "Huge.D 255 504,8,I 0x0000025A,0  ", "Empty.F 255 0,8,I 0x0000025B,0  ",
      "Fd.G 255 504,8,I 0x0000025D,0  "},
     "2 signals outside their frames",
     {"W: CANdb-Import-Warning (line 1): Message 'Odd': frame length 13 is none of a CAN FD frame (12, 16, 20, 24, 32, "
      "48 or 64 bytes)",
      "W: CANdb-Import-Warning (line 4): Message 'Huge': frame length 65: a CAN frame holds 64 bytes at most",
      "W: CANdb-Import-Warning (line 7): Message 'Empty': frame length 0, yet it has 1 signal: kept as the file places "
      "them",
      "W: CANdb-Import: signal \"C\" of message \"Odd\" left out: end bit 107 past the end of its 13-byte frame",
      "W: CANdb-Import: signal \"E\" of message \"Huge\" left out: start bit 512 past the end of its 65-byte frame (a CAN "
      "frame holds 64 bytes at most)"},
     "3 messages with frame lengths no CAN frame has"},
    {"an unknown attribute, an inverted multiplexor range and a NUL character in a unit",
     "BO_ 800 Mx: 8 ECU\n"
     " SG_ S M : 0|4@1+ (1,0) [0|15] \"\" X\n"
     " SG_ V m9 : 16|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ N : 24|8@1+ (1,0) [0|255] \"k\0m/h\" X\n"
     "SG_MUL_VAL_ 800 V S 9-2;\n"
     "BA_ \"Nope\" BO_ 800 1;\n"s,
     {"Mx.S 15 0,4,I 0x00000320,0 MUX_SIGNAL ", "Mx.V 255 16,8,I 0x00000320,0 9,0,4,I ", "Mx.N 255 24,8,I 0x00000320,0  "},
     "1 unreadable statement, 1 NUL character of a text",
     {"W: CANdb-Import-Warning (line 4): 1 NUL character left out of the text \"km/h\"",
      "E: CANdb-Import-Error (line 5): Malformed value range 9-2 for multiplexor values: its end lies below its start",
      "W: CANdb-Import-Warning (line 5): Statement skipped: SG_MUL_VAL_ 800 V S 9-2;",
      "E: CANdb-Import-Error (line 6): Attribute 'Nope' not found"}},
    // A long name that is no name (blanks, '-', a letter beyond ASCII) gives one: each such
    // character becomes '_', so that the variable made of the signal has a name the tool accepts.
    {"long names that are no names",
     "BO_ 2364540158 EEC2: 8 ECU\n"
     " SG_ Lock___Front_ : 8|2@1+ (1,0) [0|3] \"\" X\n"
     " SG_ Lock___Front_ : 10|2@1+ (1,0) [0|3] \"\" X\n"
     "BA_DEF_ SG_ \"SystemSignalLongSymbol\" STRING ;\n"
     "BA_ \"SystemSignalLongSymbol\" SG_ 2364540158 Lock___Front_ \"Lock State - Front Axle 1\";\n"
     "BA_ \"SystemSignalLongSymbol\" SG_ 2364540158 Lock___Front_ \"Lock State - Front \xc3\x84" "chse 2\";\n",
     {"EEC2.Lock_State___Front_Axle_1 3 8,2,I 0x0CF004FE,1  ", "EEC2.Lock_State___Front__chse_2 3 10,2,I 0x0CF004FE,1  "},
     "",
     {"W: CANdb-Import: signal \"Lock___Front_\" of message \"EEC2\" (line 2) has the name of another signal of its "
      "message: imported as \"Lock_State___Front_Axle_1\" (its SystemSignalLongSymbol \"Lock State - Front Axle 1\" as a "
      "name)",
      "W: CANdb-Import: signal \"Lock___Front_\" of message \"EEC2\" (line 3) has the name of another signal of its "
      "message: imported as \"Lock_State___Front__chse_2\" (its SystemSignalLongSymbol \"Lock State - Front \xc3\x84" "chse 2\" "
      "as a name)"}},
    // Start bits and lengths the file gets wrong: below 0, beyond 32 bits, past the frame. Each
    // signal is left out, named with the numbers the file writes; none is moved to another place.
    {"start bits and lengths the file gets wrong",
     "BO_ 1712 BMS: 8 BMS\n"
     " SG_ Low_Cell_Voltage : -1|16@0+ (0.001,0) [0|65.535] \"V\" X\n"
     " SG_ NegM : 23|16@0+ (1,0) [0|65535] \"\" X\n"
     " SG_ Big : 4294967295|8@0+ (1,0) [0|255] \"\" X\n"
     " SG_ IntelNeg : -1|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ IntelBig : 4294967296|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ LongLen : 8|4294967304@1+ (1,0) [0|255] \"\" X\n"
     " SG_ Past : 73|8@0+ (1,0) [0|255] \"\" X\n"
     " SG_ Across : 56|16@0+ (1,0) [0|65535] \"\" X\n"
     "BO_ 1713 NoLength: 0 BMS\n"
     " SG_ Far : 4294967295|8@0+ (1,0) [0|255] \"\" X\n"
     " SG_ Near : 7|8@0+ (1,0) [0|255] \"\" X\n",
     {"BMS.NegM 65535 24,16,M 0x000006B0,0  ", "NoLength.Near 255 0,8,M 0x000006B1,0  "},
     "8 signals outside their frames",
     {"W: CANdb-Import-Warning (line 10): Message 'NoLength': frame length 0, yet it has 2 signals: kept as the file "
      "places them",
      "W: CANdb-Import: signal \"Low_Cell_Voltage\" of message \"BMS\" left out: start bit -1",
      "W: CANdb-Import: signal \"Big\" of message \"BMS\" left out: start bit 4294967295 past the end of its 8-byte frame",
      "W: CANdb-Import: signal \"IntelNeg\" of message \"BMS\" left out: start bit -1",
      "W: CANdb-Import: signal \"IntelBig\" of message \"BMS\" left out: start bit 4294967296 past the end of its 8-byte "
      "frame",
      "W: CANdb-Import: signal \"LongLen\" of message \"BMS\" left out: length 4294967304 (1..64 bits)",
      "W: CANdb-Import: signal \"Past\" of message \"BMS\" left out: start bit 73 past the end of its 8-byte frame",
      "W: CANdb-Import: signal \"Across\" of message \"BMS\" left out: start bit 56 (Motorola, 16 bits): end bit 73 past the "
      "end of its 8-byte frame",
      "W: CANdb-Import: signal \"Far\" of message \"NoLength\" left out: start bit 4294967295 past the end of any CAN frame "
      "(64 bytes at most)"},
     "1 message with a frame length no CAN frame has"},
    // A float needs 32 bits and a double 64: a value type for a signal of another length is refused
    // and the signal stays the integer its definition says; 0 is the integer type itself.
    {"float and double types on signals of other lengths",
     "BO_ 100 T: 8 X\n"
     " SG_ F8 : 0|8@1- (1,0) [0|0] \"\" X\n"
     " SG_ D16 : 8|16@1+ (1,0) [0|0] \"\" X\n"
     " SG_ F32 : 24|32@1- (1,0) [0|0] \"\" X\n"
     "BO_ 101 U: 8 X\n"
     " SG_ D64 : 0|64@1- (1,0) [0|0] \"\" X\n"
     "BO_ 102 V: 8 X\n"
     " SG_ I32 : 0|32@1- (1,0) [0|0] \"\" X\n"
     "SIG_VALTYPE_ 100 F8 : 1;\n"
     "SIG_VALTYPE_ 100 D16 : 2;\n"
     "SIG_VALTYPE_ 100 F32 : 1;\n"
     "SIG_VALTYPE_ 101 D64 : 2;\n"
     "SIG_VALTYPE_ 102 I32 : 0;\n"
     "SIG_VALTYPE_ 100 Nope : 1;\n",
     {"T.F8 127 0,8,I 0x00000064,0  ", "T.D16 65535 8,16,I 0x00000064,0  ", "T.F32 3.4028235e+38 24,32,I 0x00000064,0  ",
      "U.D64 1e+308 0,64,I 0x00000065,0  ", "V.I32 2147483647 0,32,I 0x00000066,0  "},
     "1 statement for a message or signal the file lacks, 2 float or double types of signals of other lengths",
     {"W: CANdb-Import-Warning (line 9): Value type FLOAT of signal 'F8' of message 'T' refused: a float has 32 bits, the "
      "signal 8; it stays a signed integer",
      "W: CANdb-Import-Warning (line 10): Value type DOUBLE of signal 'D16' of message 'T' refused: a double has 64 bits, "
      "the signal 16; it stays an unsigned integer",
      "E: CANdb-Import-Error (line 14): Signal not found: 'Nope' in message 'T' (identifier 100)"}},
    // The table keeps the cell that says the multiplexor is missing; the log says which signal.
    {"a multiplexed signal in a message without a multiplexor",
     "BO_ 100 M: 8 X\n"
     " SG_ A : 0|8@1+ (1,0) [0|255] \"\" X\n"
     " SG_ Sel m2 : 8|8@1+ (1,0) [0|255] \"\" X\n",
     {"M.A 255 0,8,I 0x00000064,0  ", "M.Sel 255 8,8,I 0x00000064,0 MUXER invalid ?!? "},
     "",
     {"W: CANdb-Import: signal \"Sel\" of message \"M\" is multiplexed (m2), but its message has no multiplexor: kept with "
      "the Multiplexor cell \"MUXER invalid ?!?\""},
     "1 multiplexed signal in a message without a multiplexor"},
    // Long names that give no name (blanks, signs) leave same-named signals their short name with a
    // suffix; a message without signals outside the CAN range is left out alone.
    {"long names of blanks and a message without signals outside the CAN range",
     "BO_ 100 M: 8 X\n"
     " SG_ Dup : 20|4@1+ (1,0) [0|15] \"\" X\n"
     " SG_ Dup : 24|4@1+ (1,0) [0|15] \"\" X\n"
     " SG_ Dup : 28|4@1+ (1,0) [0|15] \"\" X\n"
     "BO_ 4096 Empty: 8 X\n"
     "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 X\n"
     "BA_DEF_ SG_ \"SystemSignalLongSymbol\" STRING ;\n"
     "BA_ \"SystemSignalLongSymbol\" SG_ 100 Dup \"   \";\n"
     "BA_ \"SystemSignalLongSymbol\" SG_ 100 Dup \" - \";\n",
     {"M.Dup 15 20,4,I 0x00000064,0  ", "M.Dup_2 15 24,4,I 0x00000064,0  ", "M.Dup_3 15 28,4,I 0x00000064,0  "},
     "1 message with an identifier outside the CAN range",
     {"E: CANdb-Import-Error (line 5): Message 'Empty': identifier 4096 (standard, 0x1000) lies outside the CAN range: "
      "left out (it has no signals)",
      "I: CANdb-Import-Info (line 6): Message 'VECTOR__INDEPENDENT_SIG_MSG' (identifier 3221225472), the message for "
      "signals of no frame, has none: left out",
      "W: CANdb-Import: signal \"Dup\" of message \"M\" (line 3) has the name of another signal of its message: imported "
      "as \"Dup_2\"",
      "W: CANdb-Import: signal \"Dup\" of message \"M\" (line 4) has the name of another signal of its message: imported "
      "as \"Dup_3\""}},
    {"every good statement around bad ones",
     "VERSION \"\"\n"
     "BU_ A B\n"
     "BO_ 100 Good1: 8 A\n"
     " SG_ S1 : 0|8@1+ (1,0) [0|255] \"\" B\n"
     "BO_ 200 Bad 8 A\n"
     " SG_ Lost1 : 0|8@1+ (1,0) [0|255] \"\" B\n"
     " SG_ Lost2 : 8|8@1+ (1,0) [0|255] \"\" B\n"
     "BO_ 300 Good2: 8 A\n"
     " SG_ S2 : 0|8@1+ (1,0) [0|255] \"\" B\n"
     " SG_ Broken : 8|8@1+ (1,0) [0|255 \"\" B\n"
     " SG_ S3 : 16|8@1+ (1,0) [0|255] \"\" B\n"
     "BA_DEF_ BO_ \"Cycle\" INT 0;\n"
     "BA_DEF_ BO_ \"Ok\" INT 0 10;\n"
     "BA_ \"Ok\" BO_ x 1;\n"
     "VAL_ 300 S3 1 \"one\" ;\n",
     {"Good1.S1 255 0,8,I 0x00000064,0  ", "Good2.S2 255 0,8,I 0x0000012C,0  ",
      "Good2.S3 255 16,8,I 0x0000012C,0  1=one"},
     "5 unreadable statements (3 signals)",
     {"E: CANdb-Import-Error (line 2): ':' expected", "W: CANdb-Import-Warning (line 2): Statement skipped: BU_ A B",
      "E: CANdb-Import-Error (line 5): ':' expected after message name",
      "W: CANdb-Import-Warning (line 5): Statement skipped with the 2 signals of its message: BO_ 200 Bad 8 A",
      "E: CANdb-Import-Error (line 10): ']' expected after signal name",
      "W: CANdb-Import-Warning (line 10): Statement skipped: SG_ Broken : 8|8@1+ (1,0) [0|255 \"\" B",
      "E: CANdb-Import-Error (line 12): Attribute max value expected",
      "W: CANdb-Import-Warning (line 12): Statement skipped: BA_DEF_ BO_ \"Cycle\" INT 0;",
      "E: CANdb-Import-Error (line 14): Message Id expected",
      "W: CANdb-Import-Warning (line 14): Statement skipped: BA_ \"Ok\" BO_ x 1;"}},
};

}  // namespace

// Runs each case through ImportCanDatabase and checks the same result from several sides: the
// returned count, the table, the report, the texts made from the report, and the program log. The
// checks are EXPECT and not ASSERT, so one wrong case still lets the others run and show what they
// give.
TEST(DbcFieldFaults, EachFaultCostsOnlyWhatIsBadAndIsSaid) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and before the import, so that it holds the lines of this case alone
    // and can be compared as a whole at the end of the loop.
    LogCapture log;
    // A fresh table per case is needed because many cases use the same message names and
    // identifiers, such as First with 100. In a shared table an import would meet the rows of an
    // earlier case and replace them, as the next test shows.
    CdbGrid grid;
    CdbImportReport report;
    // The path is a temporary string. It lives until the end of this full statement, so the
    // pointer from c_str() holds for the duration of the call but must not be kept beyond it.
    const int rows = ImportCanDatabase(WriteTempDbc(c.dbc, "fault.dbc").c_str(), &grid, 1, 0, &report);
    // Only signals that reach the table are counted. The case of the wrong start bits writes 10
    // signals and expects 2, as 8 lie outside their frames.
    EXPECT_EQ(rows, int(c.rows.size()));
    EXPECT_EQ(report.rows, rows);
    // Compared as one text, so the order of the rows counts too: signals stand in the order of the
    // file, also where a multiplexor comes after the signals it selects, as in the cases with
    // Msg0.
    EXPECT_EQ(Joined(Rows(grid)), Joined(c.rows));
    // Signals that are only renamed, and signals that keep just a part of their multiplexor
    // conditions, are treated differently: the partial conditions are counted in this text, the
    // renames are not and have their own check below.
    EXPECT_EQ(CdbLeftOutText(report), c.leftOut);
    EXPECT_EQ(CdbKeptAsWrittenText(report), c.kept);
    // Checked only for cases that expect such a text. The search covers the separator in front and
    // the hint behind, so the text must be a complete part of the summary and not a piece of a
    // longer one.
    if (*c.kept)
      EXPECT_NE(CdbImportSummary(report).find(std::string("; kept as written: ") + c.kept + " (see the Errors tab)."),
                std::string::npos)
          << CdbImportSummary(report);
    // Every signal renamed is logged, counted and named in the tab's summary.
    const auto renamed = std::count_if(c.log.begin(), c.log.end(),
                                       [](const std::string& l) { return l.find(": imported as \"") != std::string::npos; });
    // The expected number comes from the case's own log lines, so a case needs no separate count.
    // The case of signals that share a name has four such lines, two for Lock___Front_ and two for
    // Diff, and so the report must say 4.
    EXPECT_EQ(report.renamedSignals, renamed);
    // With no renames the summary is not searched. The search text is written in the plural, which
    // fits the cases that rename signals: they have 4, 2 and 2 of them. The leading "; " and the
    // closing full stop pin the number, so that 4 is not found inside 14.
    if (renamed)
      EXPECT_NE(CdbImportSummary(report).find("; " + std::to_string(renamed) + " signals imported under other names (their "
                                              "names were taken in their messages) (see the Errors tab)."),
                std::string::npos)
          << CdbImportSummary(report);
    // Both lists are held against the same expectation. A line that reaches only the report or
    // only the program log fails one of these two checks, and the failing one tells which side
    // lacks it.
    EXPECT_EQ(Joined(report.log), Joined(c.log));
    EXPECT_EQ(Joined(log.Lines()), Joined(c.log));   // the program log holds the same lines
  }
}

// Two signals that differ only in case, both in the table from an earlier import with a variable
// each: a file that lists them in the other order replaces each row with its own signal, so every
// variable stays with its signal; a name that differs in case from the table's still meets its row.
TEST(DbcFieldFaults, CaseTwinsOfAnEarlierImportKeepTheirVariables) {
  // The hook answers message boxes with the fixed value 6, so the import runs on without a person
  // should it ask about rows that are already in the table. It is set before the first import and
  // covers both.
  CdbSetMsgBoxHook([](const char*, const char*, int, int) { return 6; });
  CdbGrid grid;
  // The first import lays down the rows in the order of the file: Stop in row 1, STOP in row 2 and
  // Mode in row 3. The lines below that give variable names by row number rely on this order, so
  // the count is asserted before they run.
  ASSERT_EQ(ImportCanDatabase(WriteTempDbc("BO_ 100 Gway: 8 XXX\n"
                                           " SG_ Stop : 5|1@1+ (1,0) [0|1] \"\" XXX\n"
                                           " SG_ STOP : 13|1@1+ (1,0) [0|1] \"\" XXX\n"
                                           " SG_ Mode : 16|8@1+ (1,0) [0|1] \"\" XXX\n",
                                           "twins1.dbc")
                                  .c_str(),
                              &grid, 1, 0),
            3);
  // The variable names stand for what a user enters after an import. They are not in the DBC text,
  // so they can only survive if the second import updates the rows in place.
  grid.SetCell(CDB_COL_VARNAME, 1, "VStop");
  grid.SetCell(CDB_COL_VARNAME, 2, "VSTOP");
  grid.SetCell(CDB_COL_VARNAME, 3, "VMode");
  // The twins come in the other order and with new start bits, 14 for STOP and 6 for Stop, so that
  // the mapping cell shows which signal landed in which row. A match that ignored case from the
  // start would put STOP, listed first, into row 1 with VStop. MODE has no exact partner and must
  // fall back to the row of Mode. The returned 3 counts replaced rows as well as new ones.
  ASSERT_EQ(ImportCanDatabase(WriteTempDbc("BO_ 100 Gway: 8 XXX\n"
                                           " SG_ STOP : 14|1@1+ (1,0) [0|1] \"\" XXX\n"
                                           " SG_ Stop : 6|1@1+ (1,0) [0|1] \"\" XXX\n"
                                           " SG_ MODE : 16|4@1+ (1,0) [0|1] \"\" XXX\n",
                                           "twins2.dbc")
                                  .c_str(),
                              &grid, 1, 0),
            3);
  // Taken out again after the last import of this test, because the hook is a setting of the
  // program and not of the grid: left in place, it would go on answering in tests that run later
  // in the same process.
  CdbSetMsgBoxHook(nullptr);
  // Still 4, the three signals and row 0: the second import added nothing. It is asserted before
  // the loop, which reads rows 1 to 3.
  ASSERT_EQ(grid.RowCount(), 4);
  // Per row: variable name, signal name, mapping and status. The variable names are in the order
  // of the first file, the other cells come from the second. Row 3 therefore shows VMode beside
  // the new spelling MODE and the new length 4.
  const char* expected[][4] = {{"VStop", "Stop", "6,1,I", "128"}, {"VSTOP", "STOP", "14,1,I", "128"},
                               {"VMode", "MODE", "16,4,I", "128"}};
  // Grid rows count from 1 and the expected entries from 0, hence r - 1.
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(grid.Cell(CDB_COL_VARNAME, r), expected[r - 1][0]);
    EXPECT_EQ(grid.Cell(CDB_COL_SIG, r), expected[r - 1][1]);
    EXPECT_EQ(grid.Cell(CDB_COL_MAPPING, r), expected[r - 1][2]);
    EXPECT_EQ(grid.Cell(CDB_COL_STATUS, r), expected[r - 1][3]);
  }
}

// A file with one bad statement every 100 lines (a broken signal inside a message, a broken
// attribute value between messages) gives every row of the same file without them, and one
// "Statement skipped" line per bad statement.
TEST(DbcFieldFaults, OneBadStatementEveryHundredLinesCostsOnlyThose) {
  // The attribute has to be defined before its values are used, since a value of an unknown
  // attribute is an error of its own and would spoil the error count at the end. The limits 0 to
  // 10000 take in the value 100 that is given below. These are 3 lines, which matters for where
  // the bad statements fall.
  std::string clean = "VERSION \"\"\nBU_: ECU GW\nBA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\n";
  // Each message takes 11 lines: BO_, seven SG_, BA_, CM_ and VAL_. With the 3 lines above, the
  // text has 3 + 300 * 11 = 3303 lines. As 11 and 100 share no factor, the place of every
  // hundredth line moves on through the message and meets each of its 11 positions.
  for (int m = 0; m < 300; ++m) {
    // The 300 messages get the identifiers 0 to 299. From 2000 on, still inside the standard range
    // that ends at 2047, the identifiers would be extended ones with bit 31 set. The unsigned term
    // makes the whole expression unsigned, so 2000 is written as 2147485648 and not as a negative
    // number.
    const std::string id = std::to_string(m < 2000 ? m : 0x80000000u + unsigned(m));
    clean += "BO_ " + id + " Msg" + std::to_string(m) + ": 8 ECU\n";
    // Seven signals of 8 bits at 0, 8 and so on up to 48 end at bit 55 and so fit the 8-byte
    // frame. None may be left out, as the row count below is exactly 300 * 7.
    for (int s = 0; s < 7; ++s)
      clean += " SG_ S" + std::to_string(s) + " : " + std::to_string(s * 8) + "|8@1+ (0.5,-1) [0|100] \"u\" GW\n";
    // Statements that name the message and its signals again. If skipping a bad statement took in
    // a neighbour, a comment or a value table would be missing and the cell comparison would find
    // it; a lost BO_ or SG_ would show in the row count.
    clean += "BA_ \"GenMsgCycleTime\" BO_ " + id + " 100;\nCM_ SG_ " + id + " S1 \"comment\";\nVAL_ " + id +
             " S2 0 \"Off\" 1 \"On\" ;\n";
  }
  int badSignals = 0;
  const std::string faulty = InjectBadStatements(clean, 100, &badSignals);
  // Every bad statement is one line of its own, so the difference in line breaks is their number.
  // This needs the clean text to end with a line break, as it does.
  const int injected = CountLines(faulty) - CountLines(clean);
  // These two lines guard the test itself: if the text above is changed so that one kind hardly
  // occurs, the test stops here and does not pass without having tried it. At present the numbers
  // are 21 and 12.
  ASSERT_GT(badSignals, 10);
  ASSERT_GT(injected - badSignals, 3);

  // Two separate tables, so that the faulty file cannot lean on rows that the clean one has
  // already filled in.
  CdbGrid want, got;
  // The clean file is the measure for the other, so its own count is asserted first: 300 * 7 =
  // 2100 rows. If it failed as well, two equally poor tables would compare as equal.
  ASSERT_EQ(ImportCanDatabase(WriteTempDbc(clean, "clean.dbc").c_str(), &want, 1, 0), 300 * 7);
  CdbImportReport report;
  ASSERT_EQ(ImportCanDatabase(WriteTempDbc(faulty, "faulty.dbc").c_str(), &got, 1, 0, &report), 300 * 7);
  // Must come before the loop, which reads `got` at the row numbers of `want`.
  ASSERT_EQ(got.RowCount(), want.RowCount());
  // Every column of every signal row is compared, so that a comment, value table or attribute lost
  // beside a bad statement is noticed. ASSERT ends the test at the first difference, since one
  // shifted row would otherwise bring a failure for each cell of the rows after it.
  for (int r = 1; r < want.RowCount(); ++r)
    for (int c = 0; c < CDB_COLUMNS; ++c) ASSERT_EQ(got.Cell(c, r), want.Cell(c, r)) << "row " << r << " column " << c;
  // 33 here and 21 in the next line. The second count covers the broken signals alone, as no
  // message statement is broken and so no good signal is lost with its message.
  EXPECT_EQ(report.badStatements, injected);
  EXPECT_EQ(report.signalsInBadStatements, badSignals);
  // The search text has a colon and a blank right after "skipped". It does not match the other
  // wording, "Statement skipped with the 2 signals of its message:", which the log uses for a
  // broken BO_ line, so a message lost by mistake would make this count fall short.
  EXPECT_EQ(std::count_if(report.log.begin(), report.log.end(),
                          [](const std::string& l) { return l.find(": Statement skipped: ") != std::string::npos; }),
            injected);
  // One error per bad statement and none that follows from it. If a good signal were lost, the CM_
  // or VAL_ statement naming it later would add a "not found" error and raise this number.
  EXPECT_EQ(report.errors, injected);
}

// Import for several buses, save the application, load it again: every row keeps its identifier,
// bus and multiplexor cells (an identifier never reaches into the bits that the record keeps the
// bus in).
TEST(DbcFieldFaults, IdentifierBusAndMultiplexorSurviveSaveAndLoad) {
  // The identifiers sit at the ends of their ranges: 2047 is the highest standard one, 2684354559
  // is 0x1FFFFFFF with bit 31 set, the highest extended one, and 2147483648 is the extended
  // identifier 0. BadStd has bit 30 set and must be left out. Casc has a multiplexor that is
  // itself multiplexed, so its rows carry three kinds of multiplexor cell.
  const std::string dbc = WriteTempDbc(
      "BO_ 1073743490 BadStd: 8 XXX\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
      "BO_ 2047 Top: 8 XXX\n SG_ B : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
      "BO_ 2684354559 TopExt: 8 XXX\n SG_ C : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
      "BO_ 2147483648 Zero: 8 XXX\n SG_ D : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
      "BO_ 100 Casc: 8 XXX\n SG_ MUX_A M : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
      " SG_ MUX_B m2M : 8|8@0+ (1,0) [0|255] \"\" XXX\n SG_ B0 m0 : 16|8@1+ (1,0) [0|255] \"\" XXX\n"
      "SG_MUL_VAL_ 100 MUX_B MUX_A 2-2;\nSG_MUL_VAL_ 100 B0 MUX_B 0-0;\n",
      "round_trip_faults.dbc");
  // Kept in a named string because the boot options below take only a pointer to the text. The
  // string has to live until the second boot is done.
  const std::string app = TempDbcDir() + "round_trip_faults.rxb";
  // Declared outside the block, since it carries the cells over from the first session to the
  // second. It holds copies: the table itself is a global that the second boot fills anew.
  std::vector<std::vector<std::string>> saved;
  {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    CdbTab_Init();
    // The table is shared by the whole process. It is emptied first so that the saved rows are
    // those of the imports below alone.
    ClearCdbSignalTable();
    // Each import gives 6 rows: one each for Top, TopExt and Zero and three for Casc, while the
    // signal of BadStd is left out. Bus 255 sets all eight low bits, so an identifier and a bus
    // that overlapped when packed together would change each other. The bus number is streamed to
    // tell which import failed.
    for (int bus : {1, 2, 3, 4, 5, 255}) EXPECT_EQ(CdbTab_ImportFile(dbc.c_str(), bus, 0), 6) << bus;
    for (int r = 1; r < CdbSignalTable.RowCount(); ++r)
      saved.push_back({std::string(CdbSignalTable.Cell(CDB_COL_BUS, r)), std::string(CdbSignalTable.Cell(CDB_COL_MSGDEF, r)),
                       std::string(CdbSignalTable.Cell(CDB_COL_MUX, r))});
    // Has to happen before the shutdown, while the table is still filled. It is asserted because
    // without a file written here the second boot would have nothing of this session to compare.
    ASSERT_TRUE(SaveProgramFile(app.c_str(), SAVE_ALL_BUT_FONT_DATA));
    Harness_Shutdown();
  }
  // New options for the second session, which differ from the first in the application file. The
  // table is not imported again, so whatever the checks below find in it must have come from that
  // file.
  HarnessBootOptions boot;
  boot.appFile = app.c_str();
  boot.run = false;
  ASSERT_EQ(Harness_Boot(boot), 1);
  // One more than `saved`, for row 0. This also keeps the loop inside `saved`, which it reads at r
  // - 1.
  ASSERT_EQ(size_t(CdbSignalTable.RowCount()), saved.size() + 1);
  for (int r = 1; r < CdbSignalTable.RowCount(); ++r) {
    // Names the row in a failure. As the rows were saved bus by bus, its number leads back to the
    // import and the signal.
    SCOPED_TRACE(r);
    EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_BUS, r), saved[size_t(r - 1)][0]);
    // The text holds the number and the standard or extended mark together, so the extended
    // identifier 0 must come back as extended and not turn into the standard identifier 0.
    EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_MSGDEF, r), saved[size_t(r - 1)][1]);
    EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_MUX, r), saved[size_t(r - 1)][2]);
  }
  Harness_Shutdown();
}
