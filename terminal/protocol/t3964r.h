// t3964r.h — the 3964R link: command lines and transfer blocks travel over the serial port as
// telegrams (STX, acknowledge, data with DLE doubled, DLE ETX, block check character, acknowledge).
// Rules a caller must know:
// - The machine is driven by single bytes and idle polls (T3964R_Step with -1) and by the 10 ms
//   tick that counts its delays; it sends only when an idle poll finds it idle.
// - T3964RMachine is the procedure itself; the terminal's port 1 runs the one instance behind the
//   T3964R_* functions, whose hooks reach the command protocol. Tests may run more instances.
#pragma once
#include <cstdint>
#include <functional>

constexpr uint8_t T3964R_STX = 0x02, T3964R_ETX = 0x03, T3964R_DLE = 0x10, T3964R_NAK = 0x15;
constexpr int T3964R_QVZ = 400, T3964R_ZVZ = 222;
constexpr int T3964R_TX_CAPACITY = 4112, T3964R_RX_CAPACITY = 4114;

class T3964RMachine {
public:
  struct Hooks {
    std::function<void(uint8_t)> send;                               // one character to the line
    std::function<int(uint8_t*, int)> getTxBlock;                    // next block, 0 none
    std::function<void(const uint8_t*, int)> onTxBlockSent;
    std::function<void(uint8_t*, int)> onRxBlock;
    std::function<void(const char*)> log;                            // already formatted line
  };
  void init(int priority);
  void setPriority(int priority) { priority_ = priority ? 1 : 0; }
  void tick();
  int  step(int c);   // 1 call again at once, 0 waits
  Hooks hooks;

  int state() const { return state_; }
  uint16_t errors() const { return errors_; }
  uint16_t received() const { return rxTelegrams_; }
  uint16_t sent() const { return txTelegrams_; }
  uint16_t stxRetries() const { return stxRetries_; }
  int qvz() const { return qvz_; }
  // A telegram was taken for sending and its receiver has not acknowledged it yet.
  bool sending() const { return txState_ == 2; }
  // The telegram waiting for its acknowledge is dropped (its sender gave up on the peer): the
  // machine is idle without a block. A telegram being received is not touched.
  void abandonSend();

private:
  void send(uint8_t c) { if (hooks.send) hooks.send(c); }
  void log(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void abandonReceive();
  int state_ = 0, priority_ = 0;
  uint8_t tx_[T3964R_TX_CAPACITY];
  int txLength_ = 0, txState_ = 0;
  uint8_t rx_[T3964R_RX_CAPACITY + 1];
  int rxLength_ = 0, rxLast_ = 0, rxOccupied_ = 0, prevDle_ = 0;
  uint8_t bcc_ = 0;
  int unexpected_ = 0;
  uint16_t stxRetries_ = 0, endRetries_ = 0;
  uint16_t errors_ = 0, rxTelegrams_ = 0, txTelegrams_ = 0;
  uint16_t stxSent_ = 0, dles_ = 0, conflicts_ = 0, naks_ = 0, repetitions_ = 0;
  int qvz_ = 0, zvz_ = 0, idle_ = 0, idleReload_ = 1;
};

const char* T3964R_CharName(int c);

// The terminal's instance on serial port 1.
void T3964R_Init(int priority);
void T3964R_SetPriority(int priority);
void T3964R_10msTick();
void T3964R_Tick();
int  T3964R_Step(int c);
int  T3964R_RxCount();
int  T3964R_TxCount();
int  T3964R_ErrorCount();
// A telegram of port 1 is queued or on its way and not yet acknowledged by the peer.
bool T3964R_TelegramWaiting();
// A telegram of port 1 that the peer has not acknowledged is dropped while it waits for the
// acknowledge (the transfer gave up on the peer); true when there was one.
bool T3964R_AbandonTelegram();
void T3964R_ResetHooks();
T3964RMachine& T3964R_Instance();
// The next telegram to send (the command protocol puts its answers here).
void T3964R_QueueAnswer(const char* text, int length);
// "!set_baudrate_": the accepted rate waits (0 none, -1 refused) until the answer went out; then the
// serial task pauses 200 ms so that the peer can switch.
void T3964R_SetPendingRate(int rate);
void T3964R_MarkRateChangeDue();
int  T3964R_PendingRate();
