// sim_inputs.cpp — simulated analog inputs, memory card and DAQ channel sources (see sim_inputs.h).
#include "shell/sim_inputs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "link/var_helpers.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/var_update.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/script_daq.h"
#include "terminal/system/sim_hardware.h"

namespace {
// The format must hold exactly one %ld, since the argument is passed as a long; a result beyond
// 159 characters is cut.
std::string Format(const char* fmt, long a) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, a);
  return text;
}

// "prefix" followed by a number 0..3 (digits only, an optional ']' after them): the number, else -1.
int IndexAfter(const char* text, const char* prefix) {
  // Two kinds of failure are kept apart: "mic_in" against "analog_in[" gives -2, so the caller
  // tries the next prefix, while "analog_in[7]" gives -1, a matching prefix with an unusable
  // index.
  size_t n = std::strlen(prefix);
  if (std::strncmp(text, prefix, n) != 0) return -2;   // not this prefix
  const char* p = text + n;
  if (*p < '0' || *p > '9') return -1;
  // The limit on v ends the loop before a long row of digits can overflow: 99999 stops at 9999,
  // which is refused below anyway.
  long v = 0;
  while (*p >= '0' && *p <= '9' && v < 1000) v = v * 10 + (*p++ - '0');
  return v <= 3 ? static_cast<int>(v) : -1;
}

const char* VariableName(int code) {
  // Source codes count variables from 1, the definition table from 0.
  const EEP_VarDef* def = VAR_GetDef(code - 1);
  // Taken as unsigned, because a plain char may be signed and would then never equal 0xFF. A name
  // that starts with 0 or 0xFF counts as no name.
  uint8_t first = def ? static_cast<uint8_t>(def->name[0]) : 0;
  return (first == 0 || first == 0xFF) ? nullptr : def->name;
}

// Detaches (on = false) or attaches a source to a channel.
void Attach(int32_t code, int channel, bool on) {
  // A variable stores its channel number itself, whereas an input is only one bit in a mask,
  // without a channel. Code 1008 is bit 8 of the analog mask, code 1014 is bit 4 of the digital
  // mask. A code outside these ranges, as an unused channel may have, changes nothing.
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  if (code >= 1 && code <= MAX_NR_OF_VARIABLES) {
    if (EEP_VarDef* def = VAR_GetDef(code - 1)) def->daqChannel = on ? channel : -1;
  } else if (code >= 1000 && code <= 1008) {
    uint32_t bit = 1u << (code - 1000);
    gs.DAQ_analog_inputs = on ? (gs.DAQ_analog_inputs | bit) : (gs.DAQ_analog_inputs & ~bit);
  } else if (code >= 1010 && code <= 1021) {
    uint32_t bit = 1u << (code - 1010);
    gs.DAQ_digital_inputs = on ? (gs.DAQ_digital_inputs | bit) : (gs.DAQ_digital_inputs & ~bit);
  }
}

std::string RateText() {
  int32_t rate = APPL_GeneralSettings().DAQ_samples_per_second;
  return rate > 0 ? Format("%ld Samples/s", rate) : std::string("SR=Auto");
}
}  // namespace

// The hardware layer numbers its analog inputs from 1, the menu and the expressions from 0.
int32_t SimAnalogInputValue(int n) { return n >= 0 && n < SIM_ANALOG_INPUTS ? HW_AnalogIn(n + 1) : 0; }

