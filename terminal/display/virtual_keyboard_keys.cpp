// The key tables of the virtual keyboard and the characters its keys type.
#include "terminal/display/virtual_keyboard.h"

namespace {
constexpr VKey_Key HIDE{"", 512}, MOVE{"", 513}, NEXT{"", 514}, SHIFT{"", 516}, SYS{"", 517}, SHUT{"", 518},
    BS{"", 8}, ENT{"", 13}, ESC{"", 27}, SP{" ", 32}, UP{"\x1E", 72}, DN{"\x1F", 80}, LT{"\x11", 75},
    RT{"\x10", 77}, NONE{"", 0};
// Layout 1 draws its arrows as symbols.
constexpr VKey_Key SUP{"", 72}, SDN{"", 80}, SLT{"", 75}, SRT{"", 77};
constexpr VKey_Key F1{"F1", 59}, F2{"F2", 60}, F3{"F3", 61}, F4{"F4", 62}, F5{"F5", 63}, F6{"F6", 64},
    F7{"F7", 65}, F8{"F8", 66}, F9{"F9", 67};
constexpr VKey_Key D0{"0", '0'}, D1{"1", '1'}, D2{"2", '2'}, D3{"3", '3'}, D4{"4", '4'}, D5{"5", '5'},
    D6{"6", '6'}, D7{"7", '7'}, D8{"8", '8'}, D9{"9", '9'};
constexpr VKey_Key DOT{".", 46}, COMMA{",", 44}, EXCL{"!", 33}, QUEST{"?", 12}, AMP{"&", 38}, PLUS{"+", 43},
    MINUS{"-", 45}, STAR{"*", 42}, SLASH{"/", 47}, APOS{"'", 39}, OK{"OK", 13};
// Umlauts: Windows-1252 labels (see the header); the codes are the terminal's key codes.
constexpr VKey_Key AE{"\xC4", 124}, OE{"\xD6", 123}, UE{"\xDC", 125}, ae{"\xE4", 134}, oe{"\xF6", 133},
    ue{"\xFC", 135}, SZ{"\xDF", 126};
constexpr VKey_Key L(const char* s) { return {s, int16_t(s[0] + 32)}; }

const VKey_Key kLayout0[3][3] = {{HIDE, UP, ESC}, {LT, OK, RT}, {NEXT, DN, SP}};
const VKey_Key kLayout1[7][1] = {{HIDE}, {SUP}, {SLT}, {SRT}, {SDN}, {ESC}, {ENT}};
const VKey_Key kLayout2[5][5] = {{HIDE, D7, D8, D9, BS},
                                 {PLUS, D4, D5, D6, ESC},
                                 {MINUS, D1, D2, D3, SP},
                                 {STAR, D0, DOT, UP, ENT},
                                 {MOVE, NEXT, LT, DN, RT}};
const VKey_Key kLayout3Land[5][11] = {
    {HIDE, D1, D2, D3, D4, D5, D6, D7, D8, D9, D0},
    {SP, L("Q"), L("W"), L("E"), L("R"), L("T"), L("Z"), L("U"), L("I"), L("O"), L("P")},
    {SHIFT, L("A"), L("S"), L("D"), L("F"), L("G"), L("H"), L("J"), L("K"), L("L"), BS},
    {SP, L("Y"), L("X"), L("C"), L("V"), L("B"), L("N"), L("M"), DOT, UP, ENT},
    {MOVE, NEXT, SYS, SHUT, F1, F2, F3, SP, LT, DN, RT}};
const VKey_Key kLayout4Land[5][11] = {{HIDE, F1, F2, F3, F4, F5, F6, F7, F8, F9, SP},
                                      {D0, D1, D2, D3, D4, D5, D6, D7, D8, D9, SP},
                                      {SP, DOT, COMMA, EXCL, QUEST, AMP, PLUS, MINUS, STAR, SLASH, BS},
                                      {AE, OE, UE, ae, oe, ue, SZ, APOS, SP, UP, ENT},
                                      {MOVE, NEXT, SYS, SHUT, F1, F2, F3, F4, LT, DN, RT}};
const VKey_Key kLayout3Port[11][5] = {{HIDE, D0, D1, D2, D3},
                                      {F1, F2, D4, D5, D6},
                                      {F3, F4, D7, D8, D9},
                                      {L("A"), L("B"), L("C"), L("D"), L("E")},
                                      {L("F"), L("G"), L("H"), L("I"), L("J")},
                                      {L("K"), L("L"), L("M"), L("N"), L("O")},
                                      {L("P"), L("Q"), L("R"), L("S"), L("T")},
                                      {L("U"), L("V"), L("W"), L("X"), L("Y")},
                                      {L("Z"), SP, DOT, COMMA, MINUS},
                                      {MOVE, SYS, BS, UP, ENT},
                                      {SHUT, NEXT, LT, DN, RT}};
const VKey_Key kLayout4Port[11][5] = {{HIDE, F1, F2, F3, F4},
                                      {F5, F6, F7, F8, F9},
                                      {D0, D1, D2, D3, D4},
                                      {D5, D6, D7, D8, D9},
                                      {DOT, COMMA, EXCL, QUEST, NONE},
                                      {PLUS, MINUS, STAR, SLASH, AMP},
                                      {AE, OE, UE, SZ, SP},
                                      {SP, SP, SP, SP, SP},
                                      {SP, SP, SP, SP, SP},
                                      {MOVE, SYS, BS, UP, ENT},
                                      {SHUT, NEXT, LT, DN, RT}};
}  // namespace

void VKey_GetGrid(int portrait, int layout, int* columns, int* rows) {
  int c = 11, r = 5;
  switch (layout) {
    case 0: c = 3, r = 3; break;
    case 1: c = 1, r = 7; break;
    case 2: c = 5, r = 5; break;
    default:
      if (portrait) c = 5, r = 11;
      break;
  }
  if (columns) *columns = c;
  if (rows) *rows = r;
}

VKey_Key VKey_KeyAt(int layout, int portrait, int row, int column) {
  int columns, rows;
  VKey_GetGrid(portrait, layout, &columns, &rows);
  if (row < 0 || column < 0 || row >= rows || column >= columns) return NONE;
  switch (layout) {
    case 0: return kLayout0[row][column];
    case 1: return kLayout1[row][column];
    case 2: return kLayout2[row][column];
    case 3: return portrait ? kLayout3Port[row][column] : kLayout3Land[row][column];
    case 4: return portrait ? kLayout4Port[row][column] : kLayout4Land[row][column];
    default: return NONE;
  }
}

int VKey_ShiftChar(int ch, int shift) {
  static const char kShiftedDigits[] = "=!\"?,%&/()";
  if (shift) return ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
  if (ch >= 'A' && ch <= 'Z') return ch + 32;
  if (ch >= '0' && ch <= '9') return uint8_t(kShiftedDigits[ch - '0']);
  return ch;
}

int VKey_KeyChar(int code, int shift) {
  switch (code) {
    case 12: return '?';
    case 123: return 0xD6;
    case 124: return 0xC4;
    case 125: return 0xDC;
    case 126: return 0xDF;
    case 133: return 0xF6;
    case 134: return 0xE4;
    case 135: return 0xFC;
    default: break;
  }
  if ((code >= '0' && code <= '9') || (code >= 'a' && code <= 'z')) return VKey_ShiftChar(code, shift);
  if (code >= 32 && code <= 47) return code;
  return 0;
}
