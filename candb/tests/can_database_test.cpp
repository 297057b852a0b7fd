/*
 * Exercises the in-memory CAN database through its public fields as well as its methods, so the
 * hash chains and list order are fixed here along with the lookup results. Most tests build
 * messages, signals, nodes and attributes by hand; one reads a temporary DBC file and compares the
 * global object counters before and after the database is destroyed. The last test runs the type
 * range function over codes inside and just outside its span. Hooks and counters are global, so a
 * test that installs a hook also removes it.
 */
#include "candb/can_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "candb/signal_type_range.h"
#include "dbc_test_util.h"

namespace {
// The buffer holds 31 characters and the terminator; a longer result would be cut by snprintf, so
// keep prefixes short.
std::string Numbered(const char* prefix, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%d", prefix, n);
  return buf;
}

// Returns a heap object as a raw pointer; the tests hand it to AddMessage and do not delete it
// themselves.
CANdbMessage* NewMessage(uint32_t id, bool extended, const char* name) {
  CANdbMessage* m = new CANdbMessage;
  m->identifier = id;
  m->extended = extended;
  m->SetName(name);
  return m;
}
}  // namespace

TEST(CanDatabase, StandardAndExtendedShareABucketAndLookupsTellThemApart) {
  CANdb db;
  CANdbMessage* std100 = NewMessage(0x100, false, "Std");
  CANdbMessage* ext100 = NewMessage(0x100, true, "Ext");
  db.AddMessage(std100);
  db.AddMessage(ext100);
  // 0x100 is 256, the bucket number. The extended flag does not enter the index, so the second
  // message is chained behind the first.
  EXPECT_EQ(db.hashTable[256].message, std100);
  ASSERT_NE(db.hashTable[256].next, nullptr);
  EXPECT_EQ(db.hashTable[256].next->message, ext100);
  // Bit 31 in the key asks for an extended message, so std100 at the head of the chain is passed
  // over.
  EXPECT_EQ(db.FindMessage(0x80000100u), ext100);
  EXPECT_EQ(db.FindMessage(0x100u), std100);   // first in the chain
  EXPECT_EQ(db.FindMessage(0x101u), nullptr);  // empty bucket
  EXPECT_EQ(db.FindMessage(0x80000101u), nullptr);

  // With only the extended one present, a key without bit 31 finds it too; a standard one is
  // never found by a key with bit 31.
  CANdb db2;
  CANdbMessage* onlyExt = NewMessage(0x1234, true, "E");
  CANdbMessage* onlyStd = NewMessage(0x555, false, "S");
  db2.AddMessage(onlyExt);
  db2.AddMessage(onlyStd);
  EXPECT_EQ(db2.FindMessage(0x1234u), onlyExt);
  EXPECT_EQ(db2.FindMessage(0x80001234u), onlyExt);
  EXPECT_EQ(db2.FindMessage(0x80000555u), nullptr);
}

TEST(CanDatabase, BucketChainHoldsFirstThenNewestFirst) {
  CANdb db;
  CANdbMessage* a = NewMessage(5, false, "A");
  // 5, 2053 and 4101 all leave 5 when divided by 2048, which puts the three messages into bucket
  // 5.
  CANdbMessage* b = NewMessage(5 + 2048, false, "B");
  CANdbMessage* c = NewMessage(5 + 4096, false, "C");
  db.AddMessage(a);
  db.AddMessage(b);
  db.AddMessage(c);
  const CANdb::HashEntry* slot = &db.hashTable[5];
  ASSERT_EQ(slot->message, a);
  // The first entry sits in the table slot itself and newer ones are linked directly behind it, so
  // C comes before B.
  ASSERT_EQ(slot->next->message, c);
  ASSERT_EQ(slot->next->next->message, b);
  EXPECT_EQ(slot->next->next->next, nullptr);
  EXPECT_EQ(db.FindMessage(5 + 2048), b);
  // The message list keeps file order and the cursor walks it.
  EXPECT_EQ(db.FirstMessage(), a);
  EXPECT_EQ(db.NextMessage(), b);
  EXPECT_EQ(db.NextMessage(), c);
  EXPECT_EQ(db.NextMessage(), nullptr);
  // Asking again past the end stays null; the cursor does not wrap round to A.
  EXPECT_EQ(db.NextMessage(), nullptr);
  EXPECT_EQ(db.messageCount, 3);
}

