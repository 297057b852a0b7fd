/*
 * Keeps the live values of the variables moving between their sources and the rest of the
 * terminal. UpdVar is the cyclic step: one pass over the variables runs their timers and raises
 * read requests, then RVZcli runs, and a second pass serves a read or a write for each variable in
 * use. VAR_ScaleRawValue and VAR_UnscaleValue are the two directions between raw counts and
 * values. The rest sets starting values, stores texts in a limited set of slots and shares out the
 * DAQ channels. The state between steps lives in file-wide variables without a lock here, and
 * VAR_ResetUpdateState starts it afresh.
 */
#include "terminal/core/var_update.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/can/can_signals.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/core/float_to_int.h"
#include "terminal/net/rozivoz.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"

namespace {
uint8_t lastTicks8;
bool haveLastStep;
uint32_t lastStepClock;
// Index at which the next serving pass begins. It moves behind the variable sent last, so that low
// indexes do not always go first.
uint8_t roundRobinStart;

// What feeds each channel: 0 is free, n + 1 is variable n, 1000 + j is analog input j and 1010 + j
// is digital input j. The two tables below give the way back from input to channel, with -1 for
// none.
int32_t daqChannels[DAQ_CHANNELS];
int32_t analogInputChannel[DAQ_ANALOG_INPUTS];
int32_t digitalInputChannel[DAQ_DIGITAL_INPUTS];

// Both passes of UpdVar skip a variable that has none of these marks, so its timers stand still
// too.
bool Served(const VarVals* v) { return (v->flags & (VARF_CHANGED | VARF_ACTIVE | VARF_HELD)) != 0; }

// Reinterprets the bits rather than converting the number: 0x3F800000 gives 1.0.
float RawAsFloat(int32_t raw) {
  float f;
  std::memcpy(&f, &raw, sizeof f);
  return f;
}

// The raw count of an integer signal scaled by the signal's factor and offset, truncated like the
// terminal does.
int32_t ScaleSignalInt(double c, float factor, float offset) {
  double iv = c;
  // The product is cut before the offset is added: count 7 with factor 0.5 and offset 2 gives 3 +
  // 2 = 5, while the value worked out in VAR_ScaleRawValue is 5.5.
  if (factor != 1.0f) iv = std::trunc(static_cast<double>(factor) * c);
  int32_t result = FloatToInt(iv);
  // Added in 64 bits, because a sum beyond the 32-bit range would be undefined in int32_t.
  if (offset != 0.0f) result = static_cast<int32_t>(static_cast<int64_t>(result) + FloatToInt(offset));
  return result;
}

int FirstFreeDaqChannel() {
  for (int i = 0; i < DAQ_CHANNELS; ++i)
    if (daqChannels[i] == 0) return i;
  return -1;
}

void ServeReadSide(int b, EEP_VarDef* def, VarVals* v) {
  if (def->channel >= 10 && def->channel <= 13) {
    // Until a PDO has arrived and its bits could be taken, the read request stays set, and the
    // next pass tries again.
    if (v->pdoReceived == 0 || !PDO_ExtractVarValue(b)) return;
    v->flags &= static_cast<uint8_t>(~VARF_READ_REQUEST);
    // While the variable is being edited, its value is not recalculated, so the entry in progress
    // is not overwritten.
    if (!(v->flags & VARF_EDITING) && VAR_ScaleRawValue(b, nullptr)) v->valid = 1;
    MarkVariableLinesForRedraw(b);
  } else if (def->channel == 32) {
    int32_t type = 0;
    uint32_t payload = 0;
    const char* text = nullptr;
    if (!RVZ_GetVariableValue(b, &type, &payload, &text)) return;
    v->rawPresent = 1;
    v->valid = 1;
    // The mask drops bits 19 to 21 of the type word before it is compared.
    switch (type & 0xFFC7FFFF) {
      case 1:
        v->rawValue = v->intValue = static_cast<int32_t>(payload);
        v->value = static_cast<int32_t>(payload);
        v->valueType = CDT_INTEGER32;
        break;
      case 2:
        v->value = RawAsFloat(static_cast<int32_t>(payload));
        v->valueType = CDT_REAL32;
        v->rawValue = v->intValue = static_cast<int32_t>(payload);
        break;
      case 3:
        VAR_SetStringValue(b, text);
        break;
      case 10:
        // The payload is a 32-bit float here as well; only the value type says REAL64.
        v->value = RawAsFloat(static_cast<int32_t>(payload));
        v->valueType = CDT_REAL64;
        v->rawValue = v->intValue = static_cast<int32_t>(payload);
        break;
      default:
        break;
    }
  }
}

// Works in two stages. A write request is turned into a raw number and becomes a pending
// transmission; a pending one on channels 10 to 13 is then put into its PDO, often in the same
// call. With access 0 the request is not converted, and a held variable keeps its pending mark
// until it is released.
void ServeWriteSide(int b, EEP_VarDef* def, VarVals* v) {
  if (v->writeRequest && def->access != 0) {
    VAR_UnscaleValue(b);
    v->flags |= VARF_TX_PENDING;
    v->writeRequest = 0;
  }
  if ((v->flags & VARF_TX_PENDING) && !(v->flags & VARF_HELD) && def->channel >= 10 && def->channel <= 13) {
    roundRobinStart = static_cast<uint8_t>(b >= 254 ? 0 : b + 1);
    PDO_InsertVarValue(b);
  }
}
}  // namespace

