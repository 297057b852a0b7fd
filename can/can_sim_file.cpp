// The simulator's definitions file "CANsimulatorConfig.csv": options, update interval, signal lines,
// conditional actions and programmable buttons as 8-bit text with CR LF line ends. Numbers always use
// "." whatever the locale of the process.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "can/can_simulator.h"
#include "terminal/core/charset.h"
#include "terminal/core/buf_file.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/log_call.h"

namespace {
constexpr int kLineSize = 1024;

BufFile file;   // 64 KB buffer: one file at a time, on the GUI thread

// A number as "%lg" writes it, with "." in every locale.
void SkipBlanks(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
}

bool Comma(const char** p) {
  SkipBlanks(p);
  if (**p != ',') return false;
  ++*p;
  return true;
}

// A quoted text: blanks, the opening quote, the text up to the closing quote. A backslash takes the
// next character as it stands, except that \b \n \f \r give the control characters the writer
// escapes. What does not fit is dropped; without both quotes the field is absent (cursor unchanged).
bool ReadQuoted(const char** p, char* out, int size) {
  const char* q = *p;
  SkipBlanks(&q);
  if (*q != '"') return false;
  ++q;
  int n = 0;
  for (; *q && *q != '"'; ++q) {
    char c = *q;
    if (c == '\\' && q[1]) {
      c = *++q;
      if (c == 'b') c = '\b';
      else if (c == 'n') c = '\n';
      else if (c == 'f') c = '\f';
      else if (c == 'r') c = '\r';
    }
    if (n < size - 1) out[n++] = c;
  }
  if (*q != '"') return false;
  out[n] = 0;
  *p = q + 1;
  return true;
}

// A field that should be quoted: without quotes its text is skipped and the field reads as empty.
void ReadQuotedField(const char** p, char* out, int size) {
  if (ReadQuoted(p, out, size)) return;
  out[0] = 0;
  while (**p && **p != ',') ++*p;
}

bool lastIntTooWide;   // the number ReadInt just read lies beyond 32 bits (it gave the nearest end)

int32_t ReadInt(const char** p, int32_t absent) {
  lastIntTooWide = false;
  SkipBlanks(p);
  const char* q = *p;
  bool negative = false;
  if (*q == '-' || *q == '+') negative = *q++ == '-';
  if (*q < '0' || *q > '9') return absent;
  int64_t v = 0;
  while (*q >= '0' && *q <= '9') {
    if (v < 10000000000LL) v = v * 10 + (*q - '0');
    ++q;
  }
  *p = q;
  if (negative) v = -v;
  lastIntTooWide = v > INT32_MAX || v < INT32_MIN;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return int32_t(v);
}

double ReadDouble(const char** p) {
  SkipBlanks(p);
  const char* q = *p;
  if (*q == '+') ++q;
  double v = 0;
  auto r = std::from_chars(q, q + std::strlen(q), v, std::chars_format::general);
  if (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) {
    *p = r.ptr;
    return r.ec == std::errc() ? v : 0;
  }
  return 0;
}

float ToFloat(double v) {
  if (v > 3.4028235e38) return 3.4028235e38f;
  if (v < -3.4028235e38) return -3.4028235e38f;
  return float(v);
}

bool WordAt(const char** p, const char* w) {
  const char* q = *p;
  SkipBlanks(&q);
  size_t n = std::strlen(w);
  if (std::strncmp(q, w, n) != 0) return false;
  char c = q[n];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') return false;
  *p = q + n;
  return true;
}

struct ReadState {
  int signals;
  bool busColumn;
  int lineNumber;
  const char* source;   // the file's name, for what the reader tells
};

// A whole number for a field of lo..hi: one written beyond it is not stored cut; the first such
// number of the line is named in *why (and the line is left out).
int32_t ReadField(const char** p, int32_t absent, const char* field, int32_t lo, int32_t hi, std::string* why) {
  SkipBlanks(p);
  const char* start = *p;
  const int32_t v = ReadInt(p, absent);
  if (!lastIntTooWide && v >= lo && v <= hi) return v;
  if (why->empty())
    *why = std::string(field) + " " + std::string(start, size_t(*p - start)) + " is outside " + std::to_string(lo) + ".." +
           std::to_string(hi);
  return absent;
}

// One signal line into the next free slot; false when the line does not count. A number that its
// field cannot hold leaves the line out, saying which in *why.
bool ReadSignal(const char* line, bool busColumn, int slot, std::string* why) {
  CANdbFileDef d{};
  double value = 0;
  char stimulus[80] = "";
  const char* p = line;
  if (!ReadQuoted(&p, d.varName, 40) || !Comma(&p)) return false;
  SkipBlanks(&p);
  if (*p != ',') value = ReadDouble(&p);
  if (!Comma(&p)) return false;
  ReadQuoted(&p, stimulus, sizeof stimulus);
  if (!Comma(&p)) return false;
  d.cycle = ReadField(&p, 0, "Cycle/ms", INT32_MIN, INT32_MAX, why);
  if (!Comma(&p)) return false;
  char id[80] = "";
  ReadQuotedField(&p, id, sizeof id);
  d.idWord = CanSim_ParseMessageId(id);
  if (!Comma(&p)) return false;
  d.bus = 1;
  if (busColumn) {
    d.bus = uint8_t(ReadField(&p, 1, "BusNr", 0, UINT8_MAX, why));
    if (!Comma(&p)) return false;
  }
  d.startBit = int16_t(ReadField(&p, 0, "LSBit", INT16_MIN, INT16_MAX, why));
  if (!Comma(&p)) return false;
  d.nbits = int16_t(ReadField(&p, 0, "nBits", INT16_MIN, INT16_MAX, why));
  if (!Comma(&p)) return false;
  char letter[80] = "";
  ReadQuotedField(&p, letter, sizeof letter);
  d.byteOrder = uint8_t(letter[0]);
  if (!Comma(&p)) return false;
  ReadQuotedField(&p, letter, sizeof letter);
  d.type = uint8_t(letter[0]);
  if (!Comma(&p)) return false;
  float* numbers[3] = {&d.factor, &d.offset, &d.minimum};
  for (float* n : numbers) {
    *n = ToFloat(ReadDouble(&p));
    if (!Comma(&p)) return false;
  }
  d.maximum = ToFloat(ReadDouble(&p));
  if (Comma(&p)) {
    ReadQuoted(&p, d.mux, 40);
    if (Comma(&p)) d.flags = uint8_t(ReadField(&p, 0, "flags", 0, UINT8_MAX, why));
  }
  if (!why->empty()) return false;
  CanSim.signalDefs[slot] = d;
  CanSim.value[slot] = value;
  std::snprintf(CanSim.stimulus[slot], CANSIM_STIMULUS_SIZE, "%s", stimulus);
  return true;
}

void HandleLine(const char* line, ReadState& st) {
  const char* p = line;
  if (!*p || *p == '#') {
    if (std::strncmp(line, "# CAN Signal Definitions:", 25) == 0) {
      char head[256];
      STR_CopyN(head, line, int(sizeof head));
      st.busColumn = std::strstr(head, "BusNr") != nullptr;
    }
    return;
  }
  if (WordAt(&p, "CANSimulatorOptions")) {
    SkipBlanks(&p);
    if (*p++ != '=') return;
    SkipBlanks(&p);
    const char* before = p;
    int32_t v = ReadInt(&p, 0);
    if (p != before) CanSim.options = (v & ~CANSIM_OPT_WINDOW_OPEN) | (CanSim.options & CANSIM_OPT_WINDOW_OPEN);
    return;
  }
  if (WordAt(&p, "UpdateInterval_ms")) {
    SkipBlanks(&p);
    if (*p++ != '=') return;
    SkipBlanks(&p);
    const char* before = p;
    int32_t v = ReadInt(&p, 0);
    if (p != before) CanSim.updateIntervalMs = v;
    return;
  }
  bool action = WordAt(&p, "ConditionalAction");
  if (action || WordAt(&p, "ProgrammableButton")) {
    if (!Comma(&p)) return;
    int32_t index = ReadInt(&p, -1);
    if (index < 0 || index >= (action ? CANSIM_ACTION_LINES : CANSIM_BUTTONS) || !Comma(&p)) return;
    char first[255] = "", second[255] = "";
    ReadQuoted(&p, first, action ? 80 : 255);
    if (Comma(&p)) ReadQuoted(&p, second, 255);
    if (action) {
      STR_CopyN(CanSim.actions[index].ifText, first, int(sizeof CanSim.actions[index].ifText));
      STR_CopyN(CanSim.actions[index].thenText, second, int(sizeof CanSim.actions[index].thenText));
    } else {
      STR_CopyN(CanSim.buttons[index].caption, first, int(sizeof CanSim.buttons[index].caption));
      STR_CopyN(CanSim.buttons[index].onClick, second, int(sizeof CanSim.buttons[index].onClick));
    }
    return;
  }
  if (st.signals >= CANSIM_MAX_SIGNALS) return;
  std::string why;
  if (ReadSignal(line, st.busColumn, st.signals, &why)) ++st.signals;
  else if (!why.empty())
    LogMessage(LOG_WARNING, "CANS: %s line %d: %s; the signal is left out: %.80s%s", st.source, st.lineNumber, why.c_str(),
               line, std::strlen(line) > 80 ? "..." : "");
}

void BeginLoad() {
  CanSim.running = 0;
  CanSim_ClearActions();
  for (CanSim_Button& b : CanSim.buttons) b = CanSim_Button{};
  CanSim_ClearVariablesAndTimers();
  for (int32_t& f : CanSim.flags) f = CANSIM_SIG_ENABLE_STIMULUS;
}

int FinishLoad(int signals) {
  CanSim_ClearMessageBuffers();
  for (CanSim_Button& b : CanSim.buttons) b.captionDirty = 1;
  CanSim.modified = 0;
  CanSim.signalCount = signals;
  CanSim.refreshSignals = CanSim.refreshActions = 1;
  return signals >= 1 ? 1 : 0;
}

void Write(const char* text) { BufFile_WriteString(&file, text); }

void WriteLine(const char* text) {
  Write(text);
  Write("\r\n");
}

// Appends a field and its comma to a line of kLineSize; a field that does not fit is cut.
void Add(char* line, const char* field) {
  size_t used = std::strlen(line);
  if (used + 1 >= size_t(kLineSize)) return;
  std::snprintf(line + used, size_t(kLineSize) - used, "%s,", field);
}

void AddQuoted(char* line, const char* text) {
  size_t used = std::strlen(line);
  int room = kLineSize - int(used) - 1;   // one for the comma
  if (room <= 3) return;
  TXT_WriteQuoted(line + used, room, text);
  std::strcat(line, ",");
}

// Numbers are written with the digits that read back as the same value (16383.75 stays 16383.75,
// where six significant digits would make it 16383.8); a float field as the float it is.
void AddNumber(char* line, double v) {
  char n[40];
  REC_FormatNumber(v, n, sizeof n);
  Add(line, n);
}

void AddFloat(char* line, float v) {
  char n[40];
  REC_FormatFloat(v, n, sizeof n);
  Add(line, n);
}

void AddInt(char* line, int v) {
  char n[16];
  std::snprintf(n, sizeof n, "%d", v);
  Add(line, n);
}
}  // namespace

