// companion_link.h — the link to a companion tool (font editor, CAN logger configuration tool) that
// the tool starts. Both sides exchange short text commands: a frame is {u32 number, u32 length,
// bytes} answered with a u32 result (number 0 carries commands such as "/mywnd=1234" or
// "/can_msg 123 11 22", any other number plain text).
//
// Transport: a Unix socket in a private folder of the user's runtime folder (mode 0700). The launched
// process finds the socket path and a one-time token in its environment (VISTREL_COMPANION_SOCKET,
// VISTREL_COMPANION_TOKEN). It connects twice: a "send" connection whose frames the tool answers, and
// a "receive" connection on which it answers the tool's frames. Each connection opens with a hello
// frame (number COMPANION_HELLO_SEND or COMPANION_HELLO_RECEIVE, the token as bytes), answered 1 when
// accepted. Connections of another user, without the token, or beyond the one peer are refused
// (answer 0, closed) and logged once. The peer window is fixed by its first announcement.
// GUI thread only: the main timer polls the link every tick.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int COMPANION_TEXT = 256;
constexpr uint32_t COMPANION_HELLO_SEND = 0xFFFFFFF0u, COMPANION_HELLO_RECEIVE = 0xFFFFFFF1u;
constexpr uint32_t COMPANION_MAX_FRAME = 65536;   // longer frames end the connection

// CompanionCommand
constexpr uint32_t CCMD_CLOSE = 1, CCMD_CLOSED = 9, CCMD_LOAD = 10, CCMD_LOADED = 11, CCMD_SAVE = 12,
                   CCMD_SAVED = 13, CCMD_CAN_MSG = 20;

struct CompanionLink {
  uint32_t peerWindow;       // 0 until the tool announced it
  uint32_t ownWindow;
  uint32_t kind;
  uint32_t announceState;    // 1 not yet accepted by the peer, 2 accepted
  char     receivedText[COMPANION_TEXT];
  uint32_t textReceived;
  uint32_t command;          // 0 none pending
  char     argument[COMPANION_TEXT];
};
static_assert(sizeof(CompanionLink) == 536);

int CompanionLink_Init(CompanionLink* link, uint32_t ownWindow, uint32_t peerWindow, uint32_t kind);
// One received frame; returns the answer (1 handled, 0 refused or no link).
int CompanionLink_OnCopyData(CompanionLink* link, uint32_t sender, uint32_t number, int32_t length, const void* data);
// Serves the socket (accepts, reads and answers frames), announces the own window until the peer
// accepted it; 1 when a command code is pending.
int CompanionLink_Poll(CompanionLink* link);
// Sends a text to the peer (length < 0: the text's length); the peer's answer, 0 when there is none.
int CompanionLink_Send(CompanionLink* link, uint32_t number, const char* text, int32_t length);

// The main window's single link and the state of the tools around it.
struct CompanionState {
  CompanionLink link;
  int fontSlotEditing = -1;       // font slot the font editor works on, -1 none
  int loggerToolState = -1;       // -1 not running, 1 waiting for it to end
  std::string savedFontFile;
  // The font editor's owner, when it keeps the editor's state itself (each may be null).
  int  (*fontEditorSlot)() = nullptr;
  void (*fontEditorSaved)(const char* path) = nullptr;
  void (*fontEditorClosed)() = nullptr;
  int slot() const { return fontEditorSlot ? fontEditorSlot() : fontSlotEditing; }
  bool active() const { return slot() >= 0 || loggerToolState >= 0; }
};
extern CompanionState Companion;

// Starts a tool with the argument vector from "cw=%ld %s" (own window, arguments) split at blanks
// outside double quotes; the socket is opened and a new token made. 1 started, 0 failed.
int LaunchCompanionTool(const char* executable, const char* arguments, uint32_t ownWindow);
// The same with a ready argument vector (without the program itself).
int LaunchCompanionToolArgv(const char* executable, const std::vector<std::string>& args);
std::vector<std::string> SplitCommandLine(const char* commandLine);
// The socket path and token of the running link ("" before the first launch).
std::string CompanionSocketPath();
std::string CompanionToken();
void CompanionLink_Shutdown();   // closes the socket and its connections

// A launched tool that ended without saying "closed" counts as closed once the main timer polls.
// What the main timer does with a pending command (the status line through showStatus); then the
// command is cleared.
void CompanionLink_HandleCommand(void (*showStatus)(const char* text));

// The Tools-menu item "CAN &Logger Configuration Utility" without its window: starts the tool with
// the databases last imported for bus 1 and 2. 1 started; 0 failed (the error box text in *error).
int StartLoggerUtility(uint32_t ownWindow, std::string* error, std::string* errorCaption);
