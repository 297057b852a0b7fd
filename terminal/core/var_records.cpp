/*
 * Turns one variable definition from text into an EEP_VarDef and back again. ImportParser walks
 * the items at IntpCursor and hands each key to ReadVarKey, which stores the value in the field
 * that fits the channel read so far. Float values pass through ReadFloat, which parks their
 * written form in pending until the name is known; ImportParser then moves it to given, where
 * PutFloatKey finds it when VAR_WriteRecord runs. Both tables and the cursor are shared by the
 * whole program and taken here without a lock, so one record must be finished before another is
 * begun.
 */
#include "terminal/core/var_records.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"
#include "terminal/system/sys_diag.h"

namespace {
// Packs the two letters into one number that can serve as a case label: Key('v', 'n') is 0x766E.
// No pair of letters gives 0, which is why 0 can mark a free entry.
constexpr int Key(char a, char b) { return (static_cast<uint8_t>(a) << 8) | static_cast<uint8_t>(b); }
constexpr int kIntegrityCallerStorage = 3;

// A record's default, limits, factor and offset are floats, which hold 24 bits: a number given
// that a float does not hold (ma=4294967295 of an unsigned 32-bit variable) is kept as it was
// written, by variable name and key, and written back so while the field still holds the float
// of it. A file therefore reads back as it was, and older readers see the same plain number.
struct GivenText {
  char name[MAX_VAR_NAME_LENGTH + 1];
  int key;          // 0: free
  char text[32];
};
constexpr int kGivenTexts = 1024;
GivenText given[kGivenTexts];
int givenUsed;   // entries [0, givenUsed) were ever taken

// The texts of the record being read, until its name is known.
struct PendingText {
  int key;
  char text[32];
};
PendingText pending[8];
int pendingCount;

// A released entry keeps its old name but has key 0, so it no longer matches a real key.
GivenText* FindGiven(const char* name, int key) {
  for (int i = 0; i < givenUsed; ++i)
    if (given[i].key == key && std::strcmp(given[i].name, name) == 0) return &given[i];
  return nullptr;
}

// A null text releases the entry. Otherwise the entry of the same name and key is overwritten,
// then a released one is reused, and only then does the used range grow, so repeated imports of
// the same records do not fill the table.
void KeepGiven(const char* name, int key, const char* text) {
  GivenText* g = FindGiven(name, key);
  if (!text) {
    if (g) g->key = 0;
    return;
  }
  if (!g)
    for (int i = 0; i < givenUsed && !g; ++i)
      if (!given[i].key) g = &given[i];
  if (!g && givenUsed < kGivenTexts) g = &given[givenUsed++];
  if (!g) return;   // all taken: the float's own text is written, as it always was
  std::snprintf(g->name, sizeof g->name, "%s", name);
  g->key = key;
  std::snprintf(g->text, sizeof g->text, "%s", text);
}

// Limits of signal variables reach the whole float range ("3.40282e+38").
// The value of a kept text, read as the record reader reads it.
float GivenValue(const char* text) {
  const char* p = text;
  bool negative = false;
  // std::from_chars accepts no leading plus, so the sign is taken off by hand and applied at the
  // end.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double value = 0;
  auto result = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
  // NaN equals nothing, so a text that cannot be read never passes the comparison in PutFloatKey
  // and the field's own float is written.
  if (result.ptr == p || result.ec != std::errc()) return std::nanf("");
  return static_cast<float>(negative ? -value : value);
}

// Reads the number as a double and compares it with its float. 4294967295 becomes 4294967296 as a
// float, so its text is kept; 1000 is held exactly and gets an empty text. The empty entry is
// still needed: it tells ImportParser that a later value of the same key replaced an earlier one.
float ReadFloat(int key) {
  INTP_SkipSpaces();
  // Taken after the spaces are skipped, so that the length covers the number alone.
  const char* from = IntpCursor;
  const double wide = REC_ReadWideFloatValue();
  const float value = static_cast<float>(wide);
  const size_t length = size_t(IntpCursor - from);
  // A ninth float in one record still gives its value but leaves no text. An older text of that
  // key then does no harm, as PutFloatKey compares it with the field before using it.
  if (pendingCount < int(sizeof pending / sizeof pending[0])) {
    PendingText& p = pending[pendingCount++];
    p.key = key;
    p.text[0] = 0;
    // Only a plain number the float does not hold is worth its text.
    const bool plain = length > 0 && length < sizeof p.text && std::strspn(from, "0123456789+-.eE") >= length;
    if (plain && std::isfinite(wide) && static_cast<double>(value) != wide) {
      std::memcpy(p.text, from, length);
      p.text[length] = 0;
    }
  }
  return value;
}

// Fills the field of one known key; 0 for an unknown key, whose value stays unread.
int ReadVarKey(EEP_VarDef* def, int key, uint8_t channel) {
  const bool signal = channel == VAR_CHANNEL_CAN_SIGNAL;
  CANdbSignalDef& sig = def->sig;
  switch (key) {
    case Key('v', 'n'): REC_ReadStringValue(def->name, MAX_VAR_NAME_LENGTH); break;
    case Key('u', 'n'): REC_ReadStringValue(def->unit, 8); break;
    case Key('c', 'h'):
      REC_ReadNarrow(def->channel, "ch");
      // A signal without sf and so keeps its raw count unchanged, and has limits of -1000 to 1000
      // until mi and ma follow. A second ch=30 sets all of these back.
      if (def->channel == VAR_CHANNEL_CAN_SIGNAL) {
        sig.factor = 1.0f;
        sig.offset = 0.0f;
        sig.minimum = -1000.0f;
        sig.maximum = 1000.0f;
        std::memset(&sig.mux, 0, sizeof sig.mux);
      }
      break;
    case Key('u', 't'):
      def->updateTime = static_cast<int32_t>(static_cast<uint32_t>(REC_ReadIntValue()) * 100u);   // wraps, never traps
      break;
    // Shares its field with ut, which counts in hundreds; the later key wins.
    case Key('t', 'i'): def->updateTime = REC_ReadIntValue(); break;
    case Key('d', 'v'): def->defaultValue = ReadFloat(key); break;
    case Key('m', 'i'): (signal ? sig.minimum : def->minimum) = ReadFloat(key); break;
    case Key('m', 'a'): (signal ? sig.maximum : def->maximum) = ReadFloat(key); break;
    case Key('s', 'f'):
      if (signal) sig.factor = ReadFloat(key);
      else def->scaleFactor = REC_ReadIntValue();
      break;
    case Key('s', 'd'): {
      // The value is read even where a signal has no field for it, because the cursor must get
      // past it before the next comma is looked for. The same holds for bn, ty, mu, in and su on
      // the other channels.
      int32_t v = REC_ReadIntValue();
      if (!signal) def->scaleDivisor = v;
      break;
    }
    case Key('s', 'o'):
      if (signal) sig.offset = ReadFloat(key);
      else def->scaleOffset = REC_ReadIntValue();
      break;
    case Key('f', 'l'): REC_ReadNarrow(def->flags, "fl"); break;
    case Key('d', 't'): REC_ReadNarrow(def->dataType, "dt"); break;
    case Key('a', 'r'): REC_ReadNarrow(def->access, "ar"); break;
    case Key('b', 'n'): {
      int32_t v = REC_ReadIntValue();
      if (signal) sig.bus = static_cast<uint8_t>(REC_CheckNarrowValue(v, 8, sig.bus, "bn"));
      break;
    }
    case Key('t', 'y'): {
      uint8_t c = REC_ReadCharValue();
      if (signal) sig.type = c;
      break;
    }
    case Key('f', 'b'): {
      int32_t v = REC_ReadIntValue();
      if (signal) sig.firstBit = static_cast<int16_t>(REC_CheckNarrowValue(v, 16, sig.firstBit, "fb"));
      else def->u.pdo.firstBit = static_cast<uint8_t>(REC_CheckNarrowValue(v, 8, def->u.pdo.firstBit, "fb"));
      break;
    }
    case Key('n', 'b'): {
      int32_t v = REC_ReadIntValue();
      if (signal) sig.nbits = static_cast<int16_t>(REC_CheckNarrowValue(v, 16, sig.nbits, "nb"));
      else def->u.pdo.nbits = static_cast<uint8_t>(REC_CheckNarrowValue(v, 8, def->u.pdo.nbits, "nb"));
      break;
    }
    case Key('b', 'o'): sig.byteOrder = REC_ReadCharValue(); break;
    case Key('c', 'y'): sig.cycle = REC_ReadIntValue(); break;
    case Key('e', 'x'):
      // Both ex and id are OR-ed into the word, so their order is free: ex=1 with id=256 gives
      // 0x20000100 either way. This relies on ImportParser having zeroed the definition first.
      if (REC_ReadIntValue()) sig.idWord |= 0x20000000u;
      break;
    case Key('i', 'd'): sig.idWord |= static_cast<uint32_t>(REC_ReadIntValue()); break;
    case Key('m', 'u'): {
      CanSignalRef ref;
      const char* p = IntpCursor;
      APPL_ParseCanSignalRef(&p, &ref);
      IntpCursor = p;
      if (signal) sig.mux = ref;
      break;
    }
    case Key('i', 'n'): {
      int32_t v = REC_ReadIntValue();
      if (!signal) def->u.sdo.index = v;
      break;
    }
    case Key('s', 'u'): {
      int32_t v = REC_ReadIntValue();
      if (!signal) def->u.sdo.subIndex = static_cast<uint8_t>(REC_CheckNarrowValue(v, 8, def->u.sdo.subIndex, "su"));
      break;
    }
    case Key('d', 'c'): def->daqChannel = REC_ReadIntValue(); break;
    case Key('v', 't'): REC_ReadStringValue(def->valueTable, 255); break;
    default: return 0;
  }
  return 1;
}

// Has to run after the whole record is read, since the type, factor and offset may come in any
// order. A factor of 0.5 can yield fractions and gives CDT_REAL32; factor 1 with offset 0 gives
// CDT_INTEGER32.
void GuessDataType(EEP_VarDef* def) {
  if (def->dataType != CDT_UNKNOWN || def->channel != VAR_CHANNEL_CAN_SIGNAL) return;
  const CANdbSignalDef& sig = def->sig;
  def->dataType = (sig.type == 'F' || sig.factor != 1.0f || sig.offset != 0.0f) ? CDT_REAL32 : CDT_INTEGER32;
  LogMessage(LOG_WARNING, "ImportParser: Had to GUESS a data type for variable \"%s\" : %s !", def->name,
             INTP_DataTypeName(def->dataType));
}

// The kept text counts only while its float equals the field. With 4294967295 kept, a field still
// at 4294967296.0f is written as 4294967295; once the field is changed to 100, the text no longer
// fits and the float is written.
void PutFloatKey(const EEP_VarDef* def, char k1, char k2, float value) {
  if (const GivenText* g = FindGiven(def->name, Key(k1, k2))) {
    // The text read for this field, while the field still holds what it gave.
    if (GivenValue(g->text) == value) {
      const char key[4] = {k1, k2, '=', 0};
      REC_PutText(key);
      REC_PutText(g->text);
      REC_PutText(",");
      return;
    }
  }
  REC_PutFloat(k1, k2, value);
}
}  // namespace

