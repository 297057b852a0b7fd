// Token classes, hints, the caret scanners and the change signatures of the script editor support.
#include <string>

#include "platform/clock.h"
#include "terminal/core/storage.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_editor_support.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

const char* const kSource =
    "const\n int C_LIMIT = 5;\nendconst\n"
    "typedef\n tPt = struct\n  int x;\n endstruct\nendtypedef\n"
    "var\n int counter;\n string name;\n int table[4][2];\nendvar\n"
    "proc Tick\n counter = counter + 1;\nendproc\n"
    "name = \"ab\";\n"
    "again:\n"
    "Tick;\n"
    "wait_ms(10);\n"
    "goto again\n";

class ScriptEditorSupportTest : public ScriptVmTest {
 protected:
  void Compile() { ASSERT_EQ(CompileScript(kSource, int(strlen(kSource)), nullptr, 2), 0); }
  // Classifies the token that starts at text, which is also passed as the start of its line; the
  // declaration stays -1 unless the call fills it in.
  int Class(const char* text, int* length = nullptr, int* declaration = nullptr) {
    int len = 0, decl = -1;
    int c = GetScriptTokenClass(st, 0, &decl, 0, &len, text, text);
    if (length) *length = len;
    if (declaration) *declaration = decl;
    return c;
  }
  std::string Hint(const char* word, int* typeOrKeyword = nullptr) {
    char text[200];
    int flag = 0;
    if (!GetScriptSymbolHint(st, 0, nullptr, &flag, sizeof text, text, word)) return "<none>";
    if (typeOrKeyword) *typeOrKeyword = flag;
    return text;
  }
};

TEST_F(ScriptEditorSupportTest, TokenClassesOfWordsCommentsAndDirectives) {
  Compile();
  int length = 0, declaration = -1;
  // The length stops before the line break: the comment has 14 characters, and the semicolon
  // inside does not end it.
  EXPECT_EQ(Class("// note ; more\nnext", &length), STC_COMMENT);
  EXPECT_EQ(length, 14);
  // Leading blanks count towards the token, here 2 blanks and 7 characters of comment.
  EXPECT_EQ(Class("  /* a */ x", &length), STC_COMMENT);
  EXPECT_EQ(length, 9);
  // A string literal shares the class of comments; its 6 characters include both quotes.
  EXPECT_EQ(Class("\"text\" + 1", &length), STC_COMMENT);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(Class("#pragma debug", &length), STC_DIRECTIVE);
  EXPECT_EQ(length, 13);
  EXPECT_EQ(Class("## inserted"), STC_DIRECTIVE | STC_INCLUDED);
  EXPECT_EQ(Class("counter = 1", &length), STC_VARIABLE);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(Class("wait_ms(10)"), STC_KEYWORD);
  EXPECT_EQ(Class("again"), STC_ROUTINE);
  EXPECT_EQ(Class("Tick;", nullptr, &declaration), STC_ROUTINE);
  EXPECT_EQ(declaration, 13);
  EXPECT_EQ(Class("tPt"), STC_TYPE);
  EXPECT_EQ(Class("C_LIMIT") & STC_CONSTANT, STC_CONSTANT);
  EXPECT_EQ(Class("42"), STC_UNKNOWN);
  EXPECT_EQ(Class("nosuchword"), STC_UNKNOWN);
  EXPECT_EQ(Class("\x01"), 0);
}

TEST_F(ScriptEditorSupportTest, HintsOfVariablesKeywordsAndLabels) {
  Compile();
  ctx->running = 1;
  // The clock stands still, so the program waits in wait_ms after its first Tick.
  Plat_UseVirtualClock(true);
  Run(2000);
  // Turned off ahead of the ASSERT checks below, since a failing ASSERT returns at once and would
  // leave the clock virtual.
  Plat_UseVirtualClock(false);
  int flag = 0;
  const ScriptKeywordRow* wait = ScriptFindKeyword("wait_ms");
  ASSERT_NE(wait, nullptr);
  ASSERT_EQ(wait->help[0], '(');
  EXPECT_EQ(Hint("wait_ms", &flag), std::string("wait_ms") + wait->help);
  EXPECT_EQ(flag, 1);
  const ScriptKeywordRow* can = ScriptFindKeyword("CAN");
  ASSERT_NE(can, nullptr);
  ASSERT_NE(can->subTable, nullptr);
  const ScriptKeywordRow* member = nullptr;
  // Takes the first member with both a name and a help text; a null name ends the table, while
  // rows with an empty name are passed over.
  for (const ScriptKeywordRow* r = can->subTable; r->name; ++r)
    if (r->name[0] && r->help && r->help[0]) {
      member = r;
      break;
    }
  ASSERT_NE(member, nullptr);
  std::string joined = std::string("CAN.") + member->name;
  EXPECT_EQ(Hint(joined.c_str()), joined + (member->help[0] == '(' ? "" : " : ") + member->help);
  EXPECT_EQ(Hint("counter"), "counter : global int variable, value=1");
  EXPECT_EQ(Hint("name"), "name : global string variable, value=\"ab\"");
  EXPECT_EQ(Hint("table"), "table : int[4][2]");
  EXPECT_EQ(Hint("tPt", &flag), "tPt : data type, size=4");
  EXPECT_EQ(Hint("C_LIMIT"), "C_LIMIT : constant, value=5");
  EXPECT_EQ(Hint("Tick"), "Tick : function or procedure defined in line 13");
  EXPECT_EQ(Hint("again"), "again : Label defined in line 17");
  EXPECT_EQ(Hint("nothing"), "<none>");
}

