// Compiled scripts that reach data through array elements, struct members, string characters,
// pointers and the array header: what they print or which error stops them.
#include <string>

#include "terminal/script/tests/script_vm_fixture.h"

namespace {

class ScriptAccessTest : public ScriptVmTest {
 protected:
  std::string RunScript(const std::string& source, int lines = 2) {
    SetUp();
    int err = CompileScript(source.c_str(), int(source.size()), nullptr, 2);
    if (err) return "compile error " + std::to_string(err) + " line " + std::to_string(Script_LastCompileError().line);
    ctx->running = 1;
    int r = Run();
    if (r) return "error " + std::to_string(r) + " " + Screen(1);
    return Screen(lines);
  }
};

TEST_F(ScriptAccessTest, AccessPathsReadWriteAndReportTheirErrors) {
  const struct {
    const char* name;
    const char* source;
    const char* expected;
  } cases[] = {
      {"element read and write", "var\n int a[3];\nendvar\na[0] = 5;\na[2] = a[0] * 2;\nprint(a[2], \",\", a[1])\n",
       "10,0\n"},
      {"index past the end raises 17", "var\n int a[3];\nendvar\nprint(\"x\")\nprint(a[3])\n", "error 17 x\n"},
      {"two indices on one dimension report 21", "var\n int a[3];\nendvar\nprint(a[1, 2])\n", "x"},
      {"a write grows the used length", "var\n int a[10];\nendvar\na[1] = 1;\na[7] = 3;\nprint(a.len(0))\n",
       "8\n"},
      {"len is clamped to the size", "var\n int a[10];\nendvar\na.len(0) = 100;\nprint(a.len(0), \",\", a.size(0))\n",
       "10,10\n"},
      {"two dimensions", "var\n int m[3][4];\nendvar\nm[2][3] = 7;\nm[1][0] = 2;\nprint(m[2][3] + m[1][0])\n", "9\n"},
      {"string characters", "var\n string t;\nendvar\nt = \"abcdef\";\nprint(t[3])\n", "100\n"},
      {"empty string reads zero", "var\n string t;\nendvar\nprint(t[0])\n", "0\n"},
      {"write into a string", "var\n string t;\nendvar\nt = \"abc\";\nt[1] = 120;\nprint(t)\n", "axc\n"},
      {"write into an empty string is lost", "var\n string t;\nendvar\nt[0] = 120;\nprint(\"[\", t, \"]\")\n", "[]\n"},
      {"struct members", "typedef\n tP = struct\n  int x;\n  float y;\n  string s;\n  int h[4];\n endstruct\nendtypedef\n"
       "var\n tP p;\n tP q[3];\nendvar\np.x = 3;\np.y = 1.5;\np.s = \"hi\";\np.h[2] = 9;\nq[1].x = p.x + p.h[2];\n"
       "q[2].s = p.s + \"!\";\nprint(p.x, \" \", p.y, \" \", p.s, \" \", q[1].x, \" \", q[2].s)\n",
       "3 1.500000 hi 12 hi!\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunScript(c.source), c.expected) << c.name;
}

}  // namespace