void SimulateAnalogInputs() {
  TIM_UpdateTicks();
  // One time stamp is taken for all four inputs, so their samples belong to the same moment.
  uint32_t now = TIM_GetTicksLow();
  uint16_t values[SIM_ANALOG_INPUTS];
  // An expression that failed is told once; evaluated again at every tick it stays quiet.
  static std::string failedText[SIM_ANALOG_INPUTS];
  for (int n = 0; n < SIM_ANALOG_INPUTS; ++n) {
    const std::string& expr = ToolSettings.SimAnalogInput[n];
    // Both are global to the interpreter; they are saved here and put back right after the
    // evaluation, so that the quiet mode does not spread to other users of it.
    const int32_t reportsOff = IntpReportsOff;
    const uint8_t evalMode = IntpEvalMode;
    // True when this same text failed at the last tick. Editing the expression makes the texts
    // differ, so the new one is evaluated with reports again.
    const bool quiet = expr == failedText[n];
    if (quiet) {
      IntpReportsOff = 1;
      IntpEvalMode = INTP_MODE_INSPECT;
    }
    ParseContext ctx;
    INTP_InitParseContext(&ctx, expr.c_str());
    int32_t type = 0;
    uintptr_t word = 0;
    int ok = INTP_CtxEvalExpr(&ctx, &type, &word);
    bool failed = !ok || ctx.error != 0;
    INTP_DoneParseContext(&ctx);
    IntpReportsOff = reportsOff;
    IntpEvalMode = evalMode;
    // The marker "\x01" stands for "did not fail" and is meant to differ from whatever a user
    // types, so the next tick is not quiet.
    failedText[n] = failed ? expr : std::string("\x01");
    // Example: an expression fails at tick 1 and is evaluated quietly from tick 2. If it succeeds
    // at tick 5, only the marker is set and the input keeps its value; tick 6 evaluates it
    // normally and sets the input.
    if (quiet && !failed) failed = true;   // a quiet look only: the next tick evaluates for real
    uint32_t t = static_cast<uint32_t>(type) & INTP_TYPE_MASK;
    if (!failed) {
      // For these types the low 32 bits of the word are the bit pattern of a float, hence the
      // memcpy instead of a conversion. The value is in percent: 50.0 gives 511.5 and is cut to
      // 511.
      if (t == 2 || t == 10) {
        float f;
        uint32_t bits = static_cast<uint32_t>(word);
        std::memcpy(&f, &bits, 4);
        double v = 1023.0 * static_cast<double>(f) * 0.01;
        // Keeps the conversion to an integer defined. A NaN fails both comparisons and so leaves
        // the input unchanged too.
        if (v > -32768.0 && v < 32768.0) HW_SetAnalogIn(n + 1, static_cast<int32_t>(v));
      } else if (t == 1 || t == 12 || (t >= 4 && t <= 8)) {
        // Multiplied in 64 bits, since 32 bits would overflow from about 2.1 million up. An
        // integer 50 gives 51150 / 100 = 511, the same as the float path.
        int64_t v = static_cast<int64_t>(static_cast<int32_t>(word)) * 1023 / 100;
        HW_SetAnalogIn(n + 1, static_cast<int32_t>(v));
      }
    }
    // Read back from the hardware layer, not taken from the expression, so an input whose
    // expression failed or gave another type still delivers its last value.
    values[n] = static_cast<uint16_t>(HW_AnalogIn(n + 1));
  }
  DAQ_FeedAnalogInputs(values, SIM_ANALOG_INPUTS, now);
}

// Tries the indexed inputs first, then "mic_in", then the names of the variables.
// "pulse_counter[2]" gives 1018 + 2 = 1020. A known prefix with a bad index is refused at once and
// is not looked up as a variable.
int32_t DaqSourceFromText(const char* text) {
  if (!text) return -1;
  struct Prefix { const char* text; int32_t base; };
  static const Prefix prefixes[] = {
      {"analog_in[", 1000}, {"digital_in[", 1010}, {"frequency_in[", 1014}, {"pulse_counter[", 1018}};
  for (const Prefix& p : prefixes) {
    int n = IndexAfter(text, p.text);
    if (n == -1) return -1;
    if (n >= 0) return p.base + n;
  }
  if (std::strcmp(text, "mic_in") == 0) return 1008;
  if (!text[0]) return -1;
  int v = FindVariableDef(text);
  // One is added so that the first variable gets code 1; code 0 is no source.
  return v >= 0 && v < MAX_NR_OF_VARIABLES ? v + 1 : -1;
}

std::string DaqSourceText(int32_t code) {
  if (code >= 1 && code <= MAX_NR_OF_VARIABLES) {
    const char* name = VariableName(code);
    // The length is bounded because a name that fills its whole field may have no terminating
    // zero.
    return name ? std::string(name, strnlen(name, MAX_VAR_NAME_LENGTH)) : std::string();
  }
  if (code >= 1000 && code <= 1007) return Format("analog_in[%ld]", code - 1000);
  if (code == 1008) return "mic_in";
  if (code >= 1010 && code <= 1013) return Format("digital_in[%ld]", code - 1010);
  if (code >= 1014 && code <= 1017) return Format("frequency_in[%ld]", code - 1014);
  if (code >= 1018 && code <= 1021) return Format("pulse_counter[%ld]", code - 1018);
  return {};
}

std::string DaqSourceRefusal(const std::string& text, const std::string& current) {
  // The current text passes even when it names no source, so that pressing OK on an unused channel
  // without typing anything brings no message.
  if (text == current || DaqSourceFromText(text.c_str()) >= 0) return {};
  return FillIn(TranslateString("\"%s\" is no source of a channel (the name of a variable, analog_in[0..3], mic_in, "
                                "digital_in[0..3], frequency_in[0..3] or pulse_counter[0..3]); the channel stays %s."),
                {text, current.empty() ? std::string(TranslateString("unused")) : current});
}