int CanSim_SaveDefinitions(const char* path) {
  if (!path || !BufFile_Create(&file, path, 0)) return 0;
  char line[kLineSize];
  WriteLine("# Message/Signal database for the 'CAN Simulator' in ORV's");
  WriteLine("# Vistrel for user-programmable displays.");
  std::snprintf(line, sizeof line, "# CAN-Simulator compiled %s .", __DATE__);
  WriteLine(line);
  WriteLine("# Details are hopefully still available at");
  WriteLine("#   help/CANSimulator_01.htm");
  std::snprintf(line, sizeof line, "CANSimulatorOptions=%d", int(CanSim.options));
  WriteLine(line);
  std::snprintf(line, sizeof line, "UpdateInterval_ms=%d", int(CanSim.updateIntervalMs));
  WriteLine(line);
  WriteLine("");
  WriteLine("#");
  WriteLine("# CAN Signal Definitions: Name, Value, Stimulus, Cycle/ms, MessageID, BusNr, LSBit, nBits, ByteOrder, "
            "DataType, Factor, Offset, Min, Max, Multiplexer");
  WriteLine("#");
  int count = CanSim.signalCount > CANSIM_MAX_SIGNALS ? CANSIM_MAX_SIGNALS : CanSim.signalCount;
  for (int s = 0; s < count; ++s) {
    const CANdbFileDef& d = CanSim.signalDefs[s];
    line[0] = 0;
    AddQuoted(line, d.varName);
    if (CanSim.value[s] != 0) AddNumber(line, CanSim.value[s]);
    else Add(line, "");
    AddQuoted(line, CanSim.stimulus[s]);
    AddInt(line, d.cycle);
    char id[16];
    CanSim_FormatMessageId(d.idWord, id, sizeof id);
    AddQuoted(line, id);
    AddInt(line, d.bus);
    AddInt(line, d.startBit);
    AddInt(line, d.nbits);
    char letter[2] = {char(d.byteOrder), 0};
    AddQuoted(line, letter);
    letter[0] = char(d.type);
    AddQuoted(line, letter);
    AddFloat(line, d.factor);
    AddFloat(line, d.offset);
    AddFloat(line, d.minimum);
    AddFloat(line, d.maximum);
    char mux[41];
    STR_CopyN(mux, d.mux, int(sizeof mux));
    AddQuoted(line, mux);
    AddInt(line, d.flags);
    WriteLine(line);
  }
  bool anyAction = false;
  for (const CanSim_ActionLine& a : CanSim.actions) anyAction |= a.ifText[0] || a.thenText[0];
  if (anyAction) {
    WriteLine("");
    WriteLine("#");
    WriteLine("# Conditional Actions: Token, Index, Condition, Action");
    WriteLine("#");
    for (int i = 0; i < CANSIM_ACTION_LINES; ++i) {
      const CanSim_ActionLine& a = CanSim.actions[i];
      if (!a.ifText[0] && !a.thenText[0]) continue;
      std::snprintf(line, sizeof line, "ConditionalAction,%d,", i);
      size_t used = std::strlen(line);
      used += size_t(TXT_WriteQuoted(line + used, kLineSize - int(used) - 1, a.ifText));
      line[used++] = ',';
      line[used] = 0;
      TXT_WriteQuoted(line + used, kLineSize - int(used), a.thenText);
      WriteLine(line);
    }
  }
  bool anyButton = false;
  for (const CanSim_Button& b : CanSim.buttons) anyButton |= b.caption[0] || b.onClick[0];
  if (anyButton) {
    WriteLine("");
    WriteLine("#");
    WriteLine("# Programmable Buttons: Token, Index, Caption, OnClick-Handler");
    WriteLine("#");
    for (int i = 0; i < CANSIM_BUTTONS; ++i) {
      const CanSim_Button& b = CanSim.buttons[i];
      if (!b.caption[0] && !b.onClick[0]) continue;
      std::snprintf(line, sizeof line, "ProgrammableButton,%d,", i);
      size_t used = std::strlen(line);
      used += size_t(TXT_WriteQuoted(line + used, kLineSize - int(used) - 1, b.caption));
      line[used++] = ',';
      line[used] = 0;
      TXT_WriteQuoted(line + used, kLineSize - int(used), b.onClick);
      WriteLine(line);
    }
  }
  BufFile_Close(&file);
  CanSim.modified = 0;
  return 1;
}

