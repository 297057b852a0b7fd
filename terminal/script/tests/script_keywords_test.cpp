/*
 * Compares the script language's built-in tables with expected tables held as text, and checks the
 * look-ups that work on them. Small parsers turn each text row into cells, names, numbers and
 * tokens, which are then matched row by row with the keyword, alias, sub-keyword and constant
 * tables. The opcode table is built before each test, since dispatch by opcode depends on it. The
 * indexed look-ups are checked against a plain walk through the same tables, so both must agree on
 * hits and on misses.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <strings.h>

#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_types.h"
#include "terminal/script/tests/keyword_table_expected.h"

namespace {

// Strips spaces but no tabs. A cell of nothing but spaces gives an empty string; "  ab " has its
// first letter at 2 and its last at 3, so two characters are kept.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Splits at a bar with a space on both sides, so a bar without them stays in its cell. Empty cells
// are kept, and n separators give n + 1 cells; the tests check that count before they use an
// index.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t bar = line.find(" | ", start);
    out.push_back(Trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 3;
  }
  return out;
}

// Drops empty lines, so that a line's position in the result can serve as its row number in the
// table.
std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Base 0 lets the prefix decide: "0x10" is 16 and "10" is ten. A dash stands for 0; other text
// that is no number throws and fails the test.
uint32_t Number(const std::string& s) { return s == "-" ? 0 : uint32_t(std::stoul(s, nullptr, 0)); }

// "`name`" -> name, "(none)" -> "".
std::string Name(const std::string& s) {
  if (s.rfind("(none)", 0) == 0) return "";
  // Text behind the closing backtick is ignored here; the sub-keyword test reads its operand note
  // from there.
  size_t a = s.find('`'), b = s.find('`', a + 1);
  return s.substr(a + 1, b - a - 1);
}

// Removes the first and last character without looking at them, so the cell must carry its quotes;
// a cell of two quotes gives an empty help text.
std::string Unquote(const std::string& s) { return s.substr(1, s.size() - 2); }

// The first four characters are the opcode in hex, and a function number, if given, goes above the
// low byte. For example "0x10 function 3" would give 0x10 | 3 << 8 = 0x310.
uint32_t Token(const std::string& opcode) {
  uint32_t token = uint32_t(std::stoul(opcode.substr(0, 4), nullptr, 16));
  size_t f = opcode.find("function ");
  if (f != std::string::npos) token |= uint32_t(std::stoul(opcode.substr(f + 9))) << 8;
  return token;
}

class KeywordTable : public ::testing::Test {
 protected:
  void SetUp() override { BuildOpcodeTable(); }
};

TEST_F(KeywordTable, MainRowsMatchTheExpectedTable) {
  std::vector<std::string> rows = Lines(ExpectedKeywordRows);
  ASSERT_EQ(rows.size(), 204u);
  ASSERT_EQ(ScriptKeywordCount(), 204);
  // The row behind the last keyword ends the table: its null name is what the loops over the table
  // stop at.
  EXPECT_EQ(ScriptKeywordTable[204].name, nullptr);
  EXPECT_EQ(ScriptKeywordTable[204].token, SCRIPT_KW_END);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string> c = Cells(rows[i]);
    ASSERT_EQ(c.size(), 10u) << rows[i];
    const ScriptKeywordRow& row = ScriptKeywordTable[i];
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(std::stoul(c[0]), i);
    EXPECT_EQ(row.token, Token(c[1]));
    EXPECT_STREQ(row.name, Name(c[2]).c_str());
    EXPECT_EQ(uint32_t(row.operandLength), Number(c[3]));
    EXPECT_EQ(row.encoding, Number(c[4]));
    EXPECT_EQ(uint32_t(row.argCount), Number(c[5]));
    EXPECT_EQ(uint32_t(row.resultCount), Number(c[6]));
    EXPECT_EQ(row.usage, Number(c[7]));
    // Works in both directions: a row marked "nothing" must use ScriptCompileNothing, and a row
    // not so marked must have a compile function of its own.
    EXPECT_EQ(row.compile == ScriptCompileNothing, c[8] == "nothing");
    EXPECT_NE(row.run, nullptr);
    EXPECT_NE(row.compile, nullptr);
    EXPECT_STREQ(row.help, Unquote(c[9]).c_str());
  }
}

TEST_F(KeywordTable, NamesAndTokensAreConsistent) {
  std::set<std::pair<std::string, uint32_t>> seen;
  for (int i = 0; i < ScriptKeywordCount(); ++i) {
    const ScriptKeywordRow& row = ScriptKeywordTable[i];
    // A name may occur again with another token, as `case` does, but the pair of name and token
    // may not.
    EXPECT_TRUE(seen.insert({row.name, row.token}).second) << "row " << i << " repeats " << row.name;
    // A token is either a plain one-byte opcode or the string function opcode with a function
    // number above it. Other wide tokens would not fit the dispatch by one byte.
    EXPECT_TRUE(row.token <= 0xFF || (row.token & 0xFF) == SCRIPT_STRFUNC_OPCODE) << "row " << i;
    // A named keyword is found under its name, and only `case` has three rows of one name.
    if (row.name[0] && strcmp(row.name, "case") != 0) {
      const ScriptKeywordRow* found = ScriptFindKeyword(row.name);
      ASSERT_NE(found, nullptr) << row.name;
      EXPECT_EQ(found, &row) << row.name;
    }
  }
}

TEST_F(KeywordTable, EveryOpcodeDispatchesToTheFirstRowWithItsToken) {
  for (int op = 0; op < 256; ++op) {
    // Row 0 is the fallback for an opcode that no row has, so each of the 256 table entries leads
    // to a row.
    const ScriptKeywordRow* expected = &ScriptKeywordTable[0];
    for (int i = 0; i < ScriptKeywordCount(); ++i)
      if (ScriptKeywordTable[i].token == uint32_t(op)) {
        expected = &ScriptKeywordTable[i];
        break;
      }
    EXPECT_EQ(ScriptOpcodeRow(uint8_t(op)), expected) << "opcode " << op;
  }
  EXPECT_STREQ(ScriptOpcodeRow(0xB1)->name, "hex");
  EXPECT_STREQ(ScriptOpcodeRow(0xDF)->name, "CAN");
  EXPECT_EQ(ScriptOpcodeRow(0x8C), &ScriptKeywordTable[18]);
  EXPECT_EQ(ScriptOpcodeRow(0x03), &ScriptKeywordTable[0]);
  EXPECT_EQ(ScriptOpcodeRow(0x00), &ScriptKeywordTable[0]);
  // `hex` and `HexString` share opcode 0xB1, and dispatch reaches the first row, `hex`. The second
  // name therefore works at run time only if both rows have the same run function.
  EXPECT_EQ(ScriptOpcodeRow(0xB1)->run, ScriptFindKeyword("HexString")->run);
  EXPECT_EQ(ScriptOpcodeRow(0xDF)->subTable, ScriptFindKeyword("LIN")->subTable);
}

TEST_F(KeywordTable, LookupIgnoresCaseAndKnowsTheAliases) {
  struct Case {
    const char* name;
    uint32_t token;
  } cases[] = {{"hexstring", 0xB1}, {"WHILE", 0x94}, {"end_if", 0x87}, {"MOD", 0x28},   {"and", 0x30},
               {"EXOR", 0x34},      {"not", 0x1F},   {"end_typedef", 0xCB}, {"end_var", 0xCD}, {"SHL", 0x35}};
  for (const Case& c : cases) {
    const ScriptKeywordRow* row = ScriptFindKeyword(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->token, c.token) << c.name;
  }
  // An alias leads to the row of the main table itself, so callers may compare row pointers.
  EXPECT_EQ(ScriptFindKeyword("end_if"), ScriptFindKeyword("endif"));
  EXPECT_EQ(ScriptFindKeyword(""), nullptr);
  EXPECT_EQ(ScriptFindKeyword("no_such_word"), nullptr);
  // The exact search respects case, unlike ScriptFindKeyword, which finds "WHILE" above.
  EXPECT_EQ(ScriptFindKeywordExact("While", ScriptKeywordTable), nullptr);
  EXPECT_EQ(ScriptAliasCount(), 15);
  std::istringstream in(ExpectedAliases);
  int n = 0;
  for (std::string name, token; in >> name >> token; ++n) {
    // The expected text separates its pairs with commas, which stick to the token when it is read
    // up to the next space.
    if (token.back() == ',') token.pop_back();
    EXPECT_STREQ(ScriptKeywordAliases[n].name, name.c_str());
    EXPECT_EQ(ScriptKeywordAliases[n].token, std::stoul(token, nullptr, 16));
  }
  EXPECT_EQ(n, 15);
  // These words are known to the look-up, but their token is 0; a found row alone does not mean
  // that there is an opcode.
  for (const char* word : {"private:", "public:", "logged:", "in", "out"})
    EXPECT_EQ(ScriptFindKeyword(word)->token, 0u) << word;
}

// The lookup by name through the sorted index finds exactly what the walk through the table and its
// aliases finds: every name as written, in upper, lower and mixed case, with a letter more or less,
// and names too long for the index.
TEST_F(KeywordTable, IndexedLookupEqualsTheWalk) {
  // Besides the empty and unknown names, these have lengths 64 and 65 and bytes above 0x7F. Such
  // bytes are negative where char is signed, which can upset a sorted search or the change of
  // case.
  std::vector<std::string> names = {"", "x", "no_such_word", std::string(64, 'a'), std::string(65, 'A'),
                                    "while\xC4", "\xE4nd"};
  auto variants = [&](std::string name) {
    std::string upper = name, lower = name, mixed = name;
    for (size_t i = 0; i < name.size(); ++i) {
      upper[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
      lower[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
      // Odd positions become upper case, so "while" is tried as "wHiLe".
      mixed[i] = i % 2 ? upper[i] : lower[i];
    }
    // The name with an added x and its first half usually miss, but may hit another keyword; the
    // walk decides what is expected.
    for (const std::string& v : {name, upper, lower, mixed, name + "x", name.substr(0, name.size() / 2)}) names.push_back(v);
  };
  for (const ScriptKeywordRow* row = ScriptKeywordTable; row->name; ++row) variants(row->name);
  for (const ScriptAliasRow* alias = ScriptKeywordAliases; alias->name; ++alias) variants(alias->name);
  for (const std::string& name : names)
    EXPECT_EQ(ScriptFindKeyword(name.c_str()), ScriptFindKeyword(name.c_str(), ScriptKeywordTable, ScriptKeywordAliases))
        << name;
  EXPECT_EQ(ScriptFindKeyword(nullptr), nullptr);
}

// Constants by name through the index: the first letter as written, the rest in any case, the first
// row of the name, exactly as the walk through the table finds them.
TEST_F(KeywordTable, IndexedConstantLookupEqualsTheWalk) {
  // The reference for the index, kept as simple as possible: the first letter must match exactly,
  // the rest in any case, and the earliest row wins.
  auto walk = [](const std::string& name) -> const ScriptConstRow* {
    if (name.empty()) return nullptr;
    for (const ScriptConstRow* row = ScriptIntConstants; row->name; ++row)
      if (row->name[0] == name[0] && strcasecmp(row->name + 1, name.c_str() + 1) == 0) return row;
    return nullptr;
  };
  std::vector<std::string> names = {"", "c", "cNoSuchConstant", std::string(70, 'c')};
  for (const ScriptConstRow* row = ScriptIntConstants; row->name; ++row) {
    std::string name = row->name, upper = name, lower = name, flipped = name;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // Only the first letter changes case, which the look-up must not accept unless another
    // constant begins that way.
    flipped[0] = char(std::isupper(static_cast<unsigned char>(name[0])) ? std::tolower(name[0]) : std::toupper(name[0]));
    for (const std::string& v : {name, upper, lower, flipped, name + "1", name.substr(0, name.size() - 1)}) names.push_back(v);
  }
  for (const std::string& name : names) {
    const ScriptConstRow* row = walk(name);
    // Starts with a pattern, so that a found constant whose value was not stored is noticed, even
    // where that value is 0.
    int32_t value = 0x5A5A5A5A;
    EXPECT_EQ(ScriptConstIntByName(name.c_str(), &value), row ? 1 : 0) << name;
    if (row) EXPECT_EQ(value, row->value) << name;
  }
}

TEST_F(KeywordTable, SubKeywordTablesMatchTheExpectedTable) {
  // `name` is the heading in the expected text and `owner` the keyword whose row leads to the sub
  // table. They differ for tCANmsg, which is reached through can_rx_msg.
  struct Group {
    const char* name;
    const char* owner;
  } groups[] = {{"message", "message"}, {"CAN", "CAN"}, {"tCANmsg", "can_rx_msg"}, {"tscreen", "tscreen"},
                {"time", "time"},       {"file", "file"}, {"directory", "directory"}};
  std::vector<std::string> lines = Lines(ExpectedSubRows);
  size_t at = 0;
  for (const Group& g : groups) {
    ASSERT_LT(at, lines.size());
    ASSERT_EQ(lines[at], std::string("group ") + g.name);
    ++at;
    const ScriptKeywordRow* table = ScriptFindKeyword(g.owner)->subTable;
    ASSERT_NE(table, nullptr) << g.name;
    int n = 0;
    // Runs to the next group heading or the end of the text; n counts the rows and must equal the
    // table's own count below, so surplus rows in the table are found too.
    for (; at < lines.size() && lines[at].rfind("group ", 0) != 0; ++at, ++n) {
      std::vector<std::string> c = Cells(lines[at]);
      ASSERT_EQ(c.size(), 7u) << lines[at];
      const ScriptKeywordRow& row = table[n];
      SCOPED_TRACE(lines[at]);
      ASSERT_NE(row.name, nullptr);
      EXPECT_EQ(row.token, Number(c[0]));
      EXPECT_STREQ(row.name, Name(c[1]).c_str());
      EXPECT_EQ(uint32_t(row.argCount), Number(c[2]));
      EXPECT_EQ(uint32_t(row.resultCount), Number(c[3]));
      EXPECT_EQ(row.usage, Number(c[4]));
      EXPECT_EQ(row.run, nullptr);
      EXPECT_STREQ(row.help, Unquote(c[6]).c_str());
      // Rows with this note behind their name take a two-byte operand and have the screen cell as
      // element type; the other rows must have neither.
      bool cell = c[1].find("operand bytes 2") != std::string::npos;
      EXPECT_EQ(row.operandLength, cell ? 2 : 0);
      EXPECT_EQ(row.elementType, cell ? &ScriptScreenCellType : nullptr);
    }
    EXPECT_EQ(ScriptSubTableCount(table), n) << g.name;
  }
  // Lines left over would mean a group that the list above does not name.
  EXPECT_EQ(at, lines.size());
  EXPECT_EQ(ScriptFindKeyword("LIN")->subTable, ScriptFindKeyword("CAN")->subTable);
  EXPECT_EQ(ScriptFindKeyword("can_tx_msg")->subTable, ScriptFindKeyword("can_rx_msg")->subTable);
  // The directory group's sub-tokens follow the file group's and are not in table order.
  const ScriptKeywordRow* dir = ScriptFindKeyword("directory");
  EXPECT_STREQ(ScriptFindSubRow(dir, 14)->name, "read");
  // The write mark is ignored in the search, so reading and writing an item find the same row.
  EXPECT_STREQ(ScriptFindSubRow(dir, 14 | SCRIPT_SUBTOKEN_WRITE)->name, "read");
  EXPECT_EQ(ScriptFindSubRow(dir, 1), nullptr);
  EXPECT_EQ(ScriptRowReturnType(ScriptFindSubRow(ScriptFindKeyword("tscreen"), 1)), 36u);
}

TEST_F(KeywordTable, ConstantsMatchTheExpectedTable) {
  std::istringstream in(ExpectedConstants);
  int n = 0;
  for (std::string item; std::getline(in, item, ';'); ++n) {
    std::istringstream fields(item);
    std::string name;
    // Read wider than 32 bits, so that a value written without a sign also fits: 4294967295
    // becomes -1 in the comparison below.
    long long value = 0;
    fields >> name >> value;
    if (!name.empty() && name.back() == '.') name.pop_back();
    ASSERT_LT(n, ScriptIntConstantCount());
    const ScriptConstRow& row = ScriptIntConstants[n];
    EXPECT_STREQ(row.name, name.c_str());
    EXPECT_EQ(row.value, int32_t(value)) << name;
    // The type is worked out from the name: 1 unless a rule below replaces it. The capital after
    // "cl" is required, so that a name merely starting with these letters keeps type 1.
    uint32_t type = 1;
    if (name.rfind("cl", 0) == 0 && isupper(name[2])) type = 12;
    if (name == "TRUE" || name == "FALSE") type = 8;
    if (name == "NULL") type = 0x400;
    EXPECT_EQ(row.type, type) << name;
  }
  EXPECT_EQ(n, 316);
  EXPECT_EQ(ScriptIntConstantCount(), 316);
  std::set<std::string> names;
  for (int i = 0; i < ScriptIntConstantCount(); ++i)
    EXPECT_TRUE(names.insert(ScriptIntConstants[i].name).second) << ScriptIntConstants[i].name;
}

TEST_F(KeywordTable, StubKeywordsAndUnknownOpcodesFailWithNotImplemented) {
  ScriptContext* ctx = GetScriptContext();
  ScriptExecState* st = Script_ExecState();
  for (const char* word : {"clr", "format", "input"}) {
    const ScriptKeywordRow* row = ScriptFindKeyword(word);
    // Compile functions return their error, while a run function leaves it in resultCode; the two
    // halves of this test look in different places.
    EXPECT_EQ(row->compile(st), 94) << word;
  }
  // This fixture does not clear the shared execution state, so the error is set to 0 before the
  // run and again after it; otherwise an old 94 could pass for the new one.
  st->resultCode = 0;
  ScriptOpcodeRow(0x03)->run(ctx);
  EXPECT_EQ(st->resultCode, 94);
  st->resultCode = 0;
  EXPECT_EQ(ScriptFindKeyword("do")->compile(st), 0);
}

}  // namespace
