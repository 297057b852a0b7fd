// The GPS receiver: NMEA sentences through serial port 1 compared with what pynmea2 reads from the
// same sentences, the record cases, and the configuration against a fake receiver on a pty pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "link/ser_win.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/tests/serial_test_support.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/tests/expr_eval_support.h"
#include "terminal/system/gps_receiver.h"
#include "terminal/system/serial_port.h"
#include "tests/support/terminal_harness.h"

namespace {

// Hands the bytes to the simulated serial input and then runs the port's service routine once in
// the same call, so a test can check the GPS state as soon as this returns.
void Receive(const std::string& bytes) {
  SimSerial_InjectRx(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
  KLV_Prot_ServeSerialPort();
}

// The protocol is selected with a command text, which needs a booted terminal, so the boot comes
// first. ASSERT stops the setup when either step fails.
class GpsReceiver : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(Harness_Boot(HarnessBootOptions{}), 1);
    ASSERT_EQ(INTP_RunCommandText("gps.prot=\"NMEA\"", 0), 0);
  }
  void TearDown() override { Harness_Shutdown(); }
};

TEST_F(GpsReceiver, AgreesWithPynmea2) {
  // The script's error output is merged into its normal output, so when it cannot run, the first
  // row read holds the reason.
  FILE* p = popen("/usr/bin/python3 " VISTREL_SOURCE_DIR "/terminal/system/tests/data/nmea_oracle.py 300 2>&1", "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> rows;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, p)) rows.push_back(buf);
  // The pipe has been read to its end before pclose collects the exit status. A failing script
  // skips the test instead of failing it.
  if (pclose(p) != 0) GTEST_SKIP() << "python3-nmea2 is not installed: " << (rows.empty() ? "" : rows[0]);
  ASSERT_EQ(rows.size(), 300u);
  int before = GPS_LocationCounter();
  for (const std::string& row : rows) {
    // A row is the RMC sentence, a tab, the GGA sentence, a tab, then the expected numbers
    // separated by white space. The sentences hold blanks or commas at most, so the tab is what
    // ends them.
    std::istringstream in(row);
    std::string rmc, gga;
    std::getline(in, rmc, '\t');
    std::getline(in, gga, '\t');
    long lat, lon;
    int hh, mm, ss, hs, day, month, yy, sats;
    double kmh;
    in >> lat >> lon >> hh >> mm >> ss >> hs >> day >> month >> yy >> kmh >> sats;
    // Both sentences arrive in one call, and the checks below read the state they leave together:
    // speed and date come from RMC, the satellite count from GGA.
    Receive(rmc + "\r\n" + gga + "\r\n");
    const GPS_Position& g = GPS_Pos;
    ASSERT_EQ(g.latitude, lat) << rmc;
    ASSERT_EQ(g.longitude, lon) << rmc;
    ASSERT_EQ(g.positionValid, 1) << rmc;
    // The three parts are folded into one number so that one assertion covers them: 12:35:19
    // becomes 123519.
    ASSERT_EQ(g.hour * 10000 + g.minute * 100 + g.second, hh * 10000 + mm * 100 + ss) << rmc;
    ASSERT_EQ(g.hundredths, hs) << rmc;
    ASSERT_EQ(g.day * 10000 + g.month * 100 + g.year, day * 10000 + month * 100 + yy) << rmc;
    ASSERT_NEAR(g.speed, kmh, 0.01) << rmc;
    ASSERT_EQ(g.satellites, sats) << gga;
  }
  EXPECT_EQ(GPS_LocationCounter() - before, 300) << "RMC and GGA of one time count one fix";
}

std::string WithChecksum(const std::string& body) {
  uint8_t sum = 0;
  // The NMEA checksum is the XOR of the characters between '$' and '*', so the loop starts at 1 to
  // leave out the '$'. The body must begin with '$' and must not carry its own '*'.
  for (size_t i = 1; i < body.size(); ++i) sum ^= uint8_t(body[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return body + tail;
}

TEST_F(GpsReceiver, SentenceCases) {
  std::string rmc = WithChecksum("$GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
  std::string bad = rmc;
  // The last checksum digit becomes '1' if it was '0' and '0' otherwise, so it differs whatever
  // the right checksum is.
  bad[bad.size() - 1] = bad[bad.size() - 1] == '0' ? '1' : '0';
  Receive(bad + "\r\n");
  // The damaged line is still counted and kept as the last one received; only the position and
  // time stay as they were.
  EXPECT_EQ(EvalSum("gps.rcvd").value, 1);
  EXPECT_EQ(EvalSum("gps.rstr").text, bad);
  EXPECT_EQ(GPS_Pos.latitude, 0) << "a wrong checksum changes nothing else";
  EXPECT_EQ(GPS_Pos.timeValid, 0);

  Receive(rmc + "\r\n");
  // Positions are in hundredths of an arc second: 48 degrees 07.038 minutes are 172800 + 422.28 =
  // 173222.28 seconds, hence 17322228. East 11 degrees 31 minutes gives 41460 seconds, hence
  // 4146000.
  EXPECT_EQ(EvalSum("gps.lat").value, 17322228);
  EXPECT_EQ(EvalSum("gps.lon").value, 4146000);
  // The sentence gives knots: 22.4 * 1.852 = 41.48 km/h.
  EXPECT_NEAR(EvalSum("gps.speed").d, 41.48, 0.005);
  EXPECT_EQ(EvalSum("gps.tstr").text, "12:35:19");
  EXPECT_EQ(EvalSum("gps.dstr").text, "2094-03-23") << "two-digit years count from 2000";
  EXPECT_EQ(EvalSum("gps.yr").value, 2094);
  // The literal is split after \xF8 because a hex escape takes in all hex digits that follow, and
  // "07" would become part of it. The fraction .038 minutes is 2.28 seconds, shown as 02.3.
  EXPECT_EQ(EvalSum("gps.pos").text, "48\xF8" "07'02.3\"N 011\xF8" "31'00.0\"E");
  EXPECT_EQ(EvalSum("gps.pos(17322228,-4146000)").text, "48\xF8" "07'02.3\"N 011\xF8" "31'00.0\"W");
  // Without the comma between its arguments the call gives error 3; a name the GPS group does not
  // have gives error 2.
  EXPECT_EQ(EvalSum("gps.pos(1 2)").error, 3);
  EXPECT_EQ(EvalSum("gps.xyz").error, 2);
  // The time lies beyond the signed 32-bit range, which ends in 2038, so it is compared as a
  // double.
  EXPECT_DOUBLE_EQ(EvalSum("gps.unix_time").d, 3920186119.0);

  // Two RMC of different times count two fixes; a GGA of the same time as the RMC before counts none.
  int n = GPS_LocationCounter();
  Receive(WithChecksum("$GPRMC,123520.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + "\r\n");
  EXPECT_EQ(GPS_LocationCounter(), n + 1);
  Receive(WithChecksum("$GPGGA,123520.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") + "\r\n");
  EXPECT_EQ(GPS_LocationCounter(), n + 1);
  EXPECT_NEAR(EvalSum("gps.hasl").d, 545.4, 0.01);
  EXPECT_EQ(EvalSum("gps.nsats").value, 8);

  // A GGA alone leaves the date unknown; an unknown sentence is kept aside.
  GPS_Reset();
  INTP_RunCommandText("gps.prot=\"NMEA\"", 0);
  // South and west make the values negative, and the half second in the time field does not show
  // in the time text.
  Receive(WithChecksum("$GPGGA,081500.5,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,") + "\r\n");
  EXPECT_EQ(EvalSum("gps.dstr").text, "YYYY-MM-DD");
  EXPECT_EQ(EvalSum("gps.tstr").text, "08:15:00");
  EXPECT_EQ(EvalSum("gps.lat").value, -17322228);
  Receive("$GPXYZ,1,2\r\n");
  EXPECT_EQ(EvalSum("gps.ustr").text, "$GPXYZ,1,2");
  // The line has 7 + 100 = 107 characters. The 85th empties the buffer, and the 22 nines after it
  // are what remains at the line end, so the rest is no RMC sentence and the latitude stays.
  Receive("$GPRMC," + std::string(100, '9') + "\r\n");
  EXPECT_EQ(EvalSum("gps.rstr").text, std::string(22, '9')) << "a line longer than 84 characters is emptied";
  EXPECT_EQ(EvalSum("gps.lat").value, -17322228);
}

// A fake receiver on the far end of a pty pair: it answers every configuration message.
struct FakeReceiver {
  PtyPair& pty;
  int answer;   // 1 ACK, 0 NAK
  // Each frame also keeps the two length bytes between id and payload; the sync bytes and the
  // checksum are cut off.
  std::vector<std::vector<uint8_t>> frames;   // class, id, payload
  std::vector<uint8_t> pending;
  uint32_t taken = SER_BytesSent();   // bytes of the terminal read so far, counted as the port counts them
  // Collects what the terminal sent, cuts whole frames out of it and answers each one. The tests
  // call it after every tick, so an answer is there before the next tick looks for it.
  void Serve() {
    // Everything the terminal has sent by now is waited for: on a loaded machine the bytes may reach
    // the pty's far end later than the next virtual tick, and a late answer would look like silence.
    uint32_t due = SER_BytesSent() - taken;
    // With bytes outstanding it asks for exactly that many under a long limit; with none it asks
    // for one under a short limit, so idle ticks stay cheap.
    std::vector<uint8_t> got = pty.receive(due ? due : 1, due ? 2000 : 5);
    taken += uint32_t(got.size());
    pending.insert(pending.end(), got.begin(), got.end());
    // Eight bytes are the smallest whole message: two sync bytes, class, id, two length bytes, no
    // payload and two checksum bytes. This also keeps the reads up to pending[5] in range.
    while (pending.size() >= 8) {
      // Bytes that do not begin a message are dropped one at a time until the sync pair stands at
      // the front.
      if (pending[0] != 0xB5 || pending[1] != 0x62) {
        pending.erase(pending.begin());
        continue;
      }
      size_t length = pending[4] | pending[5] << 8;
      // A message that has not arrived whole stays in pending for the next call.
      if (pending.size() < 8 + length) break;
      std::vector<uint8_t> frame(pending.begin() + 2, pending.begin() + 6 + long(length));
      pending.erase(pending.begin(), pending.begin() + 8 + long(length));
      frames.push_back(frame);
      // Class 5 with id 1 is ACK and with id 0 NAK, so answer serves directly as the id. The
      // payload names the class and id of the message being answered.
      std::vector<uint8_t> reply = {0x05, uint8_t(answer), 2, 0, frame[0], frame[1]};
      uint8_t a = 0, b = 0;
      // The two running 8-bit sums cover class to payload, so they are formed before the sync
      // bytes go in front. For an ACK of 06 01 the bytes 05 01 02 00 06 01 give 0F and 38.
      for (uint8_t c : reply) a = uint8_t(a + c), b = uint8_t(b + a);
      reply.insert(reply.begin(), {0xB5, 0x62});
      reply.push_back(a);
      reply.push_back(b);
      uint32_t before = SER_BytesReceived();
      pty.send(reply);
      // Waits until the port has counted the whole reply; otherwise the next virtual tick could
      // run before the bytes have crossed the pty.
      WaitFor([&] { return SER_BytesReceived() >= before + reply.size(); }, 1000);
    }
  }
};

class GpsConfig : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    // The port name has to be set before the boot so that the terminal comes up on the pty. The
    // pair is a member, so it outlives TearDown, where the port is given up.
    SER_SetPortName(pty.a.c_str());
    ASSERT_EQ(Harness_Boot(HarnessBootOptions{}), 1);
    SER_SetBaudrate(4800);
  }
  void TearDown() override {
    Harness_Shutdown();
    SER_SetPortName("");
    SerWin_Exit();
  }
  PtyPair pty;
};

TEST_F(GpsConfig, AcknowledgedConfigurationEndsIdle) {
  FakeReceiver receiver{pty, 1, {}, {}};
  ASSERT_EQ(INTP_RunCommandText("gps.cfg=4", 0), 0);
  EXPECT_EQ(EvalSum("gps.cfg").value, 4);
  // At least three ticks run whatever the state, because 0 means idle both before the
  // configuration starts and after it ends.
  for (int t = 0; t < 200 && (t < 3 || Gps.cfgState != 0); ++t) {
    Harness_Tick(1);
    receiver.Serve();
  }
  EXPECT_EQ(EvalSum("gps.cfs").value, 0);
  ASSERT_EQ(receiver.frames.size(), 11u);
  for (int n = 0; n < 9; ++n) {
    // Only sentence ids 0 and 4, GGA and RMC, get rate 1; the other seven are switched off with
    // rate 0.
    std::vector<uint8_t> rate = {0, uint8_t(n == 0 || n == 4), 0, 0};
    EXPECT_EQ(receiver.frames[size_t(n)], (std::vector<uint8_t>{0x06, 0x01, 6, 0, 0xF0, uint8_t(n), rate[0], rate[1], 0, 0}))
        << "CFG-MSG " << n;
  }
  const std::vector<uint8_t>& prt = receiver.frames[9];
  ASSERT_EQ(prt.size(), 24u);
  EXPECT_EQ(prt[0], 0x06);
  EXPECT_EQ(prt[1], 0x00);
  // Four header bytes precede the payload, so payload byte 8 is prt[12]. The bytes 00 96 00,
  // lowest first, are 38400.
  EXPECT_EQ(prt[12] | prt[13] << 8 | prt[14] << 16, 38400);
  EXPECT_EQ(prt[8] | prt[9] << 8, 0x08D0);
  // The first payload field is the measurement period in milliseconds: 1000 / 4 = 250 for
  // gps.cfg=4.
  EXPECT_EQ(receiver.frames[10], (std::vector<uint8_t>{0x06, 0x08, 6, 0, 250, 0, 1, 0, 0, 0}));
  EXPECT_EQ(SER_GetBaudrate(), 38400);
}

// A refusal is final: the state goes to 255 after the first message, with no retry and no second
// message.
TEST_F(GpsConfig, NakFailsAtOnce) {
  FakeReceiver receiver{pty, 0, {}, {}};
  INTP_RunCommandText("gps.cfg=10", 0);
  for (int t = 0; t < 100 && Gps.cfgState != 255; ++t) {
    Harness_Tick(1);
    receiver.Serve();
  }
  EXPECT_EQ(Gps.cfgState, 255);
  EXPECT_EQ(receiver.frames.size(), 1u);
}

// No fake receiver runs here, so nothing answers on the far end of the pty.
TEST_F(GpsConfig, SilenceWalksTheBitRatesAndGivesUp) {
  INTP_RunCommandText("gps.cfg=4", 0);
  std::vector<int> rates;
  for (int t = 0; t < 2000 && Gps.cfgState != 255; ++t) {
    Harness_Tick(1);
    // A rate is noted only when it differs from the last one noted, so the list holds the starting
    // rate and one entry per change: 1 + 20 = 21.
    if (rates.empty() || rates.back() != SER_GetBaudrate()) rates.push_back(SER_GetBaudrate());
  }
  EXPECT_EQ(Gps.cfgState, 255);
  ASSERT_GE(rates.size(), 4u);
  EXPECT_EQ(std::vector<int>(rates.begin(), rates.begin() + 4), (std::vector<int>{4800, 38400, 9600, 4800}));
  EXPECT_EQ(rates.size(), 21u) << "20 retries, each at the next rate";
}

}  // namespace
