/*
 * Loads the NTCAN library at run time, resolves its entry points by name into one table and
 * forwards calls through that table. NTCAN_LoadAndCheck must have succeeded before the wrappers
 * can reach a driver; until then, and after NTCAN_Unload, the table is empty and they answer
 * NTCAN_INVALID_HANDLE. The library handle, the table and the error text buffer are shared without
 * a lock, so loading or unloading must not overlap with other calls. Result codes, baud codes and
 * received messages are translated without the library.
 */
#include "can/ntcan_adapter.h"

#include <cstdio>
#include <cstring>

#include "can/adapter_library.h"

namespace {
void* lib;
struct Entries {
  NtcanOpenFn open;
  NtcanHandleFn close;
  NtcanStatusFn status;
  NtcanSetBaudFn setBaud;
  NtcanGetBaudFn getBaud;
  NtcanIdFn idAdd, idDelete;
  NtcanIdRangeFn idRangeAdd, idRangeDelete;
  NtcanOverlappedFn getOverlapped;
  NtcanMsgFn take, read, send;
  NtcanMsgOvlFn write;
  NtcanEventFn readEvent, sendEvent;
} fn;
// Holds the last text made by NTCAN_ErrorText, so a returned pointer is good only until the next
// call overwrites it.
char text[64];

template <typename T>
void Find(T& slot, const char* name) {
  slot = reinterpret_cast<T>(AdapterLib_Symbol(lib, name));
}
}  // namespace

int NTCAN_LoadAndCheck(int net, uint32_t* code) {
  // Stays at 6 if the library or a required entry is missing; once an open is tried it carries the
  // driver's own code.
  uint32_t c = NTCAN_INVALID_HANDLE;
  NTCAN_Unload();
  lib = AdapterLib_Open("ntcan");
  if (lib) {
    Find(fn.open, "canOpen");
    Find(fn.close, "canClose");
    Find(fn.status, "canStatus");
    Find(fn.setBaud, "canSetBaudrate");
    Find(fn.getBaud, "canGetBaudrate");
    Find(fn.idAdd, "canIdAdd");
    Find(fn.idRangeAdd, "canIdRangeAdd");
    Find(fn.idDelete, "canIdDelete");
    Find(fn.idRangeDelete, "canIdRangeDelete");
    Find(fn.getOverlapped, "canGetOverlappedResult");
    Find(fn.take, "canTake");
    Find(fn.read, "canRead");
    Find(fn.send, "canSend");
    Find(fn.write, "canWrite");
    Find(fn.readEvent, "canReadEvent");
    Find(fn.sendEvent, "canSendEvent");
    // The remaining entries may be null; a wrapper whose entry is null answers 6.
    if (fn.open && fn.close && fn.status) {
      int32_t h = -1;
      // A trial open with short queues shows that the net can be used. The handle is closed again,
      // so a caller must open its own through NTCAN_canOpen.
      c = fn.open(net, 0, 2, 2, 1000, 1000, &h);
      if (c == 0) {
        NtcanStatus st{};
        fn.status(h, &st);
        fn.close(h);
        if (code) *code = c;
        return 1;
      }
    }
  }
  NTCAN_Unload();
  if (code) *code = c;
  return 0;
}

void NTCAN_Unload() {
  // The table is emptied before the library is closed, so that no pointer into unloaded code is
  // left for the wrappers to call.
  fn = Entries{};
  if (lib) AdapterLib_Close(lib);
  lib = nullptr;
}

int NTCAN_IsLoaded() { return lib != nullptr; }

