// log_call.h — the program-wide log call and its variants. Every line becomes an entry of the trace
// history (trace_history.h). Any thread may log; a line that finds the log busy is dropped, never
// waited for, and nothing is logged before Log_Open() or after Log_Close().
#pragma once
#include <atomic>
#include <cstdint>

// LogLevel
constexpr int LOG_INFO = 3, LOG_WARNING = 63, LOG_ERROR = 127, LOG_FAILURE = 240, LOG_CATASTROPHE = 250;
// LogMsgType: selects the line colour of the Errors tab.
constexpr int MSGTYPE_INFO = 0, MSGTYPE_WARNING = 2, MSGTYPE_ERROR = 3, MSGTYPE_RX = 4, MSGTYPE_TX = 5;

// Source ids in use: 1 web server, 2 watch/test windows (silent), 3 command lines of the main task,
// 4 serial/command port/CAN layer, 6 page checks, 14 bar-graph touches, 17 page overview,
// LOG_SOURCE_DEVELOPER lines for developers (the trace shows them, the user's Errors tab does not).
extern std::atomic<uint8_t> LogSourceId;
constexpr int LOG_SOURCE_DEVELOPER = 254;

// Switches owned by the main window and copied in by its timer.
struct LogSwitchSet {
  std::atomic<int> paused{0};           // "Stop" button of the Errors tab
  std::atomic<int> interpreter{1};      // Chk_EnableMsg_CLI
  std::atomic<int> canDriver{1};        // Chk_EnableMsg_CAN
  std::atomic<int> canProtocols{1};     // Chk_EnableMsg_COP
  std::atomic<int> otherProtocols{1};   // Chk_EnableMsg_OtherProts
  std::atomic<int> pageSwitches{1};     // Chk_PageSwitches
};
extern LogSwitchSet LogSwitches;
extern std::atomic<int> SerialFramesRx, SerialFramesTx;

// The log lock exists between these two calls (the main window's life, or a headless run).
void Log_Open();
void Log_Close();
bool Log_IsOpen();

int  AppendLogText(int sourceId, int msgType, int maxLen, const char* text);
int  LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int  LogWithTimestamp(int sourceId, int msgType, const char* format, ...) __attribute__((format(printf, 3, 4)));
// An information line for developers: in the trace history, not in the user's Errors tab.
int  LogDeveloperLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
int  LogSimMessage(int flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
int  LogCanDriverMessage(int msgType, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogSerialRxFrame(const uint8_t* data, uint16_t length);
void LogSerialTxFrame(const uint8_t* data, uint16_t length);
void LogCmdPortRx(const uint8_t* data, uint16_t length);
void LogCmdPortTx(const uint8_t* data, uint16_t length);
void FormatProtocolDump(const uint8_t* data, int size, char* out, int outSize);
