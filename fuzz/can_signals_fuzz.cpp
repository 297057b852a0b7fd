// Received frames and signal layouts are outside input: CAN databases give the layouts, the bus the
// frames. Random layouts (start bit, bit count, byte order, type letter, multiplexer) and frames of
// any claimed length go through extraction, insertion and the decoder; nothing may be read or written
// outside a frame or a table.
#include <cstdint>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "terminal/can/can_signal_bits.h"
#include "terminal/can/can_signals.h"
#include "terminal/core/app_data.h"

namespace {
struct Reader {
  const uint8_t* p;
  size_t left;
  uint8_t Byte() {
    if (!left) return 0;
    --left;
    return *p++;
  }
  uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
  uint32_t Long() { return uint32_t(Word()) | uint32_t(Word()) << 16; }
};
const char kTypes[] = {'U', 'S', 'F', 'D', 'u', 's', 'f', 'd', 'X'};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  static bool ready = false;
  if (!ready) {
    KLV_Init(1);
    ready = true;
  }
  VAR_ClearAll();
  int count = in.Byte() % 9;
  for (int n = 0; n < count; ++n) {
    EEP_VarDef* d = VAR_GetDef(n);
    d->name[0] = char('A' + n);
    d->channel = VAR_CHANNEL_CAN_SIGNAL;
    d->dataType = uint8_t(in.Byte() % 18);
    d->flags = in.Byte() & 0x04;
    d->sig.type = uint8_t(kTypes[in.Byte() % sizeof kTypes]);
    d->sig.byteOrder = (in.Byte() & 1) ? 'M' : 'I';
    d->sig.firstBit = int16_t(in.Word());
    d->sig.nbits = int16_t(in.Byte());
    d->sig.idWord = in.Long() & 0xE00007FF;
    d->sig.bus = in.Byte() % 6;
    d->sig.factor = float(in.Byte()) / 16;
    d->sig.offset = float(int8_t(in.Byte()));
    d->sig.cycle = int8_t(in.Byte());
    d->sig.mux.nbits = int16_t(in.Byte() % 70);
    d->sig.mux.firstBit = int16_t(in.Word() % 600);
    d->sig.mux.letter = (in.Byte() & 1) ? 'M' : 'I';
    d->sig.mux.id = in.Byte();
    VAR_GetVals(n)->value = double(int32_t(in.Long())) / 3;
    VAR_GetVals(n)->intValue = int32_t(in.Long());
  }
  CanSig_ResetTables();
  CanSig_BuildTables(1);
  CanSig_BuildRxIdTable();

  while (in.left) {
    uint8_t buf[80];
    std::memset(buf, 0xA5, sizeof buf);
    int length = in.Byte();
    uint32_t id = in.Long() & 0xE00007FF;
    int take = length < 64 ? length : 64;
    for (int i = 0; i < take; ++i) buf[i] = in.Byte();
    // A frame whose length claims more than its bytes: the FIFO keeps at most 64.
    CanRxFifoPut(id, 0, length > 64 ? 64 : length, buf);
    CanFrame f{};
    f.id = id;
    f.length = uint8_t(length);
    f.flags = (length & 1) ? CANFRAME_FLAG_FD : 0;
    std::memcpy(f.data, buf, 64);
    CanSig_DecodeNow(&f);

    int start = in.Word() % 600 - 40, nbits = in.Byte() % 80, len = in.Byte() % 70;
    char type = kTypes[in.Byte() % sizeof kTypes], order = (in.Byte() & 1) ? 'M' : 'I';
    uint64_t raw = 0;
    CanSigExtractRaw(buf, len, type, order, &raw, nbits, start);
    uint8_t before = buf[len < 80 ? len : 79];
    int hi = CanSigInsertRaw(buf, len, type, nbits, start, order, raw ^ 0x5A5A5A5A5A5A5A5Aull);
    if (hi >= len || (len < 80 && buf[len] != before)) __builtin_trap();
  }
  CanSig_ServeRx();
  CanFrame out{};
  CanSig_BuildTxFrame(VAR_GetDef(0)->sig.idWord, &out);
  if (out.length > 64) __builtin_trap();
  return 0;
}
