/*
 * Checks where adapter libraries and programs are looked for: not in the working directory or
 * through relative paths, but in absolute library path entries and, ahead of those, the adapter
 * folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "can/adapter_library.h"
#include "can/tests/standin_fixture.h"

namespace {
// The working directory, LD_LIBRARY_PATH and the adapter folder belong to the whole process, so
// they are put back after each test.
struct AdapterLibrary : ::testing::Test {
  std::string savedCwd, savedPath;
  bool hadPath = false;
  void SetUp() override {
    char buf[4096];
    savedCwd = getcwd(buf, sizeof buf) ? buf : "/";
    if (const char* p = std::getenv("LD_LIBRARY_PATH")) {
      hadPath = true;
      savedPath = p;
    }
  }
  void TearDown() override {
    if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE();
    if (hadPath) setenv("LD_LIBRARY_PATH", savedPath.c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");
    AdapterLib_SetFolder("");
  }
};
}  // namespace

TEST_F(AdapterLibrary, NeverLoadsFromTheWorkingDirectory) {
  ASSERT_EQ(chdir(StandinDir().c_str()), 0);
  AdapterLib_SetFolder(".");   // a relative folder is ignored
  setenv("LD_LIBRARY_PATH", ".::standins", 1);
  EXPECT_EQ(AdapterLib_Open("CANLIB32"), nullptr);
  EXPECT_EQ(AdapterLib_Open("../standins/CANLIB32"), nullptr);   // a name is no path
  EXPECT_EQ(AdapterLib_FindProgram("cpcc"), "");
  // An absolute entry of the library path is searched.
  setenv("LD_LIBRARY_PATH", (".:" + StandinDir("canlib_no_optional")).c_str(), 1);
  void* h = AdapterLib_Open("CANLIB32");
  ASSERT_NE(h, nullptr);
  // canWriteWait tells the two folders apart: the canlib_no_optional library lacks it and the one
  // in StandinDir() has it, so the last check shows which folder won.
  EXPECT_EQ(AdapterLib_Symbol(h, "canWriteWait"), nullptr);
  EXPECT_NE(AdapterLib_Symbol(h, "canWrite"), nullptr);
  AdapterLib_Close(h);
  // The adapter folder comes first.
  AdapterLib_SetFolder(StandinDir().c_str());
  h = AdapterLib_Open("CANLIB32");
  ASSERT_NE(h, nullptr);
  EXPECT_NE(AdapterLib_Symbol(h, "canWriteWait"), nullptr);
  AdapterLib_Close(h);
}
