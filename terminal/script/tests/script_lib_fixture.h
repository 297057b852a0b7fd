// A fixture that compiles a script source and runs it, with accessors for globals by name, and a
// helper that runs an outside Python (for numeric references) outside the source tree.
#pragma once
#include <cstdio>
#include <string>

#include "terminal/script/script_compiler.h"
#include "terminal/script/script_space.h"
#include "terminal/script/tests/script_vm_fixture.h"
#include "tests/support/run_capture.h"

class ScriptLibTest : public ScriptVmTest {
 protected:
  void Compile(const std::string& source) {
    SetUp();
    ASSERT_EQ(CompileScript(source.c_str(), int(source.size()), nullptr, 2), 0) << source;
    ctx->running = 1;
  }
  // Runs slices until the program ends, fails or `slices` have run; the slice result.
  int RunSlices(int slices = 1000) {
    for (int i = 0; i < slices; ++i) {
      int r = ScriptRunSlice(st, 500, 1);
      if (r) return r;
      if (ctx->call.mainEnded || !ctx->running) return 0;
    }
    return 0;
  }
  const ScriptValue& Val(const char* name) {
    ScriptGlobalSlot* s = Named(name);
    EXPECT_TRUE(s) << name;
    static ScriptValue none{};
    return s ? s->value : none;
  }
  int32_t Int(const char* name) { return int32_t(Val(name).payload); }
  float Float(const char* name) {
    float f;
    uint32_t bits = Val(name).payload;
    memcpy(&f, &bits, 4);
    return f;
  }
  std::string Str(const char* name) {
    const char* t = ScriptVal_Text(&Val(name));
    return t ? t : "";
  }
  tArrayHeader* Header(const char* name) {
    return static_cast<tArrayHeader*>(ScriptSpace_Span(Val(name).payload, sizeof(tArrayHeader)));
  }
  float* Floats(const char* name) {
    tArrayHeader* h = Header(name);
    return h ? static_cast<float*>(ScriptSpace_Span(h->data ? h->data : Val(name).payload + 64, uint32_t(h->size[0]) * 4))
             : nullptr;
  }
};

inline std::string RunPython(const std::string& code, int* status) {
  return RunCapture("cd / && /usr/bin/python3 -c '" + code + "' 2>&1", status);
}