const char* NTCAN_ErrorText(uint32_t code) {
  static const struct { uint32_t code; const char* name; } kNames[] = {
      {0, "NTCAN_SUCCESS"}, {0xE0000001, "NTCAN_RX_TIMEOUT"}, {0xE0000002, "NTCAN_TX_TIMEOUT"},
      {0xE0000004, "NTCAN_TX_ERROR"}, {0xE0000005, "NTCAN_CONTR_OFF_BUS"}, {0xE0000006, "NTCAN_CONTR_BUSY"},
      {0xE0000007, "NTCAN_CONTR_WARN"}, {0xE0000009, "NTCAN_NO_ID_ENABLED"}, {0xE000000A, "NTCAN_ID_ALREADY_ENABLED"},
      {0xE000000B, "NTCAN_ID_NOT_ENABLED"}, {0xE000000D, "NTCAN_INVALID_FIRMWARE"}, {0xE000000E, "NTCAN_MESSAGE_LOST"},
      {87, "NTCAN_INVALID_PARAMETER"}, {6, "NTCAN_INVALID_HANDLE"}, {996, "NTCAN_IO_INCOMPLETE"},
      {997, "NTCAN_IO_PENDING"}, {2, "NTCAN_NET_NOT_FOUND"}, {0xE000000F, "NTCAN_INVALID_HARDWARE"},
      {1450, "NTCAN_INSUFFICIENT_RESOURCES"}};
  const char* name = "NTCAN_UNKNOWN";
  for (const auto& n : kNames)
    if (n.code == code) name = n.name;
  // Code 6 becomes NTCAN_INVALID_HANDLE(0x00000006); an unlisted code keeps its number behind
  // NTCAN_UNKNOWN.
  std::snprintf(text, sizeof text, "%s(0x%08lx)", name, static_cast<unsigned long>(code));
  return text;
}

int NTCAN_BaudCode(int k) {
  switch (k) {
    case 1000: return 0;
    // Both roundings of 666.67 kbit/s share code 1, while NTCAN_CodeToRate(1) gives 666, so 667
    // does not survive the round trip.
    case 666: case 667: return 1;
    case 500: return 2;
    case 333: return 3;
    case 250: return 4;
    case 166: return 5;
    case 125: return 6;
    case 100: return 7;
    case 66: return 8;
    case 50: return 9;
    case 33: return 10;
    case 20: return 11;
    case 12: return 12;
    case 10: return 13;
    default: return -1;
  }
}

int NTCAN_CodeToRate(uint32_t code) {
  static const int kRates[] = {1000, 666, 500, 333, 250, 166, 125, 100, 66, 50, 33, 20, 12, 10};
  return code < 14 ? kRates[code] : -1;
}

uint32_t NTCAN_canOpen(int32_t net, uint32_t flags, int32_t txq, int32_t rxq, int32_t txTimeout, int32_t rxTimeout, int32_t* handle) {
  return fn.open ? fn.open(net, flags, txq, rxq, txTimeout, rxTimeout, handle) : NTCAN_INVALID_HANDLE;
}
uint32_t NTCAN_canClose(int32_t h) { return fn.close ? fn.close(h) : NTCAN_INVALID_HANDLE; }
uint32_t NTCAN_canStatus(int32_t h, NtcanStatus* s) { return fn.status ? fn.status(h, s) : NTCAN_INVALID_HANDLE; }
uint32_t NTCAN_canSetBaudrate(int32_t h, uint32_t c) { return fn.setBaud ? fn.setBaud(h, c) : NTCAN_INVALID_HANDLE; }
uint32_t NTCAN_canGetBaudrate(int32_t h, uint32_t* c) { return fn.getBaud ? fn.getBaud(h, c) : NTCAN_INVALID_HANDLE; }
uint32_t NTCAN_canIdAdd(int32_t h, int32_t id) { return fn.idAdd ? fn.idAdd(h, id) : NTCAN_INVALID_HANDLE; }
uint32_t NTCAN_canIdRangeDelete(int32_t h, int32_t a, int32_t b) {
  return fn.idRangeDelete ? fn.idRangeDelete(h, a, b) : NTCAN_INVALID_HANDLE;
}
uint32_t NTCAN_canTake(int32_t h, NtcanMsg* m, int32_t* n) { return fn.take ? fn.take(h, m, n) : NTCAN_INVALID_HANDLE; }
uint32_t NTCAN_canWrite(int32_t h, NtcanMsg* m, int32_t* n) {
  return fn.write ? fn.write(h, m, n, nullptr) : NTCAN_INVALID_HANDLE;
}

void NTCAN_MsgToFrame(const NtcanMsg& m, uint32_t timeStamp, CanFrame* frame) {
  std::memset(frame, 0, sizeof *frame);
  frame->id = uint32_t(m.id);
  // A length of 12 becomes 8, since no more than eight data bytes are copied below.
  frame->length = m.length > 8 ? 8 : m.length;
  std::memcpy(frame->data, m.data, 8);
  frame->timeStamp = timeStamp;
}