// The editor classifies every word of every line. A word it cannot place is looked up as a label,
// and a script refused as a whole (cut when it was stored) has nothing else to place its words by:
// the lookups walk its source once per compilation, not once per word, and still find each label
// at its first definition.
TEST_F(ScriptEditorSupportTest, LabelLookupsWalkTheSourceOncePerCompilation) {
  std::string script = "var\r\n int counter, x;\r\nendvar\r\n";
  for (int i = 0; i < 300; ++i) script += "  counter := counter + " + std::to_string(i) + "; // said\r\n";
  script += "again:\r\n  counter := 1; // ab:\r\nx:=1;\r\nagain:\r\nab:\r\n  goto again;\r\n";
  const int firstLabel = 303;
  struct Case {
    bool cut;
    int compiled;
  } cases[] = {{false, 1}, {true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut ? "cut" : "whole");
    STOR_OpenScript(nullptr);
    ASSERT_EQ(STOR_AppendScript(script.data(), int32_t(script.size())), 1);
    // The whole text is stored, but the loss noted before closing makes the compiler refuse it, so
    // even the names in its var block stay unknown.
    if (c.cut) STOR_NoteScriptLoss(STOR_LOSS_TAIL_DROPPED, int(firstLabel + 5));
    STOR_CloseScript();
    CompileScript(STOR_GetScriptSource(nullptr), STOR_GetScriptLength(), nullptr, 2);
    EXPECT_EQ(ctx->compiled, c.compiled) << Script_LastCompileError().line << " " << ctx->errorText;
    const long walks = ScriptLabelSourceWalks();
    int line = 0, unknown = 0;
    for (size_t at = 0; at < script.size(); ++line) {
      size_t end = script.find("\r\n", at);
      const std::string text = script.substr(at, end - at);
      for (size_t i = 0; i < text.size();) {
        int length = 0, declaration = -1;
        int cls = GetScriptTokenClass(st, line, &declaration, 0, &length, text.c_str() + i, text.c_str());
        unknown += (cls & STC_UNKNOWN) ? 1 : 0;
        // A zero length still moves on by one character, otherwise the loop would not end.
        i += size_t(length > 0 ? length : 1);
      }
      at = end + 2;
    }
    if (c.cut) EXPECT_GE(unknown, 300);
    EXPECT_LE(ScriptLabelSourceWalks() - walks, 1);
    struct Label {
      const char* word;
      int line;
    } labels[] = {{"again", firstLabel}, {"x", -1}, {"ab", firstLabel + 4}, {"a", -1}, {"counter", -1}};
    // A line of -1 means that no label hint may appear. The word a is only the beginning of again
    // and ab, and a variable hint for counter does not count as found.
    for (const Label& l : labels) {
      char hint[200];
      const bool found = GetScriptSymbolHint(st, 0, nullptr, nullptr, sizeof hint, hint, l.word) &&
                         std::string(hint).find("Label defined") != std::string::npos;
      EXPECT_EQ(found ? std::string(hint) : "", l.line < 0 ? "" : std::string(l.word) + " : Label defined in line " + std::to_string(l.line))
          << l.word;
    }
  }
  STOR_OpenScript(nullptr);
  STOR_CloseScript();
}

// Scanning back from the caret steps over a closed subscript or a quoted string as a whole but
// stops at an open parenthesis. In the first line, 25 characters lead back to index 4, where items
// begins.
TEST(ScriptEditorScanners, ExpressionAroundTheCaret) {
  const char* line = "x = items[i + 1].name.len";
  int dot = 0;
  EXPECT_EQ(FindExprStartBackwards(line, int(strlen(line)), &dot), 4);
  EXPECT_EQ(dot, 1);
  EXPECT_EQ(FindExprStartBackwards("f(a", 3, &dot), 2);
  EXPECT_EQ(dot, 0);
  EXPECT_EQ(FindExprStartBackwards("s = \"a b\".x", 11, &dot), 4);
  char path[40];
  EXPECT_EQ(ScriptExtractExprPath(line + 4, 21, sizeof path, path), 21);
  EXPECT_STREQ(path, "items.name.len");
  EXPECT_EQ(ScriptExtractExprPath("a.b c", 5, sizeof path, path), 3);
  EXPECT_STREQ(path, "a.b");
  const char* cursor = "again: x";
  char word[20];
  EXPECT_EQ(ScriptReadLabelWord(&cursor, word, 19), 6);
  EXPECT_STREQ(word, "again:");
  EXPECT_STREQ(cursor, " x");
}

TEST_F(ScriptEditorSupportTest, SignaturesFollowTheData) {
  Compile();
  ctx->running = 1;
  Run();
  int32_t globals = ScriptGlobalsSignature();
  int32_t stack = ScriptStackSignature(ctx);
  EXPECT_GE(globals, 0);
  EXPECT_EQ(ScriptGlobalsSignature(), globals);
  ScriptGlobalSlot* name = Named("name");
  ASSERT_NE(name, nullptr);
  // The slot refers to text in script space, so the text changes in place while the slot stays the
  // same. Going from ab to ac must still show in the signature, and restoring the b must bring the
  // old one back.
  char* text = static_cast<char*>(ScriptSpace_At(name->value.payload));
  ASSERT_NE(text, nullptr);
  text[1] = 'c';
  EXPECT_NE(ScriptGlobalsSignature(), globals);
  text[1] = 'b';
  EXPECT_EQ(ScriptGlobalsSignature(), globals);
  ScriptStack_PushInt(ctx, 0);
  EXPECT_NE(ScriptStackSignature(ctx), stack);
  int32_t sum = ScriptStateSum(ctx);
  ScriptStack_PushInt(ctx, 0);
  EXPECT_EQ(ScriptStateSum(ctx), sum + 1);
}

}  // namespace