TEST(CanDatabase, NewSignalDefaultsAndValueDescriptions) {
  CANdbSignal s;
  EXPECT_EQ(s.factor, 1.0);
  EXPECT_EQ(s.offset, 0.0);
  EXPECT_EQ(s.multiplexValue, -1);
  EXPECT_EQ(s.valueType, CDB_VT_NOT_SET);

  EXPECT_EQ(s.AddValueDescription(0, "Off"), 0);
  EXPECT_EQ(s.AddValueDescription(1, nullptr), -1);
  EXPECT_EQ(s.AddValueDescription(0, "Zero"), -1);   // the first description stays
  // 40 characters exceed the 32-byte buffer used below, so the copy must be cut to 31 plus the
  // terminator.
  std::string longText(40, 'x');
  longText[0] = 'A';
  EXPECT_EQ(s.AddValueDescription(7, longText.c_str()), 0);
  EXPECT_STREQ(s.FindValueDescription(0), "Off");
  EXPECT_EQ(s.FindValueDescription(3), nullptr);
  EXPECT_EQ(s.ValueDescriptionCount(), 2);

  char buf[32];
  int64_t value = 0;
  // The first argument is a position, not a value: position 1 holds value 7, because the two
  // refused additions took no place.
  ASSERT_TRUE(s.GetValueDescription(1, &value, buf, sizeof buf));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(std::strlen(buf), 31u);
  EXPECT_EQ(std::string(buf), longText.substr(0, 31));
  // With two entries, 2 is the first position past the end.
  EXPECT_FALSE(s.GetValueDescription(2, &value, buf, sizeof buf));
  EXPECT_FALSE(s.GetValueDescription(-1, &value, buf, sizeof buf));
  // One byte has room for the terminator alone; the call still succeeds and gives an empty text.
  ASSERT_TRUE(s.GetValueDescription(0, &value, buf, 1));
  EXPECT_STREQ(buf, "");
}

TEST(CanDatabase, ManyValueDescriptionsKeepFirstOfEachValue) {
  // Past a few dozen entries the lookups go through an index; the results must not change.
  CANdbSignal s;
  for (int v = 0; v < 200; ++v) EXPECT_EQ(s.AddValueDescription(v, Numbered("v", v).c_str()), 0);
  // Tries 0, 7, 14 and so on up to 196 again, so duplicates are met throughout the list and the
  // count must stay at 200.
  for (int v = 0; v < 200; v += 7) EXPECT_EQ(s.AddValueDescription(v, "again"), -1);
  EXPECT_EQ(s.ValueDescriptionCount(), 200);
  EXPECT_STREQ(s.FindValueDescription(150), "v150");
  EXPECT_EQ(s.FindValueDescription(200), nullptr);
}