// Taking over the present tick count and forgetting the last step makes the next UpdVar begin with
// no elapsed milliseconds, instead of charging the time since the last run to the countdowns.
void VAR_ResetUpdateState() {
  lastTicks8 = TimState.ticks8;
  haveLastStep = false;
  roundRobinStart = 0;
}

void UpdVar() {
  int count = VAR_GetDefinedCount();
  if (count > MAX_NR_OF_VARIABLES) count = MAX_NR_OF_VARIABLES;

  int tickDelta = static_cast<int>(TimState.ticks8) - lastTicks8;
  // The tick counter has 8 bits and wraps: from 250 to 4 the difference is -246, which becomes 10.
  if (tickDelta < 0) tickDelta += 256;
  lastTicks8 = TimState.ticks8;

  TIM_UpdateTicks();
  uint32_t now = TIM_GetTicksLow();
  if (!haveLastStep) {
    haveLastStep = true;
    lastStepClock = now;
  }
  // The clock runs in 25 us ticks, so 40 of them make a millisecond. Subtracting as unsigned and
  // then reading the result as signed gives the right distance across a wrap of the clock.
  int32_t ms = static_cast<int32_t>(now - lastStepClock) / 40;
  // A backward step or a long pause counts as 100 ms, so a stall of three seconds does not run
  // down the countdowns at one stroke.
  if (ms < 0 || ms > 200) ms = 100;
  // Below 5 ms the reference clock stays where it is and the time adds up: with calls 2 ms apart,
  // the third one sees 6 ms and uses them.
  if (ms < 5) ms = 0;
  else lastStepClock = now;

  for (int n = 0; n < count; ++n) {
    EEP_VarDef* def = VAR_GetDef(n);
    VarVals* v = VAR_GetVals(n);
    if (!Served(v)) continue;
    if (tickDelta > 0 && CanSig_Timeout > 0) {
      // Once below zero the timeout is no longer reduced, so it cannot run through the 16-bit
      // range and turn positive again.
      if (v->signalTimeout >= 0) v->signalTimeout = static_cast<int16_t>(v->signalTimeout - tickDelta);
      if (def->channel == VAR_CHANNEL_CAN_SIGNAL && v->signalTimeout < 0) {
        v->valid = 0;
        MarkVariableLinesForRedraw(n);
      }
    }
    if (ms > 0) {
      if (v->updateCountdown > 0) v->updateCountdown -= ms;
      if (v->updateCountdown <= 0) {
        // The countdown starts again even when no read request may be raised, so a variable being
        // edited or sent waits for its next period. A time of 0 or less means 20 ms.
        v->updateCountdown = def->updateTime > 0 ? def->updateTime : 20;
        if (!(v->flags & (VARF_EDITING | VARF_TX_PENDING | VARF_HELD)) && def->access != 2 && !v->writeRequest)
          v->flags |= VARF_READ_REQUEST;
      }
    }
  }

  RVZcli();

  // In other run modes the timers and RVZcli still run, but no variable is read or written.
  if (RunMode != 1 && RunMode != 2) return;
  // Copied first, because ServeWriteSide moves the start during the pass; with a changing start
  // some variables would be served twice and others left out.
  int start = roundRobinStart;
  for (int j = 0; j < count; ++j) {
    int b = (start + j) % count;
    EEP_VarDef* def = VAR_GetDef(b);
    VarVals* v = VAR_GetVals(b);
    if (!Served(v)) continue;
    // A write request goes before a read, so a value waiting to be sent is not replaced by an
    // incoming one.
    if (!v->writeRequest && (v->flags & 0x62) == VARF_READ_REQUEST) ServeReadSide(b, def, v);
    else ServeWriteSide(b, def, v);
  }
}