int32_t DaqChannelSourceCode(int channel) { return VAR_DaqChannelSource(channel); }

int SetDaqChannelSource(int channel, const char* text) {
  channel = channel < 0 ? 0 : channel > 7 ? 7 : channel;
  int32_t code = DaqSourceFromText(text);
  int32_t old = VAR_DaqChannelSource(channel);
  // Unusable text and an unchanged source both end here, before the program would be marked as
  // modified.
  if (code < 0 || code == old) return 0;
  Attach(old, channel, false);
  // A variable holds a single channel number, so one that fed another channel until now moves to
  // this one.
  Attach(code, channel, true);
  // The channel sources are those of the last assignment; without this call VAR_DaqChannelSource
  // would go on reporting the old one.
  VAR_AssignDaqChannels();
  MarkProgramModified();
  return 1;
}

int ToggleSimMemoryCard() {
  if (SimCardState == 1) SimCardRemoved();
  else SimCardInserted();
  // Read back from the state, so the result tells what really happened to the card.
  return SimCardState == 1;
}

SimInputCaptions BuildSimInputCaptions() {
  SimInputCaptions c;
  // The French literals are split after an escape because a hexadecimal escape takes in each hex
  // digit that follows: without the split, the "e" after \xA9 would become part of the number.
  c.memoryCard = SimCardState == 1 ? InUiLanguage("Simulated memory ca&rd: Inserted", "Simulierte Speicher&karte: Eingesetzt",
                                                  "Carte m\xC3\xA9moire &simul\xC3\xA9" "e : ins\xC3\xA9r\xC3\xA9" "e")
                                   : InUiLanguage("Simulated memory ca&rd: REMOVED", "Simulierte Speicher&karte: ENTFERNT",
                                                  "Carte m\xC3\xA9moire &simul\xC3\xA9" "e : RETIR\xC3\x89" "E");
  c.analogMenu = InUiLanguage("Simulated a&nalog inputs: ", "Simulierte &Analog-Eing\xC3\xA4nge: ",
                              "&Entr\xC3\xA9" "es analogiques simul\xC3\xA9" "es : ");
  for (int n = 0; n < SIM_ANALOG_INPUTS; ++n) {
    // Adding 511, half of 1023, rounds to the nearest percent and so undoes the cut made when the
    // value was set: a stimulus of 50 is stored as 511, and (51100 + 511) / 1023 shows 50 again,
    // where plain division would show 49.
    long p = (static_cast<long>(SimAnalogInputValue(n)) * 100 + 511) / 1023;
    c.analogItem[n] = Format("analog_in[%ld] : ", n) + Format("%ld %%", p) +
                      InUiLanguage("\t Stimulus: ", "\t Anregung: ", "\t Stimulus : ") + ToolSettings.SimAnalogInput[n];
    if (n) c.analogMenu += ", ";
    c.analogMenu += Format("%ld %% ", p);
  }

  // Must come before the loop over the channels, which reads the sources from the last assignment.
  VAR_AssignDaqChannels();
  std::string rate = RateText();
  c.daqMenu = std::string(InUiLanguage("Data acquisition Unit: ", "Datenerfassungseinheit: ",
                                       "Unit\xC3\xA9 d'acquisition de donn\xC3\xA9" "es : ")) + rate;
  c.daqRateItem = APPL_GeneralSettings().DAQ_samples_per_second > 0
                      ? std::string(InUiLanguage("Sample rate: ", "Abtastrate: ", "Fr\xC3\xA9quence d'\xC3\xA9" "chantillonnage : ")) + rate
                      : std::string(InUiLanguage("Sample rate: Automatic", "Abtastrate: Automatisch",
                                                 "Fr\xC3\xA9quence d'\xC3\xA9" "chantillonnage : automatique"));
  // One flag for each kind of source, so that a title grown too long gets its ".." at most once
  // for variables and once for inputs.
  bool varsCut = false, inputsCut = false;
  for (int ch = 0; ch < 8; ++ch) {
    int32_t code = VAR_DaqChannelSource(ch);
    std::string item = Format("DAQ Ch[&%ld] : ", ch);
    if (code >= 1 && code <= MAX_NR_OF_VARIABLES) {
      std::string name = DaqSourceText(code);
      item += name.empty() ? InUiLanguage("undefined", "undefiniert", "non d\xC3\xA9" "fini") : name;
      // The length is tested before the name is added, so the title can pass 60 by one name.
      if (c.daqMenu.size() < 60) c.daqMenu += ", " + name;
      else if (!varsCut) { c.daqMenu += ", .."; varsCut = true; }
    } else if ((code >= 1000 && code <= 1008) || (code >= 1010 && code <= 1021)) {
      item += DaqSourceText(code);
      std::string shortText;
      // Upper bounds are enough in this chain, because the condition around it has already ruled
      // out code 1009 and all codes outside the input ranges.
      if (code == 1008) shortText = ", mic_in";
      else if (code < 1008) shortText = Format(", AIn[%ld]", code - 1000);
      else if (code < 1014) shortText = Format(", DIn[%ld]", code - 1010);
      else if (code < 1018) shortText = Format(", Freq[%ld]", code - 1014);
      else shortText = Format(", PCnt[%ld]", code - 1018);
      if (c.daqMenu.size() < 80) c.daqMenu += shortText;
      else if (!inputsCut) { c.daqMenu += ", .."; inputsCut = true; }
    } else {
      item += InUiLanguage("unused", "nicht verwendet", "non utilis\xC3\xA9");
    }
    // The rate and the buffer state are left out of an item that is long already.
    if (item.size() < 80) {
      if (const DaqChannel* dc = DAQ_Channel(ch)) {
        // The interval is the time between two samples in seconds; the test also keeps the
        // division from a zero.
        if (dc->interval > 0) {
          char r[48];
          double perSecond = 1.0 / dc->interval;
          // A whole rate is shown without decimals: an interval of 0.5 gives "2 Samples/s", one of
          // 0.4 gives "2.5 Samples/s".
          if (perSecond == static_cast<double>(static_cast<long>(perSecond))) std::snprintf(r, sizeof r, ", %ld Samples/s", static_cast<long>(perSecond));
          else std::snprintf(r, sizeof r, ", %.1f Samples/s", perSecond);
          item += r;
        }
        int32_t write = 0, count = 0;
        uint32_t newest = 0;
        DAQ_GetBufferState(dc, &write, &count, &newest);
        item += Format(", %ld", count) + (count == 1 ? InUiLanguage(" sample buffered", " Sample im Puffer", " \xC3\xA9" "chantillon en m\xC3\xA9moire")
                                                     : InUiLanguage(" samples buffered", " Samples im Puffer", " \xC3\xA9" "chantillons en m\xC3\xA9moire"));
      }
    }
    c.daqItem[ch] = item;
  }
  return c;
}

