// An application with CAN-signal variables, fed frames through the harness as the command line's
// --can does, shows the decoded values as --var prints them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/support/terminal_harness.h"

namespace {
TEST(CanSignalsHarness, FramesBecomeVariableValues) {
  std::string path = ::testing::TempDir() + "can_signals_app_" + std::to_string(getpid()) + ".rxb";
  {
    // The inner block closes the file, and so flushes it, before the harness boots from it.
    std::ofstream f(path);
    // Identifiers are decimal here and hex in the frames below: 291 is 0x123, 419361024 is
    // 0x18FEF100, 2047 is 0x7FF, 1024 is 0x400 and 768 is 0x300.
    f << "Description=\"signals\"\nEncryption=0\n"
         "t display_type=1\n"
         "v vn=\"IntelU\",ch=30,dt=17,bn=1,ty=U,fb=4,nb=12,bo=I,sf=0.5,so=10,id=291\n"
         "v vn=\"MotoS\",ch=30,dt=17,bn=1,ty=S,fb=16,nb=8,bo=M,id=291\n"
         "v vn=\"ExtF\",ch=30,dt=17,bn=1,ty=f,fb=32,nb=32,bo=I,ex=1,id=419361024\n"
         "v vn=\"Dbl\",ch=30,dt=17,bn=1,ty=D,fb=0,nb=64,bo=I,sf=2,id=2047\n"
         "v vn=\"Mx1\",ch=30,dt=17,bn=1,ty=U,fb=8,nb=8,bo=I,id=1024,mu=(1,0,4,I)\n"
         "v vn=\"Mx2\",ch=30,dt=17,bn=1,ty=U,fb=8,nb=8,bo=I,id=1024,mu=(2,0,4,I)\n"
         "v vn=\"Far\",ch=30,dt=17,bn=1,ty=U,fb=488,nb=16,bo=M,id=768\n"
         "v vn=\"Bus2\",ch=30,dt=17,bn=2,ty=u,fb=0,nb=8,bo=I,id=291\n"
         "p0 pn=\"P\",dw=320,dh=240\nd xp=8,yp=8,fs=\"x\"\n";
  }
  HarnessBootOptions boot;
  boot.appFile = path.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  // 120 zero digits are 60 bytes, so 0x34 lands in byte 60 and 0x12 in byte 61. "Far" is Motorola
  // with its lowest bit at 488, which is byte 61, so it reads 0x3412 = 13330.
  std::string fd = std::string(120, '0') + "3412" + "0000";   // bytes 60, 61 of a 64-byte frame
  // In the first frame IntelU takes 12 bits from bit 4 of 50 03, which is 0x035 = 53, and 53 * 0.5
  // + 10 = 36.5. The second has 1 in its low nibble, so it feeds Mx1 with 0x63 = 99.
  for (const char* frame : {"123#5003FE", "400#F163", "18FEF100#000000000000C4C1", "7FF#0000000000489340"})
    ASSERT_TRUE(Harness_ScheduleCanFrame(frame, 1)) << frame;
  // The low nibble 2 selects Mx2, which becomes 0x44 = 68, while Mx1 has to keep its 99.
  ASSERT_TRUE(Harness_ScheduleCanFrame("400#0244", 2));
  ASSERT_TRUE(Harness_ScheduleCanFrame(("300#" + fd).c_str(), 2));
  EXPECT_FALSE(Harness_ScheduleCanFrame(("300#" + fd + "00").c_str(), 2)) << "65 bytes";
  Harness_Tick(4);
  // Bus2 shares identifier 0x123 but listens on bus 2, so it stays 0.
  struct Case { const char* name; const char* value; } cases[] = {
      {"IntelU", "36.5"}, {"MotoS", "-2"}, {"ExtF", "-24.5"}, {"Dbl", "2468"},
      {"Mx1", "99"},      {"Mx2", "68"},   {"Far", "13330"},  {"Bus2", "0"},
  };
  for (const auto& c : cases) {
    std::string v;
    ASSERT_TRUE(Harness_ReadVariable(c.name, &v)) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
  Harness_Shutdown();
  std::remove(path.c_str());
}
}  // namespace
