// standin_fixture.h — reaching the stand-in adapter libraries that the CAN layer loaded, and
// settings that point the layer at them.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "can/can_interface_settings.h"
#include "can/ucan_layer.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

// Without a variant this is the base folder, otherwise a subfolder of it. The folder is not
// checked for existence, which lets a test name a missing one to provoke a failed load.
inline std::string StandinDir(const char* variant = nullptr) {
  std::string dir = VISTREL_STANDIN_DIR;
  if (variant) dir += std::string("/") + variant;
  return dir;
}

// The control entries of one loaded stand-in, looked up through the loader's own handle.
struct StandinCtl {
  std::string path;
  // Only the path is built here: "PCAN_DNG" becomes <folder>/libPCAN_DNG.so. Nothing is loaded,
  // and the variant must be the one given to StandinSettings or the lookups miss the library.
  StandinCtl(const char* file, const char* variant = nullptr) : path(StandinDir(variant) + "/lib" + file + ".so") {}

  bool Loaded() const {
    // RTLD_NOLOAD yields a handle only when the library is already in the process, so asking does
    // not load it. A successful dlopen still adds a reference, and the dlclose gives it back;
    // otherwise the layer's own unload would leave the library resident.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
  // Looks the entry up afresh at each call, so no pointer outlives an unload. Gives null when the
  // library is not loaded or lacks the entry; the members below call the result at once, so the
  // library must be loaded before they are used.
  template <typename F>
  F Fn(const char* name) const {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return nullptr;
    void* s = dlsym(h, name);
    dlclose(h);   // the loader keeps its own reference
    return reinterpret_cast<F>(s);
  }
  void Reset() const { Fn<void (*)()>("standin_reset")(); }
  void Inject(int ch, uint32_t id, uint32_t flags, uint32_t length, const uint8_t* data = nullptr, uint64_t timeNs = 0) const {
    // dlsym carries no type information, so the signature written here has to be kept equal to
    // that of standin_inject by hand.
    Fn<void (*)(int, uint32_t, uint32_t, uint32_t, const uint8_t*, uint64_t)>("standin_inject")(ch, id, flags, length,
                                                                                               data, timeNs);
  }
  int Take(int ch, uint32_t* id, uint32_t* flags = nullptr, uint32_t* length = nullptr, uint8_t* data64 = nullptr) const {
    return Fn<int (*)(int, uint32_t*, uint32_t*, uint32_t*, uint8_t*)>("standin_take_written")(ch, id, flags, length,
                                                                                                data64);
  }
  void SetStatus(int ch, uint32_t v) const { Fn<void (*)(int, uint32_t)>("standin_set_status")(ch, v); }
  void SetError(int ch, uint32_t v) const { Fn<void (*)(int, uint32_t)>("standin_set_error")(ch, v); }
  void SetAux(int ch, int64_t v) const { Fn<void (*)(int, int64_t)>("standin_set_aux")(ch, v); }
  // Applies to the next call of that entry only, whereas SetError holds until it is changed.
  void FailNext(const char* name, int64_t code) const { Fn<void (*)(const char*, int64_t)>("standin_fail_next")(name, code); }
  void SlowNext(const char* name, int ms) const { Fn<void (*)(const char*, int)>("standin_slow_next")(name, ms); }
  int64_t Bitrate(int ch) const { return Fn<int64_t (*)(int)>("standin_bitrate")(ch); }
  void Acceptance(int ch, uint32_t* code, uint32_t* mask, uint32_t* extra = nullptr) const {
    Fn<void (*)(int, uint32_t*, uint32_t*, uint32_t*)>("standin_acceptance")(ch, code, mask, extra);
  }
  int Calls(const char* name) const { return Fn<int (*)(const char*)>("standin_calls")(name); }
  std::vector<int64_t> Args(const char* name) const {
    // The returned count is the number of arguments recorded, which may exceed the 16 slots, so
    // the copy is capped. A negative count means the entry was never called; that and a call
    // without arguments both give an empty vector.
    int64_t a[16];
    int n = Fn<int (*)(const char*, int64_t*, int)>("standin_last_args")(name, a, 16);
    return n < 0 ? std::vector<int64_t>{} : std::vector<int64_t>(a, a + (n < 16 ? n : 16));
  }
  void SetClockNs(uint64_t ns) const { Fn<void (*)(uint64_t)>("standin_set_clock_ns")(ns); }
  void SetNames(const char* list) const { Fn<void (*)(const char*)>("standin_set_names")(list); }
};

// Sets just the adapter type and the folder; a test changes further fields before InitWith. A
// folder path longer than the field is cut off by snprintf.
inline CanInterfaceSettings StandinSettings(int type, const char* variant = nullptr) {
  CanInterfaceSettings s;
  s.interfaceType = type;
  std::snprintf(s.adapterFolder, sizeof s.adapterFolder, "%s", StandinDir(variant).c_str());
  return s;
}

// Passes the same settings to both steps, applying them before the start, and returns the result
// of UCAN_Init, which the tests expect to be 1 on success.
inline int InitWith(const CanInterfaceSettings& s) {
  UCAN_ApplySettings(&s);
  return UCAN_Init(&s);
}

// Whether a line of the trace history (log lines, traced texts) holds `text`.
inline bool TraceHas(const char* text) {
  char line[600];
  // The history is a ring of 256 entries, so index 255 is followed by 0. The counter n ends the
  // walk after one full turn even if the end index is not met.
  for (int i = TraceHist_GetFirstIndex(), n = 0; i != TraceHist_GetEndIndex() && n < 256; i = (i + 1) % 256, ++n) {
    TraceHist_FormatEntry(i, line, sizeof line);
    if (std::strstr(line, text)) return true;
  }
  return false;
}

// Discards received frames from channel 0. The loop also stops at the first 0 from
// UCAN_GetRxFrame, even with a count above zero, so it cannot spin on an entry that yields no
// frame.
inline void DrainRing() {
  CanFrame f;
  while (UCAN_RxRingCount() > 0 && UCAN_GetRxFrame(0, &f)) {
  }
}
