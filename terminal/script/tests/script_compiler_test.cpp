// Compile-only tests of the script compiler: programs to bytecode, or to their first error and line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/script/script_code.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_symbols.h"

namespace {

class ScriptCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = GetScriptContext();
    ScriptResetStores();
    ScriptHeap_Reset();
    Script_ExecState()->resultCode = 0;
  }
  int Compile(const std::string& src) { return ScriptCompileText(src.c_str(), int(src.size()), nullptr, 0); }
  std::string Hex() const {
    std::string s;
    char b[4];
    for (uint32_t i = 0; i < ctx->codeSize; ++i) {
      snprintf(b, sizeof b, i ? " %02X" : "%02X", ScriptCodeAt(i)[0]);
      s += b;
    }
    return s;
  }
  ScriptContext* ctx = nullptr;
};

TEST_F(ScriptCompilerTest, Explore) {
  FILE* f = fopen("/tmp/i12/progs.txt", "rb");
  if (!f) return;
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  fclose(f);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t next = all.find("=====\n", pos);
    std::string p = all.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    pos = next == std::string::npos ? all.size() : next + 6;
    SetUp();
    int err = Compile(p);
    printf("---\n%s=> err %d line %d text '%s'\n%s\n", p.c_str(), err, Script_ExecState()->errorLine, ctx->errorText,
           Hex().c_str());
  }
}

}  // namespace
