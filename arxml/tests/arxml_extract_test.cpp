// Messages and signals from ECUC values: the golden file's records, identifiers and their types,
// signal types and ranges, shared references, files without ECUC values, integer texts.
#include "arxml/arxml_extract.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "arxml/arxml_query.h"
#include "arxml_test_util.h"

namespace {

using ArxmlExtract = ArxmlFixture;

// Runs one extraction and returns its callback records as text lines in the order they came, so a
// test can compare messages, signals and their order in a single vector. The two counters are
// optional and are handed on as given, null included.
std::vector<std::string> Collect(ArxmlImportSlot* slot, int* sigs = nullptr, int* msgs = nullptr) {
  std::vector<std::string> out;
  // The callback is a lambda without captures because it is passed beside a separate user pointer;
  // the output vector travels through that pointer.
  Arxml_ExtractCanSignals(
      slot,
      [](ArxmlImportSlot*, ArxmlCanMessage* m, ArxmlCanSignal* s, void* user) {
        char line[256];
        // A null signal marks a message record; the signals that follow it, up to the next message
        // record, belong to that message.
        if (!s)
          std::snprintf(line, sizeof line, "M %s %s 0x%08X dlc=%d", m->nodeName, m->messageName, m->idWord, m->dlc);
        else
          std::snprintf(line, sizeof line, "  S %s %c %c %g..%g %d,%d f=%g o=%g", s->name, s->type, s->byteOrder ? s->byteOrder : '-',
                        s->minimum, s->maximum, s->startBit, s->bitCount, s->factor, s->offset);
        // The cast must name exactly the type of the vector passed as user below, since the void
        // pointer carries no type to check.
        static_cast<std::vector<std::string>*>(user)->push_back(line);
      },
      &out, sigs, msgs);
  return out;
}

TEST_F(ArxmlExtract, GoldenFileRecords) {
  LogCapture log;
  const std::string path = ArxmlDataPath("ecuc_golden.arxml");
  ArxmlImportSlot* slot = Arxml_ImportFile(path.c_str(), 0, nullptr);
  ASSERT_TRUE(slot);
  EXPECT_TRUE(Arxml_HasEcucValues(slot));
  int sigs = 0, msgs = 0;
  // Two value collections in one ELEMENTS: every message and signal still comes once.
  EXPECT_EQ(Collect(slot, &sigs, &msgs), (std::vector<std::string>{
                                              "M NoCanNodeName1 EngineTx 0x000001F4 dlc=8",
                                              "  S Speed U I 0..65535 0,16 f=1 o=0",
                                              "  S Temp S M -128..127 23,8 f=1 o=0",
                                              "  S Flag U - 0..1 24,1 f=1 o=0",
                                              "M NoCanNodeName2 BrakeRx 0x200007FF dlc=4",
                                              "  S Flag U - 0..1 24,1 f=1 o=0",
                                              "  S Pressure U I 0..15 4,4 f=1 o=0",
                                              "  S Mode I - 0..0 8,3 f=1 o=0",
                                          }));
  // Counts records handed over, not distinct signals: Flag is referenced by both messages and
  // counts twice, which gives 3 + 3.
  EXPECT_EQ(sigs, 6);
  EXPECT_EQ(msgs, 2);
  // Kept in the slot and added to by each extraction, unlike the counters passed in, which hold
  // one run's result. The second extraction below brings it from 6 to 12.
  EXPECT_EQ(slot->signalsTotal, 6);
  // A copy of the log as it stands after the first extraction; the search further down takes its
  // start position from this copy.
  const std::string all = log.All();
  EXPECT_NE(all.find("I: Unknown \"ComSignalType\" 'ENUM8'"), std::string::npos);
  EXPECT_NE(all.find("I: Extracted 6 signals in 2 messages from " + path + " ."), std::string::npos);
  // Once per file: a second extraction does not report the unknown type again.
  Collect(slot);
  // Searches the current log from one character past the first report, so a hit could only be a
  // second report.
  EXPECT_EQ(log.All().find("Unknown \"ComSignalType\"", all.find("Unknown \"ComSignalType\"") + 1), std::string::npos);
  EXPECT_EQ(slot->signalsTotal, 12);
}

// A minimal ECUC file with one I-PDU; the parameters of the CanIf PDU and of the signal are given.
std::string EcucDoc(const std::string& direction, const std::string& canIfKind, const std::string& canIfParams,
                    const std::string& signalParams) {
  // The Com part has I-PDU P, which refers to signal S and to /Ecu/Pdus/P_Pdu; the CanIf part has
  // container C, which refers to the same P_Pdu. That common reference text joins identifier and
  // signals, and no P_Pdu element is needed for it. The kind is pasted into the definition name,
  // so "Tx" gives /D/CanIfTxPduCfg. An empty direction leaves the I-PDU without parameters.
  return "<AUTOSAR><AR-PACKAGES><AR-PACKAGE><SHORT-NAME>Ecu</SHORT-NAME><ELEMENTS>"
         "<ECUC-VALUE-COLLECTION/>"
         "<ECUC-MODULE-CONFIGURATION-VALUES><SHORT-NAME>Com</SHORT-NAME><CONTAINERS>"
         "<ECUC-CONTAINER-VALUE><SHORT-NAME>ComConfig</SHORT-NAME><SUB-CONTAINERS>"
         "<ECUC-CONTAINER-VALUE><SHORT-NAME>P</SHORT-NAME><DEFINITION-REF>/D/Com/ComIPdu</DEFINITION-REF>"
         "<PARAMETER-VALUES>" +
         direction +
         "</PARAMETER-VALUES><REFERENCE-VALUES>"
         "<ECUC-REFERENCE-VALUE><DEFINITION-REF>/D/ComIPduSignalRef</DEFINITION-REF><VALUE-REF>/Ecu/Com/ComConfig/S</VALUE-REF></ECUC-REFERENCE-VALUE>"
         "<ECUC-REFERENCE-VALUE><DEFINITION-REF>/D/ComPduIdRef</DEFINITION-REF><VALUE-REF>/Ecu/Pdus/P_Pdu</VALUE-REF></ECUC-REFERENCE-VALUE>"
         "</REFERENCE-VALUES></ECUC-CONTAINER-VALUE>"
         "<ECUC-CONTAINER-VALUE><SHORT-NAME>S</SHORT-NAME><DEFINITION-REF>/D/Com/ComSignal</DEFINITION-REF><PARAMETER-VALUES>" +
         signalParams +
         "</PARAMETER-VALUES></ECUC-CONTAINER-VALUE>"
         "</SUB-CONTAINERS></ECUC-CONTAINER-VALUE></CONTAINERS></ECUC-MODULE-CONFIGURATION-VALUES>"
         "<ECUC-MODULE-CONFIGURATION-VALUES><SHORT-NAME>CanIf</SHORT-NAME><CONTAINERS>"
         "<ECUC-CONTAINER-VALUE><SHORT-NAME>CanIfInitCfg</SHORT-NAME><SUB-CONTAINERS>"
         "<ECUC-CONTAINER-VALUE><SHORT-NAME>C</SHORT-NAME><DEFINITION-REF>/D/CanIf" +
         canIfKind + "PduCfg</DEFINITION-REF><PARAMETER-VALUES>" + canIfParams +
         "</PARAMETER-VALUES><REFERENCE-VALUES><ECUC-REFERENCE-VALUE><DEFINITION-REF>/D/Ref</DEFINITION-REF>"
         "<VALUE-REF>/Ecu/Pdus/P_Pdu</VALUE-REF></ECUC-REFERENCE-VALUE></REFERENCE-VALUES></ECUC-CONTAINER-VALUE>"
         "</SUB-CONTAINERS></ECUC-CONTAINER-VALUE></CONTAINERS></ECUC-MODULE-CONFIGURATION-VALUES>"
         "</ELEMENTS></AR-PACKAGE></AR-PACKAGES></AUTOSAR>";
}

// One numerical parameter: Num("ComBitSize", "4") gives the definition /D/ComBitSize with the
// value 4. The texts go into the XML unescaped, so they must not hold characters such as < or &.
std::string Num(const std::string& def, const std::string& v) {
  return "<ECUC-NUMERICAL-PARAM-VALUE><DEFINITION-REF>/D/" + def + "</DEFINITION-REF><VALUE>" + v +
         "</VALUE></ECUC-NUMERICAL-PARAM-VALUE>";
}
// The textual counterpart of Num, for enumeration values such as SEND or UINT8; it differs only in
// the element name.
std::string Txt(const std::string& def, const std::string& v) {
  return "<ECUC-TEXTUAL-PARAM-VALUE><DEFINITION-REF>/D/" + def + "</DEFINITION-REF><VALUE>" + v +
         "</VALUE></ECUC-TEXTUAL-PARAM-VALUE>";
}

TEST_F(ArxmlExtract, IdentifiersDirectionsAndSignalTypes) {
  const std::string pos = Num("ComBitPosition", "3");
  // The range follows the bit size, not the type's full width: UINT8 with 4 bits gives 0..15.
  // EXTENDED_CAN adds 0x20000000 whatever the identifier's size, so 0X1F4 becomes 0x200001F4. Type
  // and identifier, and type and size, come in both orders, since the result must not depend on
  // which is read first. SEND with only an Rx container finds no identifier and gives no records;
  // a missing DLC reads as 0.
  struct Case {
    std::string direction, kind, canIf, signal;
    std::vector<std::string> records;
  } cases[] = {
      // Direction SEND reads the Tx names; without a direction the Rx names are used.
      {Txt("ComIPduDirection", "SEND"), "Tx",
       Num("CanIfTxPduCanId", "0x7FF") + Txt("CanIfTxPduCanIdType", "EXTENDED_CAN") + Num("CanIfTxPduDlc", "8"),
       pos + Num("ComBitSize", "4") + Txt("ComSignalType", "UINT8"),
       {"M NoCanNodeName1 P 0x200007FF dlc=8", "  S S U - 0..15 3,4 f=1 o=0"}},
      {Txt("ComIPduDirection", "SEND"), "Rx", Num("CanIfRxPduCanId", "1"), pos + Num("ComBitSize", "4"), {}},
      {"", "Rx", Txt("CanIfRxPduCanIdType", "STANDARD_CAN") + Num("CanIfRxPduCanId", "0x7FF"),
       pos + Txt("ComSignalType", "UINT8") + Num("ComBitSize", "8"),
       {"M NoCanNodeName1 P 0x000007FF dlc=0", "  S S U - 0..255 3,8 f=1 o=0"}},
      {"", "Rx", Txt("CanIfRxPduCanIdType", "EXTENDED_CAN") + Num("CanIfRxPduCanId", "0X1F4"),
       pos + Txt("ComSignalType", "SINT16") + Num("ComBitSize", "16") + Txt("ComSignalEndianness", "BIG_ENDIAN"),
       {"M NoCanNodeName1 P 0x200001F4 dlc=0", "  S S S M -32768..32767 3,16 f=1 o=0"}},
      // A signal without position is not handed over; a PDU without identifier not at all.
      {"", "Rx", Num("CanIfRxPduCanId", "5"), Num("ComBitSize", "4"), {"M NoCanNodeName1 P 0x00000005 dlc=0"}},
      {"", "Rx", Num("CanIfRxPduDlc", "5"), pos + Num("ComBitSize", "4"), {}},
  };
  for (const Case& c : cases) {
    // Every case writes the same file name, and importing a path again releases its earlier slot,
    // so a slot pointer must not be kept beyond its own round.
    ArxmlImportSlot* slot =
        Arxml_ImportFile(WriteTempXml(EcucDoc(c.direction, c.kind, c.canIf, c.signal), "case.arxml").c_str(), 0, nullptr);
    ASSERT_TRUE(slot);
    // Each case expects NoCanNodeName1 because the number starts again with every extraction; in
    // the golden file it rises with the second message.
    EXPECT_EQ(Collect(slot), c.records) << c.canIf << " / " << c.signal;
  }
}

// A float needs 32 bits and a double 64: of another size the type is refused with a log line and
// the signal has no known type, as one of an unknown type.
TEST_F(ArxmlExtract, FloatTypesOfAnotherSizeAreRefused) {
  struct Case {
    const char *type, *size, *record, *log;
  } cases[] = {
      {"FLOAT32", "32", "  S S F - -3.40282e+38..3.40282e+38 3,32 f=1 o=0", ""},
      {"FLOAT64", "64", "  S S D - -1e+308..1e+308 3,64 f=1 o=0", ""},
      {"FLOAT32", "16", "  S S I - 0..0 3,16 f=1 o=0",
       "W: AUTOSAR-Import: signal 'S' of message 'P': ComSignalType FLOAT32 refused: a float has 32 bits, the signal 16; "
       "it has no known type"},
      {"FLOAT64", "32", "  S S I - 0..0 3,32 f=1 o=0",
       "W: AUTOSAR-Import: signal 'S' of message 'P': ComSignalType FLOAT64 refused: a double has 64 bits, the signal 32; "
       "it has no known type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.size);
    // A capture for each case, so that a refusal logged in one round cannot satisfy the check of
    // the next.
    LogCapture log;
    ArxmlImportSlot* slot = Arxml_ImportFile(
        WriteTempXml(EcucDoc("", "Rx", Num("CanIfRxPduCanId", "1"),
                             Num("ComBitPosition", "3") + Txt("ComSignalType", c.type) + Num("ComBitSize", c.size)),
                     "float.arxml")
            .c_str(),
        0, nullptr);
    ASSERT_TRUE(slot);
    EXPECT_EQ(Collect(slot), (std::vector<std::string>{"M NoCanNodeName1 P 0x00000001 dlc=0", c.record}));
    // Compares two truth values, so it fails both when an expected refusal is missing and when a
    // fitting size is refused.
    EXPECT_EQ(log.All().find("refused") != std::string::npos, *c.log != 0) << log.All();
    // The full text is checked only where one is expected: searching for an empty text would
    // succeed at position 0 and prove nothing.
    if (*c.log) EXPECT_NE(log.All().find(c.log), std::string::npos) << log.All();
  }
}

TEST_F(ArxmlExtract, SignalRecordWithoutSize) {
  // The type gives the bit count and range, but without ComBitSize the signal is not handed over.
  ArxmlImportSlot* slot = Arxml_ImportFile(
      WriteTempXml(EcucDoc("", "Rx", Num("CanIfRxPduCanId", "1"), Num("ComBitPosition", "3") + Txt("ComSignalType", "UINT8")),
                   "nosize.arxml")
          .c_str(),
      0, nullptr);
  ASSERT_TRUE(slot);
  // Zeroed first, so the values checked below can only come from the read itself.
  ArxmlCanSignal sig{};
  // The result 0 says that the signal is not complete, yet the fields that could be read are
  // filled in. A caller has to look at the result, not at whether bitCount is set.
  EXPECT_EQ(Arxml_ReadComSignal(slot, XMLNode_FindByPath(slot->root, "/Ecu/Com/ComConfig/S"), &sig), 0);
  EXPECT_STREQ(sig.name, "S");
  // UINT8 alone supplies these 8 bits and the range 0..255.
  EXPECT_EQ(sig.bitCount, 8);
  EXPECT_EQ(sig.minimum, 0);
  EXPECT_EQ(sig.maximum, 255);
  // The message record still comes, only without a signal record after it.
  EXPECT_EQ(Collect(slot), std::vector<std::string>{"M NoCanNodeName1 P 0x00000001 dlc=0"});
}

TEST_F(ArxmlExtract, FilesWithoutEcucValues) {
  LogCapture log;
  const std::string path = WriteTempXml("<AUTOSAR><AR-PACKAGES><AR-PACKAGE><ELEMENTS><I-SIGNAL/></ELEMENTS></AR-PACKAGE>"
                                        "</AR-PACKAGES></AUTOSAR>",
                                        "system.arxml");
  ArxmlImportSlot* slot = Arxml_ImportFile(path.c_str(), 0, nullptr);
  // They start at -1 so that the zeros below show that the extraction writes both counters even
  // when it finds nothing.
  int sigs = -1, msgs = -1;
  EXPECT_TRUE(Collect(slot, &sigs, &msgs).empty());
  EXPECT_EQ(sigs, 0);
  EXPECT_EQ(msgs, 0);
  // The summary line is logged for an empty result too.
  EXPECT_NE(log.All().find("I: Extracted 0 signals in 0 messages from " + path + " ."), std::string::npos);
}

TEST(ArxmlIntValue, Texts) {
  // The default is -5, a value no numeric text here yields, so a fallback is told apart from a
  // parsed 0. "SINT8" and "abc" fall back, but "0x" and "0xZ" give 0, because the prefix already
  // makes them hexadecimal. Of a longer hexadecimal text the first eight digits count: 0x123456789
  // gives 0x12345678. Leading blanks and tabs are skipped.
  struct Case {
    const char* text;
    int result;
  } cases[] = {{"0X1F4", 500}, {"0x7ff", 0x7FF}, {" \t42", 42}, {"-17", -17}, {"0x", 0}, {"0xZ", 0},
               {"true", 1},    {"false", 0},     {"SINT8", -5}, {"abc", -5}, {"0x123456789", 0x12345678}};
  for (const Case& c : cases) EXPECT_EQ(Arxml_ParseIntValue(c.text, -5), c.result) << c.text;
  // A null text is allowed and gives the default.
  EXPECT_EQ(Arxml_ParseIntValue(nullptr, 9), 9);
}

}  // namespace