// Turns the raw count into value and, for integer types, intValue. Outside a signal the order is
// factor, divisor, offset: raw 7 with factor 3, divisor 2 and offset 1 gives the value 11.5 and
// the integer 11. A factor or divisor of 0 leaves its step out. With an index outside 0 to 254, or
// a signal of type D without rawDouble, it returns 0 and the value stays as it was.
int VAR_ScaleRawValue(int n, const double* rawDouble) {
  if (n < 0 || n > 254) return 0;
  const EEP_VarDef* def = VAR_GetDef(n);
  VarVals* v = VAR_GetVals(n);
  if (def->channel != VAR_CHANNEL_CAN_SIGNAL) {
    // The raw word of an unsigned type is a count up to 2^32 - 1, never a negative one.
    const bool unsignedRaw = VAR_IsUnsignedDataType(def->dataType);
    double value = unsignedRaw ? static_cast<double>(static_cast<uint32_t>(v->rawValue)) : v->rawValue;
    if (def->scaleFactor != 0) value *= def->scaleFactor;
    if (def->scaleDivisor != 0) value /= def->scaleDivisor;
    value += def->scaleOffset;
    v->value = value;
    int64_t iv = unsignedRaw ? int64_t(static_cast<uint32_t>(v->rawValue)) : int64_t(v->rawValue);
    // A 32-bit count times a 32-bit factor fits into 64 bits, so the integer path stays exact
    // before the division.
    if (def->scaleFactor != 0) iv *= def->scaleFactor;
    if (def->scaleDivisor != 0) iv /= def->scaleDivisor;
    iv += def->scaleOffset;
    // An unsigned result above 2^31 - 1 keeps its bits: 3000000000 is stored as -1294967296.
    if (unsignedRaw && iv >= 2147483648LL && iv <= 4294967295LL) v->intValue = static_cast<int32_t>(static_cast<uint32_t>(iv));
    else v->intValue = FloatToInt(static_cast<double>(iv));
    return 1;
  }
  const CANdbSignalDef& sig = def->sig;
  double c;
  switch (sig.type) {
    case 'D':
    case 'd':
      if (!rawDouble) return 0;
      c = *rawDouble;
      break;
    case 'F':
    case 'f':
      c = RawAsFloat(v->rawValue);
      break;
    case 'U':
    case 'u':
      c = static_cast<uint32_t>(v->rawValue);
      v->intValue = ScaleSignalInt(c, sig.factor, sig.offset);
      break;
    default:
      c = v->rawValue;
      v->intValue = ScaleSignalInt(c, sig.factor, sig.offset);
      break;
  }
  v->value = static_cast<double>(sig.offset) + static_cast<double>(sig.factor) * c;
  return 1;
}

// The raw number a variable's value goes out as. Worked out in double, which holds every 32-bit
// integer exactly: a 32-bit float would keep only 24 bits (0x12345678 would go out as 0x12345680).
// A whole result is taken as it is; any other is rounded to the nearest count. An unsigned type keeps
// the bits of a count above 2^31 in the 32-bit raw word, as its integer value does.
int VAR_UnscaleValue(int n) {
  if (n < 0 || n > 254) return 0;
  const EEP_VarDef* def = VAR_GetDef(n);
  VarVals* v = VAR_GetVals(n);
  double r;
  if (def->channel == VAR_CHANNEL_CAN_SIGNAL) {
    r = v->value - static_cast<double>(def->sig.offset);
    if (def->sig.factor != 0.0f) r /= static_cast<double>(def->sig.factor);
  } else {
    // Undoes the steps of VAR_ScaleRawValue in reverse order: 11.5 less offset 1 is 10.5, times
    // divisor 2 is 21, over factor 3 is the raw 7.
    r = v->value - static_cast<double>(def->scaleOffset);
    if (def->scaleDivisor != 0) r *= static_cast<double>(def->scaleDivisor);
    if (def->scaleFactor != 0) r /= static_cast<double>(def->scaleFactor);
  }
  r = std::round(r);
  if (VAR_IsUnsignedDataType(def->dataType) && r >= 2147483648.0)
    v->rawOutput = static_cast<int32_t>(static_cast<uint32_t>(r > 4294967295.0 ? 4294967295.0 : r));
  else
    v->rawOutput = FloatToInt(r);
  return 1;
}

