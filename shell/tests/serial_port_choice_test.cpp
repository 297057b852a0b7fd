// The serial port list of the settings tab and the start-up offer.
#include <gtest/gtest.h>

#include "shell/serial_port_choice.h"
#include "shell/tool_settings.h"

namespace {

// The number of entries follows from the ports: "none" comes first, then one entry for each port,
// so three ports give four.
TEST(SerialPortChoice, ListsPortsMarksAVanishedOneAndRecognisesTheProductLine) {
  const std::vector<std::string> ports = {"/dev/ttyS0", "/dev/ttyUSB0 (FTDI USB Serial)",
                                          "/dev/ttyACM0 (lumora terminal TM-D)"};
  SerialPortList l = BuildSerialPortList(ports, 0, "");
  ASSERT_EQ(l.entries.size(), 4u);
  EXPECT_EQ(l.entries[0], "none / don't occupy");
  EXPECT_EQ(l.selected, 0);
  EXPECT_EQ(l.recognised, "/dev/ttyACM0 (lumora terminal TM-D)");   // lower case counts too
  EXPECT_EQ(l.recognisedDevice, "/dev/ttyACM0");

  // The stored device is a bare path, yet it selects the entry that has a description behind that
  // path.
  l = BuildSerialPortList(ports, 2, "/dev/ttyUSB0");
  EXPECT_EQ(l.entries[size_t(l.selected)], "/dev/ttyUSB0 (FTDI USB Serial)");

  struct Case { std::vector<std::string> ports; int nr; std::string device; std::string last; };
  // A configured port that is missing from the list is appended and selected. With three ports
  // this gives "none", the three and the marked one, so five entries. The device path names it,
  // and without a path the number does, as in COM9.
  const Case vanished[] = {
      {ports, 2, "/dev/ttyUSB7", "/dev/ttyUSB7 *INVALID*"},
      {ports, 9, "", "COM9 *INVALID*"},
      {{}, 3, "", "COM3 *INVALID*"},   // no port at all: no "none" entry either
  };
  for (const Case& c : vanished) {
    l = BuildSerialPortList(c.ports, c.nr, c.device);
    EXPECT_EQ(l.entries.back(), c.last);
    EXPECT_EQ(l.selected, int(l.entries.size()) - 1);
    EXPECT_EQ(l.entries.size(), c.ports.empty() ? 1u : c.ports.size() + 2);
  }
}

TEST(SerialPortChoice, OffersOnlyWhenTheRecognisedPortIsNotSelected) {
  const std::vector<std::string> ports = {"/dev/ttyUSB0 (FTDI)", "/dev/ttyACM0 (LUMORA Display)"};
  SerialPortList l = BuildSerialPortList(ports, 1, "/dev/ttyUSB0");
  std::string q = SerialPortOfferQuestion(l, 1, "/dev/ttyUSB0", 44);
  EXPECT_EQ(q, "The interface port \"/dev/ttyACM0 (LUMORA Display)\"\r\nseems to be a device specifically "
               "supported by this program.\r\nBut currently selected is '/dev/ttyUSB0' .\r\nSwitch to the COM "
               "port with the recognized device now ?\r\n");
  // No question comes when the recognised port is already the selected one.
  EXPECT_EQ(SerialPortOfferQuestion(l, 2, "/dev/ttyACM0", 44), "");
  // Without a selected port the text names 'none' instead of leaving the quotes empty.
  EXPECT_NE(SerialPortOfferQuestion(l, 0, "", 49).find("Momentan selektiert ist aber 'none'"), std::string::npos);
  // A list without a recognised device gives an empty question, which means there is nothing to
  // offer.
  EXPECT_EQ(SerialPortOfferQuestion(BuildSerialPortList({"/dev/ttyS0"}, 0, ""), 0, "", 44), "");

  // Asked once; No leaves the settings alone.
  static int asked;
  // The counter is static so that the lambda can change it without a capture.
  asked = 0;
  ToolSettings.SerialIntfNr = 1;
  ToolSettings.SerialDevice = "/dev/ttyUSB0";
  EXPECT_EQ(OfferRecognisedSerialPort(l, [](const char*) { asked++; return 7; }), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ToolSettings.SerialDevice, "/dev/ttyUSB0");
}

TEST(SerialPortChoice, ParsesComNames) {
  const char* text = "com12 (x)";
  const char* p = text;
  int n = 0;
  EXPECT_EQ(ParseComPortName(&p, &n), 1);
  EXPECT_EQ(n, 12);
  // The pointer is left behind the digits, on the blank after "com12", so the caller can go on
  // reading from there.
  EXPECT_EQ(p, text + 5);
  p = "/dev/ttyS0";
  EXPECT_EQ(ParseComPortName(&p, &n), 0);
}

}  // namespace