SimInputDialogTexts AnalogInputDialogTexts(int n) {
  // Clamped, so the caption names an input that exists.
  if (n > 3) n = 3;
  if (n < 0) n = 0;
  return {Format(InUiLanguage("Simulated analog input [%ld]", "Simulierter Analog-Eingang [%ld]", "Entr\xC3\xA9" "e analogique simul\xC3\xA9" "e [%ld]"), n),
          InUiLanguage("Range : 0 ... 100 [% of full scale]", "Bereich : 0 ... 100 % vom Skalen-Endwert",
                       "Plage : 0 ... 100 [% de la pleine \xC3\xA9" "chelle]"),
          InUiLanguage("Constant value or numeric expression:", "Konstante oder numerischer Ausdruck:",
                       "Valeur constante ou expression num\xC3\xA9rique :")};
}

SimInputDialogTexts DaqSourceDialogTexts(int channel) {
  channel = channel < 0 ? 0 : channel > 7 ? 7 : channel;
  return {Format(InUiLanguage("Source for DAQ-Channel [%ld]", "Quelle f\xC3\xBCr DAQ-Kanal [%ld]", "Source du canal DAQ [%ld]"), channel),
          InUiLanguage("Example: analog_in[0] = first analog input.", "Beispiel: analog_in[0] = erster Analogeingang.",
                       "Exemple : analog_in[0] = premi\xC3\xA8re entr\xC3\xA9" "e analogique."),
          InUiLanguage("Click 'help' for details.", "Weitere Details unter 'Hilfe'.", "D\xC3\xA9tails sous 'Aide'.")};
}

SimInputDialogTexts DaqRateDialogTexts() {
  return {InUiLanguage("Sample rate for Data Acquisition", "Abtastrate f\xC3\xBCr DAQ-Einheit",
                       "Fr\xC3\xA9quence d'\xC3\xA9" "chantillonnage de l'acquisition"),
          InUiLanguage("1 ... 2000 Hz; 0 = automatic.", "1 ... 2000 Hz; 0 = Automatik.", "1 ... 2000 Hz ; 0 = automatique."),
          InUiLanguage("Click 'help' for details.", "Weitere Details unter 'Hilfe'.", "D\xC3\xA9tails sous 'Aide'.")};
}
