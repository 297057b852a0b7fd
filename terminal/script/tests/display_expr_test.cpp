/*
 * Evaluates display-language expressions against four small variables and compares the value,
 * type, stop offset, text and error code that come back. Most tests pass text to EvalSum. The
 * array and side-effect tests instead point the global IntpCursor at a text and call the parser
 * directly, so they save and restore that cursor. Evaluation mode, first error text, loop
 * variables, display array and last key are process-wide, and SetUp resets only some of them. A
 * derived fixture adds a virtual clock for the date and time names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/can/can_signals.h"
#include "terminal/can/pdo_channels.h"
#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tests/expr_eval_support.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/var_update.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/script/builtin_names.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_array.h"
#include "terminal/script/display_vars.h"

namespace {
// A small application: SPEED (int), TEMP (float, 0..250), NAME (string), SIG (CAN signal).
class DisplayExpr : public ::testing::Test {
 protected:
  // Rebuilds the variables and resets the evaluation mode, error text and log source before each
  // test. Loop variables and the last key are not reset here, so a test that depends on them sets
  // them itself.
  void SetUp() override {
    KLV_Init(1);
    IntpLocation = {-1, -1, -1};   // no event or page line is being interpreted: reports carry no place
    VAR_ClearAll();
    Define(0, "SPEED", CDT_INTEGER16);
    Define(1, "TEMP", CDT_REAL32);
    Define(2, "NAME", CDT_VISIBLE_STRING);
    Define(3, "SIG", CDT_INTEGER32);
    // The index is built after all four names are written, because later lookups by name depend on
    // it.
    VAR_BuildNameIndex();
    EEP_VarDef* t = VAR_GetDef(1);
    t->minimum = 0;
    t->maximum = 250;
    // Five bytes copy the four letters and the terminating zero.
    std::memcpy(t->unit, "degC", 5);
    VAR_GetVals(0)->intValue = 42;
    VAR_GetVals(0)->value = 42;
    VAR_GetVals(0)->valid = 1;
    VAR_GetVals(1)->value = 21.5;
    VAR_GetVals(1)->valid = 1;
    VAR_SetStringValue(2, "hello");
    // These fields are read back as components: byte order 'M' and type 'S' each read as 1, and
    // the identifier 0x123 on bus 2 reads with bit 30 set.
    EEP_VarDef* s = VAR_GetDef(3);
    s->channel = VAR_CHANNEL_CAN_SIGNAL;
    s->sig.factor = 0.5f;
    s->sig.byteOrder = 'M';
    s->sig.type = 'S';
    s->sig.firstBit = 8;
    s->sig.nbits = 12;
    s->sig.idWord = 0x123;
    s->sig.bus = 2;
    DisplayArray_Clear();
    IntpEvalMode = 0;
    IntpFirstErrorText[0] = 0;
    LogSourceId = 0;
  }
  void TearDown() override {
    IntpEvalMode = 0;
    LogSourceId = 0;
  }
  // Clearing the whole name field first supplies the terminating zero, since only the letters are
  // copied. The length is not checked, so a name must be shorter than the field.
  static void Define(int n, const char* name, int type) {
    EEP_VarDef* d = VAR_GetDef(n);
    std::memset(d->name, 0, sizeof d->name);
    std::memcpy(d->name, name, std::strlen(name));
    d->dataType = static_cast<uint8_t>(type);
    d->channel = VAR_CHANNEL_NONE;
  }
};

TEST_F(DisplayExpr, Operands) {
  struct {
    const char* text;
    int mode;
    int32_t value;
    uint32_t type;
  } cases[] = {
      {"12", 0, 12, 1},         {"1.5", 0, 1, 2},     {"10", 1, 16, 1},   {"-2.5e1", 0, -25, 2},
      {"!0", 0, 1, 1},          {"~0", 0, -1, 1},     {"'A'", 0, 65, 1},  {"-k", 0, -7, 1},
      {"k", 0, 7, 1},           {"<SelectVar>", 0, 0, 1},
  };
  // Loop variables are indexed by letter, so k is slot 10. The cases "k" and "-k" rely on this 7.
  IntpLoopVars['k' - 'a'] = 7;
  for (const auto& c : cases) {
    EvalResult r = EvalSum(c.text, c.mode);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.type, c.type) << c.text;
  }
  int before = IntpPlaceholderCount[1];
  EvalSum("<SelectMe>");
  EXPECT_EQ(IntpPlaceholderCount[1], before + 1);
  // Inspect mode must not count placeholders, so the counter stays at the one increment made by
  // the normal evaluation above.
  IntpEvalMode = INTP_MODE_INSPECT;
  EvalSum("<Sel>");
  EXPECT_EQ(IntpPlaceholderCount[1], before + 1);
}

TEST_F(DisplayExpr, UnknownNamesAreSyntaxErrors) {
  EvalResult r = EvalSum("nosuch + 1");
  EXPECT_EQ(r.error, 2);
  EXPECT_EQ(r.type, 15u);
  // The stop offset is where parsing ended: 6 is the length of "nosuch", so the rest of the text
  // was not read.
  EXPECT_EQ(r.stop, 6);
  r = EvalSum("limit");   // five letters: not the name lim
  EXPECT_EQ(r.error, 2);
  // The arguments are value, lower bound and upper bound, and either bound may be left out. With
  // an empty lower bound 9 is cut to 3; without an upper bound -4 is raised to 0.
  EXPECT_EQ(EvalSum("lim(1, 2, 3)").value, 2);
  EXPECT_EQ(EvalSum("lim(9,,3)").value, 3);
  EXPECT_EQ(EvalSum("lim(-4, 0)").value, 0);
}

TEST_F(DisplayExpr, VariablesAndComponents) {
  EXPECT_EQ(EvalSum("SPEED * 2").value, 84);
  EvalResult r = EvalSum("TEMP");
  EXPECT_EQ(r.type, 2u);
  EXPECT_DOUBLE_EQ(r.d, 21.5);
  r = EvalSum("TEMP.ma");
  EXPECT_EQ(r.value, 250);
  EXPECT_EQ(r.type, 2u);
  r = EvalSum("TEMP.un");
  EXPECT_EQ(r.text, "degC");
  r = EvalSum("NAME + \"!\"");
  EXPECT_EQ(r.text, "hello!");
  EXPECT_EQ(EvalSum("NAME == \"hello\"").value, 1);
  EXPECT_EQ(EvalSum("SPEED.va").value, 1);
  EXPECT_EQ(EvalSum("SPEED.ty").value, CDT_INTEGER16);
  EXPECT_EQ(VAR_GetVals(0)->flags & 1, 1);   // read by the display

  r = EvalSum("SPEED.xx");
  EXPECT_EQ(r.value, 42);   // an unknown component yields the value ...
  EXPECT_STREQ(IntpFirstErrorText, "INTP: Invalid var-component .");   // ... and is reported

  r = EvalSum("SPEED.il");
  EXPECT_EQ(r.stop, 5);   // a data-format suffix is no component: the reference ends at the name

  EXPECT_EQ(EvalSum("SIG.bo").value, 1);
  EXPECT_EQ(EvalSum("SIG.st").value, 1);
  EXPECT_EQ(EvalSum("SIG.fb").value, 8);
  EXPECT_EQ(EvalSum("SIG.nb").value, 12);
  EXPECT_DOUBLE_EQ(EvalSum("SIG.sf").d, 0.5);
  EXPECT_EQ(static_cast<uint32_t>(EvalSum("SIG.ci").value), 0x123u | (1u << 30));
  EXPECT_EQ(EvalSum("SPEED.bo").value, 0);   // no CAN signal

  // Removes the report left by SPEED.xx, so the text checked next can only come from NOSUCH.
  IntpFirstErrorText[0] = 0;
  r = EvalSum("NOSUCH");
  EXPECT_EQ(r.value, 0);
  EXPECT_STREQ(IntpFirstErrorText, "INTP: Invalid var-reference (NOSUCH).");
  EXPECT_EQ(r.error, 0);
  // Mode 6 turns the missing variable into error 33, where mode 0 yields 0 with a report and no
  // error.
  IntpEvalMode = 6;
  EXPECT_EQ(EvalSum("NOSUCH").error, 33);
  IntpEvalMode = 0;
  EXPECT_EQ(EvalSum("NOSUCH", 8).type, 0u);   // a string expected: no value, no message
}

TEST_F(DisplayExpr, AssignComponents) {
  // The third argument selects the source of the new value: 1 takes the last argument as an
  // integer, 2 the double before it, 3 the text. Component 0 means the variable's own value. The
  // result is 1 on success and 0 for an index such as 255 that has no variable.
  EXPECT_EQ(AssignVarComponent(0, 0, 1, nullptr, 0, 7), 1);
  EXPECT_EQ(EvalSum("SPEED").value, 7);
  AssignVarComponent(1, 0, 2, nullptr, 3.25, 3);
  EXPECT_DOUBLE_EQ(EvalSum("TEMP").d, 3.25);
  AssignVarComponent(0, VarComp('u', 't'), 1, nullptr, 0, 5);
  // The ti component reads 100 times ut: 5 gives 500.
  EXPECT_EQ(EvalSum("SPEED.ti").value, 500);
  EXPECT_EQ(EvalSum("SPEED.ut").value, 5);
  AssignVarComponent(0, VarComp('v', 'a'), 1, nullptr, 0, 0);
  EXPECT_EQ(EvalSum("SPEED.va").value, 0);
  AssignVarComponent(0, VarComp('i', 'n'), 1, nullptr, 0, 99);
  EXPECT_EQ(EvalSum("SPEED.in").value, 99);
  AssignVarComponent(0, VarComp('o', 'd'), 1, nullptr, 0, 1);
  EXPECT_EQ(EvalSum("SPEED.od").value, 1);
  EXPECT_EQ(EvalSum("SPEED.od").value, 0);   // consumed
  AssignVarComponent(2, 0, 3, "world", 0, 0);
  EXPECT_EQ(EvalSum("NAME").text, "world");

  AssignVarComponent(3, VarComp('s', 'f'), 2, nullptr, 2.0, 2);
  EXPECT_FLOAT_EQ(VAR_GetDef(3)->sig.factor, 2.0f);
  float before = VAR_GetDef(0)->sig.factor;
  AssignVarComponent(0, VarComp('s', 'f'), 2, nullptr, 9.0, 9);   // no CAN signal: nothing changes
  EXPECT_EQ(VAR_GetDef(0)->sig.factor, before);
  AssignVarComponent(3, VarComp('s', 't'), 1, nullptr, 0, 2);
  // The type component is a number outside and a letter inside: 2 is stored as 'F', while 'S'
  // reads as 1.
  EXPECT_EQ(VAR_GetDef(3)->sig.type, 'F');
  EXPECT_EQ(AssignVarComponent(255, 0, 1, nullptr, 0, 1), 0);

  // var(...) = expression assigns through the pending assignment
  EvalSum("var(\"SPEED\") = 3 * 4", 0x40);
  EXPECT_EQ(VAR_GetVals(0)->intValue, 12);
  LogSourceId = 2;
  EvalResult r = EvalSum("var(\"speed\") = 1", 0x40);   // no variable: nothing is run
  EXPECT_EQ(r.error, 2);
}

TEST_F(DisplayExpr, VarByNameAndIndexFromText) {
  EXPECT_EQ(EvalSum("var(\"SPEED\")").value, 42);
  EXPECT_EQ(EvalSum("var(\"TEMP.ma\")").value, 250);
  EXPECT_EQ(EvalSum("var(\"TEMP\").ma").value, 250);
  IntpLoopVars['s' - 'a'] = 0;
  EXPECT_EQ(EvalSum("var(\"2+3\")").value, 2);   // no variable name: evaluated as one operand
  // The inner parentheses make the sum one operand, so it is evaluated whole.
  EXPECT_EQ(EvalSum("var(\"(2+3)\")").value, 5);
  EXPECT_EQ(EvalSum("var((1) ? \"SPEED\" : \"TEMP\")").value, 42);
  // TEMP holds 21.5, and the integer field cuts it to 21.
  EXPECT_EQ(EvalSum("var((0) ? \"SPEED\" : \"TEMP\")").value, 21);
  EXPECT_EQ(GetVarIndexFromText("SPEED"), 0);
  EXPECT_EQ(GetVarIndexFromText(" TEMP"), 1);
  // The results above the index range tell failures apart: 32765 for a variable followed by more
  // text, 32766 for a string literal, 32767 for empty text or an unknown name.
  EXPECT_EQ(GetVarIndexFromText("SPEED+1"), 32765);
  EXPECT_EQ(GetVarIndexFromText("SPEED.ut"), 32765);
  EXPECT_EQ(GetVarIndexFromText("\"text\""), 32766);
  EXPECT_EQ(GetVarIndexFromText(""), 32767);
  EXPECT_EQ(GetVarIndexFromText("NOSUCH"), 32767);
  EXPECT_EQ(GetVarIndexFromText("var(\"TEMP\")"), 1);
}

TEST_F(DisplayExpr, ArrayElementsAndBounds) {
  FloatArray_ElementAddress(&DisplayArray, 2, 3, 1)[0] = 4.5f;
  EvalResult r = EvalSum("arr[2][3][1]");
  EXPECT_EQ(r.type, 2u);
  EXPECT_DOUBLE_EQ(r.d, 4.5);
  // The array is 100 x 10 x 4 with the last index running fastest: (2 * 10 + 3) * 4 + 1 = 93.
  EXPECT_EQ(&DisplayArray.elements[93], FloatArray_ElementAddress(&DisplayArray, 2, 3, 1));
  FloatArray_ElementAddress(&DisplayArray, 99, 0, 0)[0] = 7.0f;
  EXPECT_DOUBLE_EQ(EvalSum("arr[200][0][0]").d, 7.0);   // clamped to the last row
  EXPECT_DOUBLE_EQ(EvalSum("arr[-5][0][0]").d, 0.0);
  r = EvalSum("arr[0..9]");
  // A range yields an accessor instead of a number: types 16 to 19 select one of four slots by
  // type - 16. Indices left out cover their whole dimension, so ten rows give 10 * 10 * 4 = 400
  // elements.
  EXPECT_GE(r.type, 16u);
  EXPECT_LE(r.type, 19u);
  EXPECT_EQ(ArrayAccessors[r.type - 16].count, 400);
  FloatArrayAccess a;
  FloatArrayAccess_Init(&a, &DisplayArray);
  const char* saved = IntpCursor;
  IntpCursor = "[0][0..5][0]";
  // The result tells which index spans a range, counted from 0, and is 3 when none does.
  EXPECT_EQ(FloatArrayAccess_ParseIndices(&a, 0), 1);
  EXPECT_EQ(a.count, 6);
  IntpCursor = "[0][0][1..2]";
  EXPECT_EQ(FloatArrayAccess_ParseIndices(&a, 0), 2);
  IntpCursor = "[5..2][0][0]";
  EXPECT_EQ(FloatArrayAccess_ParseIndices(&a, 0), 3);
  // A descending range shrinks to its first index, so 5..2 selects only 5 and counts as no range.
  EXPECT_EQ(a.last[0], 5);
  IntpCursor = "[10][3]";
  // With 1 as the second argument the written indices start at 1, so 10 and 3 become 9 and 2. The
  // missing third index runs to its last element, 3.
  FloatArrayAccess_ParseIndices(&a, 1);
  EXPECT_EQ(a.last[0], 9);
  EXPECT_EQ(a.last[1], 2);
  EXPECT_EQ(a.last[2], 3);
  IntpCursor = saved;
  EXPECT_EQ(EvalSum("arr.dim 0").value, 100);
  EXPECT_EQ(EvalSum("arr.dim(2)").value, 4);
  EXPECT_EQ(EvalSum("arr.dim 7").value, 0);
  // Unlike an index in an expression, the address function does not clamp: one past the end of a
  // dimension gives null.
  EXPECT_EQ(FloatArray_ElementAddress(&DisplayArray, 100, 0, 0), nullptr);
  EXPECT_EQ(FloatArray_ElementAddress(&DisplayArray, 0, 10, 0), nullptr);

  // 20 * 20 * 11 is 4400 elements, which is refused and leaves the old dimensions in place; 40 *
  // 10 * 10 is 4000 and fits.
  EXPECT_EQ(FloatArray_Init(&DisplayArray, 20, 20, 11), 0);
  EXPECT_EQ(DisplayArray.dim[0], 100);
  EXPECT_EQ(FloatArray_Init(&DisplayArray, 40, 10, 10), 1);
  EXPECT_EQ(FloatArray_Init(&DisplayArray, 70000, 70000, 0), 1);   // no elements at all
  EXPECT_EQ(EvalSum("arr[3][3][3]").value, 0);
  DisplayArray_Clear();
}

TEST_F(DisplayExpr, ArrayAssignAndFormat) {
  FloatArrayAccess a;
  FloatArrayAccess_Init(&a, &DisplayArray);
  const char* saved = IntpCursor;
  // The name i takes each index of the range while the right side is evaluated, so row 9 receives
  // 81. The order matters: parse the indices, step over the equals sign, then assign from the
  // cursor.
  IntpCursor = "[i=0..9][0][0] = i*i";
  FloatArrayAccess_ParseIndices(&a, 0);
  INTP_SkipAssign();
  FloatArrayAccess_AssignFromText(&a);
  EXPECT_FLOAT_EQ(*FloatArray_ElementAddress(&DisplayArray, 9, 0, 0), 81.0f);
  // Outer braces follow the first index and inner braces the second, so element [1][1][0] becomes
  // 4.5.
  IntpCursor = "[0..1][0..1][0] = {{1,2},{3,4.5}}";
  FloatArrayAccess_ParseIndices(&a, 0);
  INTP_SkipAssign();
  FloatArrayAccess_AssignFromText(&a);
  EXPECT_FLOAT_EQ(*FloatArray_ElementAddress(&DisplayArray, 1, 1, 0), 4.5f);
  EXPECT_FLOAT_EQ(*FloatArray_ElementAddress(&DisplayArray, 0, 1, 0), 2.0f);
  char buf[64];
  EXPECT_EQ(FloatArrayAccess_Format(&a, buf, sizeof buf, 0), 1);
  EXPECT_STREQ(buf, "{{1,2},{3,4.5}}");
  IntpCursor = "[2..3][0..1][0]";
  FloatArrayAccess_ParseIndices(&a, 0);
  FloatArrayAccess_Format(&a, buf, sizeof buf, 0);
  // The 4 and 9 are the squares stored in rows 2 and 3 by the first assignment; column 1 was never
  // written.
  EXPECT_STREQ(buf, "{{4,0},{9,0}}");
  IntpCursor = "[0..99]";
  FloatArrayAccess_ParseIndices(&a, 0);
  char small[17];
  // The byte behind the 16 handed to the formatter is a guard: the long text must be cut and
  // terminated at byte 15 without touching it.
  small[16] = 'Z';
  FloatArrayAccess_Format(&a, small, 16, 2);
  EXPECT_EQ(small[15], 0);
  EXPECT_EQ(small[16], 'Z');
  EXPECT_EQ(FloatArrayAccess_Format(&a, small, 15, 0), 0);
  EXPECT_STREQ(small, "");
  IntpCursor = saved;
}

TEST_F(DisplayExpr, BuiltinFunctions) {
  // 0x28 has bits 3 and 5 set: nbit mode 0 counts them as 2, and mode 2 gives 6, the width up to
  // the top bit. Likewise nb(8) is 4. The sine uses 1024 steps per turn, so 768 is its lowest
  // point.
  struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"always", 1},        {"never", 0},         {"int(7.9)", 7},     {"int(-7.9)", -7},    {"isin(0)", 0},
      {"isin(-1)", 0},      {"isin(511)", 0},     {"isin(768)", -32766}, {"nbit(0x28, 2)", 6}, {"nbit(0x28, 0)", 2},
      {"nbit(0x28, 3)", 0}, {"nb(8)", 4},         {"random(-1)", -1},  {"val(\"2*3\")", 6},  {"xx", 0},
      {"dw", LCD_GetWidth()}, {"ymax", LCD_GetHeight() - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(EvalSum(c.text).value, c.value) << c.text;
  EXPECT_EQ(EvalSum("isin(256)").value, EvalSum("isin(255)").value);
  EXPECT_EQ(EvalSum("xx").type, 0u);
  EXPECT_EQ(CalcAbsoluteY, 1);
  // Random results have no fixed expected value, so repeated draws are checked against their
  // bounds.
  for (int i = 0; i < 50; ++i) {
    int32_t r = EvalSum("random(-3)").value;
    EXPECT_GE(r, -3);
    EXPECT_LE(r, 1);
    EXPECT_LT(EvalSum("random(10)").value, 10);
  }
  // Each # is a place: the float is padded with a blank, the integer below with zeros. Without a
  // width, hex$ writes eight digits.
  EXPECT_EQ(EvalSum("str(\"##.#\", 3.5)").text, " 3.5");
  EXPECT_EQ(EvalSum("str(\"#### V\", 42)").text, "0042 V");
  EXPECT_EQ(EvalSum("hex$(255, 2)").text, "FF");
  EXPECT_EQ(EvalSum("hex$(4660)").text, "00001234");
  // The letter ä is 0xE4 in Latin-1 and 0x84 in code page 437.
  EXPECT_EQ(EvalSum("a2t(\"\xe4\")").text, "\x84");
  EXPECT_EQ(EvalSum("type2str(4)").text, INTP_DataTypeName(4));
  EXPECT_EQ(EvalSum("sa[-1]").text, "");
  ProtState.userTimers[3] = 0;
  ProtState.userTimers[4] = 5;
  // A user timer tests as 1 once it has reached 0, while the tv form gives the remaining count.
  EXPECT_EQ(EvalSum("t3").value, 1);
  EXPECT_EQ(EvalSum("t4").value, 0);
  EXPECT_EQ(EvalSum("tv4").value, 5);
  EXPECT_EQ(EvalSum("obd").error, 15);
}

TEST_F(DisplayExpr, SystemObjectsAndPrefixes) {
  APPL_UserSettings().nv[3] = 77;
  EXPECT_EQ(EvalSum("nv[3]").value, 77);
  EXPECT_EQ(EvalSum("nv[32]").value, 0);
  EXPECT_STREQ(IntpFirstErrorText, "INTP: Illegal array index: nv[32].");
  APPL_SetFileName("/apps/demo/plant.cvt");
  // The name drops the directory and the extension, while fname keeps the whole path.
  EXPECT_EQ(EvalSum("appl.name").text, "plant");
  EXPECT_EQ(EvalSum("appl.fname").text, "/apps/demo/plant.cvt");
  EXPECT_EQ(EvalSum("appl.other").text, "");
  APPL_SetFileName("");
  PdoChannels[1].frame.data[2] = 0xAB;
  PdoChannels[1].newData = 255;
  // Index 10 masked with 7 selects byte 2, the one filled above.
  EXPECT_EQ(EvalSum("pdo[1].d[10]").value, 0xAB);   // the byte index is masked to 0..7
  EXPECT_EQ(EvalSum("pdo[1].rcv").value, 1);
  EXPECT_EQ(EvalSum("pdo[1].r").value, 0);          // consumed
  EvalResult r = EvalSum("pdo[4].c");
  EXPECT_EQ(r.error, 17);
  EXPECT_EQ(EvalSum("pdo[0]").error, 2);
  // The prefixes reach their handlers and leave the rest of the expression intact.
  r = EvalSum("sys.vcap + ser1.conf + logger.state + 5");
  // Each of the three prefixed names contributes 0, so only the final 5 remains.
  EXPECT_EQ(r.value, 5);
  EXPECT_EQ(r.error, 0);
  // A line component reads the line's number; a line name that no line carries is an index error.
  EXPECT_EQ(EvalSum("display.li[4].nr + dia.ch[0].n_samples + 1").value, 5);
  EXPECT_EQ(EvalSum("display.nosuchline.xp").error, 17);
}

// k?(key) names the key as the key-name reader does (any case, or a number with or without '#') and
// consumes the last key only when it matches.
TEST_F(DisplayExpr, KeyTestsReadKeyNamesAndNumbers) {
  struct Case {
    int last;
    const char* text;
    int value;
    int left;   // the last key afterwards
  } cases[] = {
      {13, "kx(ENTER)", 1, 0}, {13, "kx(ret)", 1, 0},  {13, "kx( #13 )", 1, 0}, {72, "kx(UP)+2", 3, 0},
      {72, "kx(DOWN)", 0, 72}, {59, "kx(F1)", 1, 0},   {60, "kx(F1)", 0, 60},   {0, "kx(#0)", 0, 0},
      {13, "kx(ENTERX)", 0, 13},
  };
  for (const Case& c : cases) {
    INTP_HandleKey(c.last);
    EXPECT_EQ(EvalSum(c.text).value, c.value) << c.text;
    EXPECT_EQ(INTP_LastKey(0, 0), c.left) << c.text;
  }
  // Leaves no key pending, since the last key outlives the test.
  INTP_HandleKey(0);
}

TEST_F(DisplayExpr, LiveValuesAreReportedToTheContext) {
  struct {
    const char* text;
    int live;
  } cases[] = {{"1 + 2 * 3", 0}, {"SPEED + 1", 1}, {"rtc.h", 1}, {"ti", 1}, {"int(2.5)", 0}, {"sys.x", 1}};
  for (const auto& c : cases) {
    // A new context for each case keeps a live mark from carrying over. The mark is set by values
    // that can change between evaluations, such as variables and clock names, and not by
    // constants.
    ParseContext ctx;
    INTP_InitParseContext(&ctx, c.text);
    INTP_CtxEvalInt(&ctx);
    EXPECT_EQ(ctx.live, c.live) << c.text;
  }
}

TEST_F(DisplayExpr, ValNeverHasSideEffects) {
  const char* saved = IntpCursor;
  IntpCursor = "var(\"SPEED\") = 5";
  // The same 0x40 flag lets EvalSum carry out an assignment; here SPEED must keep its 42.
  CalcSumPure(0x40);
  IntpCursor = saved;
  EXPECT_EQ(VAR_GetVals(0)->intValue, 42);
  AssignVarComponent(0, VarComp('o', 'd'), 1, nullptr, 0, 1);
  IntpCursor = "SPEED.od";
  EXPECT_EQ(CalcSumPure(0), 1);
  IntpCursor = "SPEED.od";
  EXPECT_EQ(CalcSumPure(0), 1);   // not consumed
  IntpCursor = saved;
  // An ordinary read sets flag bit 0, so it is cleared first to show that val() leaves it alone.
  VAR_GetVals(0)->flags = 0;
  EXPECT_EQ(EvalSum("val(\"SPEED\")").value, 42);
  EXPECT_EQ(VAR_GetVals(0)->flags & 1, 0);
}

TEST_F(DisplayExpr, RotaryReferences) {
  int32_t pos = EvalSum("rot.p").value;
  RotaryRefs.offset = 10;
  EXPECT_EQ(EvalSum("rot.p").value, pos + 10);
  RotaryRefs.offset = 0;
  // The left reference lies 25 steps from the position, so a left step is pending; reading it in
  // normal mode consumes it.
  RotaryRefs.leftStep = pos + 25;
  IntpEvalMode = INTP_MODE_INSPECT;
  EXPECT_EQ(EvalSum("rot.lb").value, 1);
  EXPECT_EQ(RotaryRefs.leftStep, pos + 25);   // inspecting consumes nothing
  IntpEvalMode = 0;
  EXPECT_EQ(EvalSum("rot.lb").value, 1);
  EXPECT_EQ(RotaryRefs.leftStep, pos);         // out of reach: back to the position
  // One step to the right is pending: the first read reports it and moves the reference, so the
  // second gives 0.
  RotaryRefs.right = pos - 1;
  EXPECT_EQ(EvalSum("rot.r").value, 1);
  EXPECT_EQ(EvalSum("rot.r").value, 0);
  EXPECT_EQ(RotaryRefs.used & 6, 6);
}

class VirtualClock : public DisplayExpr {
 protected:
  void SetUp() override {
    DisplayExpr::SetUp();
    // Switching off before on starts the virtual clock afresh at its fixed date, whatever state it
    // was in.
    Plat_UseVirtualClock(false);
    Plat_UseVirtualClock(true);   // 2026-01-01 00:00:00 UTC
  }
  void TearDown() override {
    Plat_UseVirtualClock(false);
    DisplayExpr::TearDown();
  }
};

TEST_F(VirtualClock, DateAndTimeNames) {
  constexpr int64_t kSecond = 1'000'000'000;
  // The running counters have no known start value, so both are read before the clock moves and
  // only differences are compared. The advance is 49558 seconds.
  int32_t ms0 = EvalSum("ti_ms").value;
  int32_t tenths0 = EvalSum("ti").value;
  Plat_AdvanceVirtualClock((13 * 3600 + 45 * 60 + 58) * kSecond);
  EXPECT_EQ(EvalSum("rtc.h").value, 13);
  EXPECT_EQ(EvalSum("rtc.min").value, 45);
  EXPECT_EQ(EvalSum("rtc.sec").value, 58);
  EXPECT_EQ(EvalSum("rtc.year").value, 2026);
  EXPECT_EQ(EvalSum("rtc.yr").value, 2026);
  EXPECT_EQ(EvalSum("rtc.mo").value, 1);
  EXPECT_EQ(EvalSum("rtc.da").value, 1);
  EXPECT_EQ(EvalSum("rtc.dw").value, 4);   // a Thursday
  EXPECT_EQ(EvalSum("rtc.dstr").text, "2026-01-01");
  EXPECT_EQ(EvalSum("rtc.tstr").text, "13:45:58");
  // The packed form is the DOS date and time: seconds halved (58 gives 29), then minute, hour,
  // day, month and years since 1980, each shifted above the last. 2026 gives 46, and 2024 below
  // gives 44.
  EXPECT_EQ(EvalSum("rtc.packed").value, 29 + 45 * 32 + 13 * 2048 + 1 * 65536 + 1 * 2097152 + 46 * 33554432);
  EXPECT_EQ(EvalSum("rtc.pack(2024, 2, 29, 13, 45, 58)").value,
            29 + 45 * 32 + 13 * 2048 + 29 * 65536 + 2 * 2097152 + 44 * 33554432);
  int32_t ms1 = EvalSum("ti_ms").value;
  EXPECT_EQ(ms1 - ms0, (13 * 3600 + 45 * 60 + 58) * 1000);
  EXPECT_EQ(EvalSum("ti").value - tenths0, (13 * 3600 + 45 * 60 + 58) * 10);
  EvalResult r = EvalSum("ti_sec");
  EXPECT_EQ(r.type, 10u);
  // Only a lower bound is checked, because the counter's start value is not subtracted here.
  EXPECT_GE(r.d, 13 * 3600 + 45 * 60 + 58);
}
}  // namespace