int VAR_GetMinMax(int n, float* min, float* max) {
  if (n < 0 || n > 254) return 0;
  const EEP_VarDef* def = VAR_GetDef(n);
  bool sig = def->channel == VAR_CHANNEL_CAN_SIGNAL;
  // Either pointer may be null when only one limit is wanted.
  if (min) *min = sig ? def->sig.minimum : def->minimum;
  if (max) *max = sig ? def->sig.maximum : def->maximum;
  return 1;
}

namespace {
// The default of a definition is a 32-bit float: a double variable takes the shortest decimal that
// reads back as the same float (the number the file wrote, 0.05 rather than 0.0500000007450581),
// so that its value and every step from it stay decimal.
double DecimalOfFloat(float f) {
  // NaN never equals itself, and would only run through the loop in vain.
  if (!std::isfinite(f)) return f;
  // Nine significant digits identify every 32-bit float, so the loop finds a match at the latest
  // there; 0.05 already matches with six.
  for (int digits = 6; digits <= 9; ++digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, double(f));
    double d = std::strtod(text, nullptr);
    if (float(d) == f) return d;
  }
  return f;
}
}  // namespace

void VAR_InitValues() {
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    const EEP_VarDef* def = VAR_GetDef(n);
    VarVals* v = VAR_GetVals(n);
    // An unsigned 32-bit variable keeps the bits of a default above 2^31 in its integer value, as
    // every other path that stores one does. The default is a 32-bit float: one at the top of the
    // range (4294967168 and up) reads as 2^32, and is clamped to the top rather than cut to 2^31 - 1.
    double dv = def->dataType == CDT_REAL64 ? DecimalOfFloat(def->defaultValue) : def->defaultValue;
    if (VAR_IsUnsignedDataType(def->dataType) && dv >= 2147483648.0) {
      if (dv > 4294967295.0) dv = 4294967295.0;
      v->intValue = int32_t(uint32_t(dv));
    } else {
      v->intValue = FloatToInt(dv);
    }
    v->value = dv;
    // A signal has no value until a frame brings one; the other variables show their default at
    // once.
    v->valid = def->channel == VAR_CHANNEL_CAN_SIGNAL ? 0 : 1;
  }
  VAR_BuildNameIndex();
}

namespace {
// What a text variable could not keep is told once per variable (a script may assign it every
// cycle): bit 0 no slot was free, bit 1 the text was cut. Forgotten when the slots start anew.
uint8_t textLossTold[MAX_NR_OF_VARIABLES];

// The format receives the variable's name first and the limit second, so a new message must hold
// %s and then %d.
void TellTextLoss(int n, uint8_t what, const char* format, int limit) {
  if (n < 0 || n >= MAX_NR_OF_VARIABLES || (textLossTold[n] & what)) return;
  textLossTold[n] |= what;
  const EEP_VarDef* def = VAR_GetDef(n);
  LogMessage(LOG_WARNING, format, def ? def->name : "?", limit);
}
}  // namespace

int VAR_SetStringValue(int n, const char* text) {
  VarStringSlot* slot = nullptr;
  // The variable's own slot is looked for before a free one, so that a variable never takes up two
  // slots.
  for (int i = 0; i < MAX_VAR_STRING_SLOTS && !slot; ++i)
    if (VAR_GetStringSlot(i)->varNr == n) slot = VAR_GetStringSlot(i);
  for (int i = 0; i < MAX_VAR_STRING_SLOTS && !slot; ++i)
    if (VAR_GetStringSlot(i)->varNr < 0) {
      slot = VAR_GetStringSlot(i);
      // Slots are taken from 0 upward and not released in this function, so a free slot 0 means
      // that they have been started anew.
      if (i == 0) std::memset(textLossTold, 0, sizeof textLossTold);
    }
  if (!slot) {
    TellTextLoss(n, 1, "text of variable \"%s\" not kept: all %d text slots are in use", MAX_VAR_STRING_SLOTS);
    return 0;
  }
  slot->varNr = n;
  const int kept = int(sizeof slot->text) - 1;
  // Measured to one character more than fits, which is enough to tell a text that fills the slot
  // from one that is too long.
  if (text && INTP_TextLength(text, kept + 1) > kept)
    TellTextLoss(n, 2, "text of variable \"%s\" cut to %d characters", kept);
  int len = text ? INTP_TextLength(text, kept) : 0;
  if (len) std::memcpy(slot->text, text, static_cast<size_t>(len));
  slot->text[len] = 0;
  return 1;
}