// The definition is cleared before the first item is read, so after a return of 0 it holds
// whatever was read up to the bad item, not its former content. The kept texts are touched only
// when the record is taken.
int ImportParser(EEP_VarDef* def) {
  if (!def || !IntpCursor) return 0;
  const char* start = IntpCursor;
  std::memset(def, 0, sizeof *def);
  def->scaleFactor = 1;
  def->channel = VAR_CHANNEL_NONE;
  // Channel 0 is a real one, so "none" has to be negative; VAR_WriteRecord leaves dc out for it.
  def->daqChannel = -1;
  uint8_t channel = VAR_CHANNEL_NONE;
  pendingCount = 0;

  do {
    INTP_SkipSpaces();
    if (*IntpCursor == '"') {
      REC_ReadStringValue(def->name, MAX_VAR_NAME_LENGTH);
      // In a do-while loop this jumps to the condition, so the comma behind a bare quoted name is
      // still consumed.
      continue;
    }
    int key = REC_ReadKey();
    if (!key) {
      if (*IntpCursor == ';') break;
      return 0;
    }
    // Follows the record only after ch itself was stored. In "mi=5,ch=30" the 5 goes to
    // def->minimum, and the signal's own minimum becomes -1000.
    if (ReadVarKey(def, key, channel) && key == Key('c', 'h')) channel = def->channel;
  } while (INTP_SkipComma());

  // Text left behind the last item is only reported; the record still counts as taken.
  char c = *IntpCursor;
  if (c != 0 && c != '\r' && c != '\n') {
    char text[300];
    // The start pointer runs on into the following lines, so the copy is bounded and then cut at
    // the first line end.
    std::snprintf(text, sizeof text, "%s", start);
    text[strcspn(text, "\r\n")] = 0;
    LogMessage(LOG_WARNING, "ImportParser: Problem in var-def; \"%s\"", text);
  }
  // A key this record does not give keeps no text of an earlier record of the same name either.
  for (int key : {Key('d', 'v'), Key('m', 'i'), Key('m', 'a'), Key('s', 'f'), Key('s', 'o')}) {
    // The last value of a key decides: after "ma=0.1,ma=5" the second entry has no text, so null
    // is passed and an older text is released.
    const char* text = nullptr;
    for (int i = 0; i < pendingCount; ++i)
      if (pending[i].key == key) text = pending[i].text[0] ? pending[i].text : nullptr;
    KeepGiven(def->name, key, text);
  }
  pendingCount = 0;
  GuessDataType(def);
  if (def->dataType == CDT_UNKNOWN)
    LogMessage(LOG_WARNING, "ImportParser: Couldn't GUESS the data type for variable \"%s\" !", def->name);
  CheckDataIntegrity(kIntegrityCallerStorage, __LINE__);
  return 1;
}