int CanSim_LoadDefinitions(const char* path) {
  if (!path || !BufFile_Open(&file, path, BUFFILE_O_RDONLY)) {
    CanSim.running = 0;
    return FinishLoad(0);
  }
  BeginLoad();
  const std::string source = "\"" + std::string(path) + "\"";
  ReadState st{0, false, 0, source.c_str()};
  char line[kLineSize];
  while (BufFile_ReadLine(&file, line, kLineSize - 1) >= 0) {
    ++st.lineNumber;
    HandleLine(line, st);
  }
  BufFile_Close(&file);
  return FinishLoad(st.signals);
}

int CanSim_LoadDefinitionsText(const char* text, int length) {
  BeginLoad();
  ReadState st{0, false, 0, "the definitions"};
  char line[kLineSize];
  int pos = 0;
  while (text && pos < length) {
    int n = 0;
    while (pos < length && text[pos] != '\n' && text[pos] != '\r') {
      if (n < kLineSize - 1) line[n++] = text[pos];
      ++pos;
    }
    if (pos < length && text[pos] == '\r' && pos + 1 < length && text[pos + 1] == '\n') ++pos;
    ++pos;
    line[n] = 0;
    ++st.lineNumber;
    HandleLine(line, st);
  }
  return FinishLoad(st.signals);
}

void CanSim_AddRecentFile(const char* path) {
  if (!path || !path[0]) return;
  for (const char* r : CanSim.recentFiles)
    if (strcasecmp(r, path) == 0) return;
  for (int i = 3; i > 0; --i) std::memcpy(CanSim.recentFiles[i], CanSim.recentFiles[i - 1], sizeof CanSim.recentFiles[i]);
  STR_CopyN(CanSim.recentFiles[0], path, int(sizeof CanSim.recentFiles[0]));
}