// The result points into the slot itself, so the next VAR_SetStringValue for this variable changes
// the text under the caller.
const char* VAR_GetStringValue(int n) {
  for (int i = 0; i < MAX_VAR_STRING_SLOTS; ++i)
    if (VAR_GetStringSlot(i)->varNr == n) return VAR_GetStringSlot(i)->text;
  return "";
}

// Builds the tables anew: variables first, then analog and digital inputs from the channels left
// over, so inputs go without when the variables fill the list. A variable gets the channel it asks
// for if that is 0 to 7 and free, otherwise the first free one. If two ask for 2, the lower index
// gets it.
void VAR_AssignDaqChannels() {
  for (auto& c : daqChannels) c = 0;
  for (auto& c : analogInputChannel) c = -1;
  for (auto& c : digitalInputChannel) c = -1;
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) {
    const EEP_VarDef* def = VAR_GetDef(n);
    uint8_t first = static_cast<uint8_t>(def->name[0]);
    // A name beginning with 0 or 0xFF counts as no definition.
    if (first == 0 || first == 0xFF || def->daqChannel < 0) continue;
    int ch = (def->daqChannel <= 7 && daqChannels[def->daqChannel] == 0) ? def->daqChannel : FirstFreeDaqChannel();
    if (ch >= 0) daqChannels[ch] = n + 1;
  }
  const GeneralSettingsRec& gs = APPL_GeneralSettings();
  for (int j = 0; j <= 8; ++j) {
    if (!(gs.DAQ_analog_inputs & (1u << j))) continue;
    int ch = FirstFreeDaqChannel();
    if (ch < 0) continue;
    daqChannels[ch] = 1000 + j;
    analogInputChannel[j] = ch;
  }
  for (int j = 0; j < DAQ_DIGITAL_INPUTS; ++j) {
    if (!(gs.DAQ_digital_inputs & (1u << j))) continue;
    int ch = FirstFreeDaqChannel();
    if (ch < 0) continue;
    daqChannels[ch] = 1010 + j;
    digitalInputChannel[j] = ch;
  }
}

int32_t VAR_DaqChannelSource(int channel) { return channel >= 0 && channel < DAQ_CHANNELS ? daqChannels[channel] : 0; }
int32_t VAR_DaqAnalogChannel(int input) {
  return input >= 0 && input < DAQ_ANALOG_INPUTS ? analogInputChannel[input] : -1;
}
int32_t VAR_DaqDigitalChannel(int input) {
  return input >= 0 && input < DAQ_DIGITAL_INPUTS ? digitalInputChannel[input] : -1;
}

// With the mark gone, UpdVar raises read requests for these variables again and arriving values
// are scaled once more.
void VAR_ClearEditMarks() {
  int count = VAR_GetDefinedCount();
  for (int n = 0; n < count && n < MAX_NR_OF_VARIABLES; ++n) VAR_GetVals(n)->flags &= static_cast<uint8_t>(~VARF_EDITING);
}

int VAR_IsUnsignedDataType(int type) {
  return type == 1 || type == 5 || type == 6 || type == 7 || type == 22 || (type >= 24 && type <= 27);
}

// Ignores the same bits of the type word as ServeReadSide. Several value types share a data type,
// so the way back is not unique; an unlisted one gives 0.
int VAR_ValueTypeToDataType(int valueType) {
  switch (valueType & 0xFFC7FFFF) {
    case 1:
    case 15: return CDT_INTEGER32;
    case 2: return CDT_REAL32;
    case 3: return CDT_VISIBLE_STRING;
    case 4:
    case 13: return CDT_UNSIGNED8;
    case 5: return CDT_UNSIGNED16;
    case 6: return CDT_UNSIGNED32;
    case 7: return CDT_INTEGER16;
    case 10: return CDT_REAL64;
    default: return 0;
  }
}