// The channel goes out before every key whose field depends on it, so that ImportParser files the
// values where they came from. Moving ch further down would break reading back.
void VAR_WriteRecord(const EEP_VarDef* def) {
  if (!def) return;
  const bool signal = def->channel == VAR_CHANNEL_CAN_SIGNAL;
  const CANdbSignalDef& sig = def->sig;
  REC_PutString('v', 'n', def->name, MAX_VAR_NAME_LENGTH);
  REC_PutString('u', 'n', def->unit, 8);
  REC_PutInt('c', 'h', def->channel);
  if (!signal) {
    REC_PutInt('u', 't', def->updateTime / 100);
    // An update time of 1250 goes out as ut=12 and ti=1250; ti must come second, as it replaces
    // the 1200 that ut gives.
    if (def->updateTime % 100) REC_PutInt('t', 'i', def->updateTime);
    // Fields left out here are those that already hold ImportParser's starting value: 0, or 1 for
    // the scale factor. A scale factor of 0 is therefore written.
    if (def->defaultValue != 0.0f) PutFloatKey(def, 'd', 'v', def->defaultValue);
    if (def->minimum != 0.0f) PutFloatKey(def, 'm', 'i', def->minimum);
    if (def->maximum != 0.0f) PutFloatKey(def, 'm', 'a', def->maximum);
    if (def->scaleFactor != 1) REC_PutLong('s', 'f', def->scaleFactor);
    if (def->scaleDivisor) REC_PutInt('s', 'd', def->scaleDivisor);
    if (def->scaleOffset) REC_PutLong('s', 'o', def->scaleOffset);
    REC_PutInt('f', 'l', def->flags);
  }
  REC_PutInt('d', 't', def->dataType);
  REC_PutInt('a', 'r', def->access);
  if (signal && def->flags) REC_PutInt('f', 'l', def->flags);   // bit 2: the variable is sent
  if (signal) {
    REC_PutInt('b', 'n', sig.bus);
    REC_PutChar('t', 'y', static_cast<char>(sig.type));
    PutFloatKey(def, 's', 'f', sig.factor);
    PutFloatKey(def, 's', 'o', sig.offset);
    PutFloatKey(def, 'm', 'i', sig.minimum);
    PutFloatKey(def, 'm', 'a', sig.maximum);
    REC_PutInt('f', 'b', sig.firstBit);
    REC_PutInt('n', 'b', sig.nbits);
    REC_PutChar('b', 'o', static_cast<char>(sig.byteOrder));
    REC_PutInt('c', 'y', sig.cycle);
    // Splits the identifier word the way the reader joins it: 0x20000100 gives ex 1 and id 0x100.
    REC_PutInt('e', 'x', (sig.idWord >> 29) & 1);
    REC_PutLong('i', 'd', static_cast<int32_t>(sig.idWord & 0x1FFFFFFFu));
    char ref[64];
    if (APPL_FormatCanSignalRef(&sig.mux, ref, sizeof ref)) {
      REC_PutText("mu=(");
      REC_PutText(ref);
      REC_PutText("),");
    }
  }
  // The channel tells which member of u is in use: index and subindex up to channel 4, bit
  // position and length for 10 to 19.
  if (def->channel <= 4) {
    REC_PutLong('i', 'n', def->u.sdo.index);
    REC_PutInt('s', 'u', def->u.sdo.subIndex);
  } else if (def->channel >= 10 && def->channel <= 19) {
    REC_PutInt('n', 'b', def->u.pdo.nbits);
    REC_PutInt('f', 'b', def->u.pdo.firstBit);
  }
  if (def->daqChannel >= 0) REC_PutInt('d', 'c', def->daqChannel);
  if (def->valueTable[0]) REC_PutString('v', 't', def->valueTable, 255);
  REC_EndFields();
}