TEST(CanDatabase, NameLookupsFindTheFirstExactMatchAlsoInLongLists) {
  // Runs the same checks on a short and a long list, so that a change in the search method with
  // the length cannot change the answers.
  for (int count : {3, 100}) {
    SCOPED_TRACE(count);
    CANdb db;
    CANdbMessage* m = NewMessage(1, false, "M");
    db.AddMessage(m);
    CANdbSignal* firstDup = nullptr;
    for (int i = 0; i < count; ++i) {
      CANdbSignal* s = new CANdbSignal;
      s->SetName(Numbered("S", i).c_str());
      m->AddSignal(s);
      CANdbNode* n = new CANdbNode;
      n->SetName(Numbered("N", i).c_str());
      db.AddNode(n);
    }
    // Two signals of one name go in behind the others; the lookup must return the earlier one.
    for (int i = 0; i < 2; ++i) {
      CANdbSignal* dup = new CANdbSignal;
      dup->SetName("Dup");
      m->AddSignal(dup);
      if (!firstDup) firstDup = dup;
    }
    EXPECT_EQ(m->FindSignal("Dup"), firstDup);
    EXPECT_STREQ(m->FindSignal(Numbered("S", count - 1).c_str())->name,
                 Numbered("S", count - 1).c_str());
    EXPECT_EQ(m->FindSignal("s0"), nullptr);   // case-sensitive
    EXPECT_STREQ(db.FindNode("N2")->name, "N2");
    EXPECT_EQ(db.FindNode("N"), nullptr);
    // Renaming after the lists were searched is seen by the next lookup.
    m->FindSignal("S0")->SetName("Renamed");
    EXPECT_EQ(m->FindSignal("S0"), nullptr);
    ASSERT_NE(m->FindSignal("Renamed"), nullptr);
    db.FindNode("N1")->SetName("Node1");
    EXPECT_EQ(db.FindNode("N1"), nullptr);
    EXPECT_NE(db.FindNode("Node1"), nullptr);
  }
}

TEST(CanDatabase, AttributeDefinitionTypesAndEnumTexts) {
  CANdbAttributeDefinition def;
  def.SetType(CDB_ATTR_INT);
  // Enum texts are accepted only once the type is ENUM; for INT both the addition and the search
  // give -1.
  EXPECT_EQ(def.AddEnumText("x", 0), -1);
  EXPECT_EQ(def.EnumIndex("x"), -1);
  def.SetType(CDB_ATTR_ENUM);
  EXPECT_EQ(def.AddEnumText("Cyclic", 0), 0);
  EXPECT_EQ(def.AddEnumText("OnChange", 1), 0);
  EXPECT_EQ(def.AddEnumText(nullptr, 2), -1);
  EXPECT_EQ(def.EnumIndex("OnChange"), 1);
  EXPECT_EQ(def.EnumIndex("Never"), -1);
  // The buffer is two bytes longer than the text: "Cyclic" gives 6 + 2 = 8, and the byte at index
  // 7 must be 'i'.
  EXPECT_EQ(def.firstEnum->bufferLength, int(std::strlen("Cyclic")) + 2);
  EXPECT_EQ(def.firstEnum->text[def.firstEnum->bufferLength - 1], 'i');
  // Changing the type away from ENUM drops the list of texts, which the null firstEnum shows.
  def.SetType(CDB_ATTR_STRING);
  EXPECT_EQ(def.firstEnum, nullptr);
  def.SetDefaultText("abc");
  def.SetDefaultText("def");
  EXPECT_STREQ(def.defaultText, "def");

  CANdbAttribute str(&def);
  str.SetText("value");
  EXPECT_STREQ(str.text, "value");
  // Without a definition the attribute has no type to store a text for, so SetText leaves it null.
  CANdbAttribute none(nullptr);
  none.SetText("ignored");
  EXPECT_EQ(none.text, nullptr);
}

