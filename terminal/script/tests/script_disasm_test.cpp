// The disassembler's listing lines and the walk over a whole compiled script.
#include <set>
#include <string>
#include <vector>

#include "terminal/script/script_disasm.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/tests/script_compiler_samples.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

constexpr int kWidth = 120;                     // visible width passed by the listing
// For a width of 120 this is 80 / 2 + 21 = 61: the address and the code bytes take the columns
// before it.
constexpr size_t kText = (kWidth - 40) / 2 + 21;  // where the instruction text starts

class ScriptDisasmTest : public ScriptVmTest {
 protected:
  // The realistic script keeps a `noinit:` global across resets; later tests expect empty slots.
  void TearDown() override {
    // A value has to be released before its slot is cleared, since the memset would drop the
    // payload that leads to its heap block. watchIndex goes back to -1 because the memset leaves
    // it at 0.
    for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
      ScriptGlobalSlot* s = Script_GlobalSlot(i);
      ScriptVal_Release(&s->value);
      memset(s, 0, sizeof *s);
      s->watchIndex = -1;
    }
  }
  // The text of the instruction at a code offset (the listing line without address and bytes).
  std::string Text(uint32_t offset, int* length = nullptr) {
    char line[256];
    int n = ScriptDisasm_Instruction(ctx, ctx->codeStart + offset, kWidth, sizeof line, line);
    if (length) *length = n;
    std::string s = line;
    // A line that ends before the text column gives an empty string; substr would throw for a
    // start beyond the end.
    return s.size() > kText ? s.substr(kText) : "";
  }
  void Bytes(std::initializer_list<int> bytes) {
    for (int b : bytes) ScriptEmitByte(ctx, b);
  }
};

TEST_F(ScriptDisasmTest, ListingLinesOfSingleInstructions) {
  // Start offset of each instruction. The distance between neighbours is the length the
  // disassembler must report.
  std::vector<uint32_t> at;
  at.push_back(a.Here());
  // One operand byte, read as signed: 0xFF is -1. The next instruction has two, low byte first: 00
  // 80 is 0x8000, or -32768.
  Bytes({0xC2, 0xFF});
  at.push_back(a.Here());
  Bytes({0xC3, 0x00, 0x80});
  at.push_back(a.Here());
  ScriptEmitByte(ctx, 0x01);
  // The length byte counts itself and the 12 letters, so with the opcode the instruction takes 14
  // bytes. The listing shows ten letters of the name.
  ScriptEmitByte(ctx, 13);
  ScriptEmitBytes(ctx, "LongLabel123", 12);
  at.push_back(a.Here());
  // The listing shows 40 characters of a longer string and marks the cut with two dots.
  std::string sixty(60, 'x');
  a.Str(sixty.c_str());
  at.push_back(a.Here());
  a.Proc(false);
  at.push_back(a.Here());
  // The 7 counts the length byte itself, the two-byte distance and "abc" with its terminator. With
  // the opcode that is 8 bytes.
  ScriptEmitByte(ctx, 0x8B);
  ScriptEmitByte(ctx, 7);
  ScriptEmitInt16(ctx, 0x20);
  ScriptEmitBytes(ctx, "abc", 4);
  at.push_back(a.Here());
  Bytes({0x21, 0x00, 0x80});
  at.push_back(a.Here());
  Bytes({0x22, 0x01, 0x80});
  at.push_back(a.Here());
  a.Op(0x71);
  Finish();
  char target[16];
  snprintf(target, sizeof target, "0x%04X", at[5] + 0x20);   // relative to the case instruction
  const std::string expected[] = {"PUSH -1",
                                  "PUSH -32768",
                                  "LABEL \"LongLabel1\"",
                                  "PUSH \"" + std::string(40, 'x') + "\"..",
                                  "PROC(anonymous)",
                                  std::string("case \"abc\"\",") + target,
                                  "INC  VAR#-32768??",
                                  "DEC  VAR#-32767??",
                                  "ENDPROC"};
  for (size_t i = 0; i < at.size(); ++i) {
    int length = 0;
    EXPECT_EQ(Text(at[i], &length), expected[i]) << i;
    // The last instruction has no successor to measure against.
    if (i + 1 < at.size()) {
      EXPECT_EQ(uint32_t(length), at[i + 1] - at[i]) << i;
    }
  }
  char line[256];
  // Offsets at the end and before the start of the code, and a line buffer of 39 bytes, return 0.
  // The walks below use that 0 as their end mark.
  EXPECT_EQ(ScriptDisasm_Instruction(ctx, ctx->codeStart + ctx->codeSize, kWidth, sizeof line, line), 0);
  EXPECT_EQ(ScriptDisasm_Instruction(ctx, ctx->codeStart - 1, kWidth, sizeof line, line), 0);
  EXPECT_EQ(ScriptDisasm_Instruction(ctx, ctx->codeStart, kWidth, 39, line), 0);
  ScriptDisasm_Instruction(ctx, ctx->codeStart, kWidth, sizeof line, line);
  EXPECT_EQ(std::string(line).substr(0, 14), "0x0000: C2 FF ");
}

TEST_F(ScriptDisasmTest, RealisticScriptListsToTheHighWaterMark) {
  ASSERT_EQ(CompileScript(kRealisticScript, int(strlen(kRealisticScript)), nullptr, 2), 0);
  std::set<uint32_t> starts;
  std::vector<std::string> texts;
  uint32_t p = ctx->codeStart;
  char line[256];
  // The upper limit keeps a disassembler that never returns 0 from hanging the test.
  for (int lines = 0; lines < 65536; ++lines) {
    int n = ScriptDisasm_Instruction(ctx, p, kWidth, sizeof line, line);
    if (n == 0) break;
    starts.insert(p - ctx->codeStart);
    texts.push_back(std::string(line).size() > kText ? std::string(line).substr(kText) : "");
    p += uint32_t(n);
  }
  // The walk must land exactly on the end. One wrong instruction length would shift the lines
  // after it and normally miss this point.
  EXPECT_EQ(p, ctx->codeStart + ctx->codeSize);
  EXPECT_GT(texts.size(), 300u);
  bool sawProc = false, sawCall = false, sawRead = false;
  for (const std::string& t : texts) {
    EXPECT_EQ(t.find("NoNameToken"), std::string::npos) << t;
    EXPECT_EQ(t.find("misaligned"), std::string::npos) << t;
    // Searching backwards with start position 0 tests for a prefix; one matching line in the whole
    // listing is enough.
    sawProc |= t.rfind("FUNC(Clamp,#", 0) == 0;
    sawCall |= t == "CALL PROC ResetStats";
    sawRead |= t.find("READ items [].history []") != std::string::npos;
  }
  EXPECT_TRUE(sawProc);
  EXPECT_TRUE(sawCall);
  EXPECT_TRUE(sawRead);
  for (int l = 0; l < SCRIPT_LINE_MAP_SIZE; ++l) {
    const ScriptLineMapEntry* e = ScriptLineMapEntryAt(l);
    // Lines without code have no start to check, nor do entries that lie beyond the current code.
    if (!(e->compileFlags & SLF_CODE) || e->firstCode == SCRIPT_NO_CODE || e->firstCode >= ctx->codeSize) continue;
    // The line map and the listing come from different sources. A start the walk did not visit
    // would put a line in the middle of an instruction.
    EXPECT_TRUE(starts.count(e->firstCode)) << "line " << l << " starts inside an instruction";
  }
}

}  // namespace
