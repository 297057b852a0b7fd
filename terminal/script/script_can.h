// script_can.h — CAN in the script: the identifier and range-filter registrations, the 2048-entry
// receive FIFO (2047 usable), the call of CAN handlers, can_transmit, the members of can_rx_msg and
// can_tx_msg, the CAN (LIN) group and the LIN slave responses.
// Rules a caller must know: every received frame is offered to ScriptCanRxDispatch before anything
// else sees it; a frame that a handler consumed goes no further. A message record holds 8 data bytes:
// longer frames are cut, and byte indices beyond the 8 bytes are error 17.
#pragma once
#include <cstdint>

#include "terminal/script/script_can_text.h"
#include "terminal/script/script_keywords.h"

struct CanFrame;
struct ScriptContext;
struct ScriptStackCell;
struct ScriptSymbol;
struct ParseContext;

constexpr int SCRIPT_CAN_IDS = 32, SCRIPT_CAN_FILTERS = 4, SCRIPT_CAN_FIFO = 2048, SCRIPT_LIN_RESPONSES = 64;
constexpr int SCRIPT_CAN_HELD_FRAMES = 2048;

// Offers a received frame to the script; 1 when a handler consumed it. While the script stands at a
// breakpoint or in a step, a frame for a handler is kept (up to SCRIPT_CAN_HELD_FRAMES, further ones
// are counted and told) and handed to the handler once the script runs on.
int ScriptCanRxDispatch(const CanFrame& frame);
// The script stands at a breakpoint or in a step: its handlers cannot run.
int ScriptCanStandsStill();
// Each pass of the terminal: the kept frames go to their handlers once the script runs again.
void ScriptCanServeHeldFrames();
// Calls a CAN handler with a message; its result (nonzero = consumed), 0 when it could not run.
int CANRxHandler(const ScriptSymbol* handler, uint32_t messageAddress);
int ScriptCanBusy();
void ScriptCanReset();
// The protocol initialised the CAN controller: the busy warnings may be logged again.
void ScriptCanResetWarnings();
// The address of the tCANmsg a cell designates, else 0.
uint32_t ScriptCanMsgOfCell(ScriptContext* ctx, const ScriptStackCell* cell);
int ScriptCanFifoUsage();
// Frames for the script that a full receive FIFO or a full breakpoint hold dropped since the
// program started (part of sys.lost).
uint32_t ScriptCanFramesLost();
// The LIN slave response stored for the low 6 bits of an identifier: 1 with length and 8 data bytes
// when one is pending (it is then taken), else 0. The LIN node asks on the serial port's thread.
int ScriptLinGetResponse(int linId, int* length, uint8_t data[8]);

void ScriptCan_Register(ScriptRunHandler table[256]);
using ScriptCompilerHandler = int (*)(ParseContext* c, const ScriptKeywordRow* row);
// Compile handlers of the CAN keywords and of cop; null for other rows.
ScriptCompilerHandler ScriptCan_CompilerFor(const ScriptKeywordRow* row);