TEST(CanDatabase, CountersReturnAfterDestructionAndDebugInfoGoesThroughTheHook) {
  LogCapture log;
  // A copy, since the counters are global and may not start at zero; the checks compare
  // differences, not absolute numbers.
  CdbObjectCounters before = CdbCounters;
  {
    std::string path = WriteTempDbc(
        "BU_: A B\n"
        "BO_ 100 M1: 8 A\n SG_ s1 : 0|8@1+ (1,0) [0|255] \"\" B,A\n SG_ s2 : 8|8@1+ (1,0) [0|255] \"\" B\n"
        "BA_DEF_ BO_ \"T\" ENUM \"a\",\"b\";\nBA_DEF_ \"S\" STRING ;\nBA_ \"T\" BO_ 100 1;\nBA_ \"S\" \"x\";\n"
        "VAL_ 100 s1 0 \"Off\" 1 \"On\";\nCM_ \"db\";\n");
    // Lives only to the end of this block. The counter checks after the block depend on its
    // destructor having run.
    CANdb db;
    ASSERT_EQ(db.ReadFile(path.c_str()), 0);
    EXPECT_GT(CdbCounters.dynObj, before.dynObj);
    EXPECT_EQ(CdbCounters.signals, before.signals + 2);
    EXPECT_EQ(CdbCounters.nodes, before.nodes + 5);   // two nodes, three receivers
    EXPECT_EQ(CdbCounters.values, before.values + 2);
    EXPECT_EQ(CdbCounters.canDbs, before.canDbs + 1);
  }
  const CdbObjectCounters& after = CdbCounters;
  EXPECT_EQ(after.dynObj, before.dynObj);
  EXPECT_EQ(after.values, before.values);
  EXPECT_EQ(after.attrDefs, before.attrDefs);
  EXPECT_EQ(after.attrs, before.attrs);
  EXPECT_EQ(after.attrLists, before.attrLists);
  EXPECT_EQ(after.signals, before.signals);
  EXPECT_EQ(after.messages, before.messages);
  EXPECT_EQ(after.nodes, before.nodes);
  EXPECT_EQ(after.canDbs, before.canDbs);
  EXPECT_EQ(log.All().find("corrupted"), std::string::npos);

  // Static, because a lambda without captures can still use static locals while it converts to a
  // plain function pointer.
  static std::string shownText, shownCaption;
  CdbSetMsgBoxHook([](const char* text, const char* caption, int, int) {
    shownText = text;
    shownCaption = caption;
    return 1;
  });
  CdbShowDebugInfo("CANdb debug info");
  // Removed before the checks, so the CdbAskUser call at the end runs without a hook.
  CdbSetMsgBoxHook(nullptr);
  EXPECT_EQ(shownCaption, "CANdb debugging info");
  // With start position 0, rfind can match only at the very beginning, which makes this a prefix
  // test.
  EXPECT_EQ(shownText.rfind("Debug Info:\r\n CANdb debug info\r\n\nDynObj=", 0), 0u) << shownText;
  EXPECT_NE(shownText.find("\r\nSignals="), std::string::npos);
  EXPECT_EQ(shownText.back(), '.');
  EXPECT_EQ(CdbAskUser("q", "c", 68, -1), 1);   // without a hook every question is answered OK
}

TEST(SignalTypeRange, RangesByCodeAndBitCount) {
  struct Case {
    int code, bits;
    double lo, hi;
  } cases[] = {
      {COM_SINT32, 0, -2147483648.0, 2147483647.0},
      {COM_UINT16, 12, 0, 4095},
      {COM_SINT16, 12, -2048, 2047},
      {COM_FLOAT32, 16, -3.4028235e38, 3.4028235e38},
      {COM_FLOAT64, 0, -1e308, 1e308},
      {COM_BOOLEAN, 8, 0, 1},
      {COM_BOOLEAN, 0, 0, 1},
      {COM_SINT8, 0, -128, 127},
      {COM_UINT8_N, 0, 0, 255},
      {COM_UINT32, 0, 0, 4294967295.0},
      {COM_SINT64, 0, -std::ldexp(1.0, 63), std::ldexp(1.0, 63)},
      {COM_UINT64, -1, 0, std::ldexp(1.0, 64)},
      {COM_UINT8, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << "/" << c.bits);
    // 99 is no bound in the table, so an output left unwritten would fail the comparison.
    double lo = 99, hi = 99;
    EXPECT_EQ(ComSignalTypeRange(c.code, c.bits, &lo, &hi), 1);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
  // 8 and 22 are the nearest codes outside 9..21; the outputs must keep their 5 and 6.
  for (int code : {8, 22, 0, -1}) {
    double lo = 5, hi = 6;
    EXPECT_EQ(ComSignalTypeRange(code, 8, &lo, &hi), 0);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 6);
  }
}
