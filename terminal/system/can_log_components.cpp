// The display language's logger. and snoop. components: counters, state, files and control of the
// CAN logger, and the snooper's start, load and lost counts.
#include <cstdio>
#include <cstring>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/string_expr.h"
#include "terminal/core/terminal_start.h"
#include "terminal/script/calc_arg.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_log_menu.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_menu.h"

// Page chosen through logger.menu: 1, 2, or 0 for any other value.
int CanLogMenuPage;
// Set to 1 when logger.menu has opened the menu.
int CanLogMenuFromDisplay;

namespace {

// A string result travels in IntpResultText, cut to that buffer, with result type 3; the returned
// number is just a filler.
int32_t Text(const char* s) {
  std::snprintf(IntpResultText, sizeof IntpResultText, "%s", s);
  IntpResultType = 3;
  IntpResultDouble = 0;
  return 0;
}

// Sets the type and clears the floating result, so that nothing from an earlier string or double
// remains beside the integer.
int32_t Int(int32_t v) {
  IntpResultType = 1;
  IntpResultDouble = 0;
  return v;
}

// Raises error 2 along with result type 15. Callers return its value directly, which ends the
// evaluation of the component.
int32_t Unknown() {
  IntpResultType = 15;
  INTP_SetError(2);
  return 0;
}

// A name ending at a non-name character.
int Name(const char* name) {
  // The cursor moves on a match only, so callers can try one name after another. On "lost.line",
  // Name("lost") matches and leaves the cursor at ".line"; on "lostx" it fails.
  size_t n = std::strlen(name);
  if (std::strncmp(IntpCursor, name, n) != 0) return 0;
  unsigned char next = static_cast<unsigned char>(IntpCursor[n]);
  if (INTP_IsAlnum(next) || next == '_') return 0;
  IntpCursor += n;
  return 1;
}

// The value assigned: "=expr", "(expr)" or none (1).
int32_t AssignedValue() {
  // The parenthesis form is tried first. With neither form the cursor does not move and 1 is
  // returned, so a bare call acts as switching on.
  if (INTP_SkipLeftParen()) {
    int32_t v = CalcSum(0);
    INTP_SkipRightParen();
    return v;
  }
  if (INTP_SkipAssign()) return CalcSum(0);
  return 1;
}

// Slots 1 to 4 have their own entry; any other number reads entry 0.
int32_t LoadOf(int slot) { return Int(int32_t(CanLogLoad[slot >= 1 && slot <= 4 ? slot : 0].load)); }

int32_t ReadLoad() {
  int slot = 0;
  // Takes a single digit: "load3" reads slot 3, while no digit, or 7, ends at entry 0 through
  // LoadOf.
  if (INTP_IsDigit(static_cast<unsigned char>(*IntpCursor))) slot = *IntpCursor++ - '0';
  return LoadOf(slot);
}

int32_t ReadLost() {
  if (INTP_AcceptText(".line")) return Int(CanLogCount.lostLine);
  return Int(int32_t(CanLogCount.lost));
}

}  // namespace

int32_t CalcLogger(int mode) {
  // Bit 0x40 of mode marks an assignment or a call; without it, the controls below just return a
  // value.
  int assign = mode & 0x40;
  if (*IntpCursor != '.') return Unknown();
  ++IntpCursor;
  if (Name("bcnt")) return Int(CanLogFifoFill());
  // Masking off the top bit keeps the time from turning negative in the signed result.
  if (Name("ctime")) return Int(int32_t(CanLogNow() & 0x7FFFFFFF));
  if (Name("file")) return Text(CanLogFile.name);
  if (Name("fnr")) return Int(CanLogFile.fileIndex);
  if (Name("fspace")) {
    // A limit of 100000 gives 100000; zero, a negative limit and anything from 262144 up give
    // 262144.
    int32_t limit = CanLogCfg.db.fileSizeLimit;
    return Int(limit > 0 && limit < 262144 ? limit : 262144);
  }
  if (Name("icnt")) return Int(int32_t(CanLogCount.interrupts));
  if (Name("info")) return Text(CanLogCfg.db.infoString);
  if (Name("id")) {
    if (INTP_AcceptText(".add")) {
      if (!INTP_SkipLeftParen()) return Int(0);
      int32_t bus = CalcSum(0);
      int32_t result = 0;
      INTP_SkipComma();
      for (;;) {
        int32_t id = CalcSum(0);
        // The script counts buses from 1, the logger from 0: bus 1 becomes 0 and bus 4 becomes 3;
        // a bus of 0 or less also becomes 0. The mask keeps the low 30 bits of the id. Each
        // further id overwrites result, so the last one decides what is returned.
        result = CanLogAddRxId(uint32_t(id) & 0x3FFFFFFF, bus > 0 ? (bus - 1) & 3 : 0, 0) >= 0 ? 1 : 0;
        CanLogRebuildIdTable();
        if (!INTP_SkipComma()) break;
      }
      INTP_SkipRightParen();
      CanLogEnableReceive();
      return Int(result);
    }
    if (INTP_AcceptText(".clear")) return Int(1);
    if (!INTP_AcceptChar('[')) return Unknown();
    int32_t first = CalcSum(0);
    // "id[5]" reads entry 5 of bus 1, "id[2,5]" entry 5 of bus 2: the first number becomes the bus
    // only when a comma follows.
    int32_t bus = 1, n = first;
    if (INTP_SkipComma()) {
      bus = first;
      n = CalcSum(0);
    }
    INTP_AcceptChar(']');
    return Int(CanLogGetRxId(bus, n));
  }
  if (Name("load")) return ReadLoad();
  // Name refuses "load2" because a digit follows the name, so the numbered form is matched here.
  if (std::strncmp(IntpCursor, "load", 4) == 0 && INTP_IsDigit(static_cast<unsigned char>(IntpCursor[4]))) {
    IntpCursor += 4;
    return ReadLoad();
  }
  if (Name("lost")) return ReadLost();
  if (Name("menu")) {
    if (!assign) return Int(1);
    int32_t v = AssignedValue();
    CanLogMenuPage = v == 1 ? 1 : v == 2 ? 2 : 0;
    SysMenu_Open(27);
    CanLogMenuFromDisplay = 1;
    return Int(1);
  }
  if (Name("open")) {
    char name[65] = "";
    int paren = INTP_SkipLeftParen();
    if (assign && !paren) INTP_SkipAssign();
    int encoding = 0;
    INTP_ReadStringExpr(name, sizeof name - 1, 0, &encoding);
    if (paren) INTP_SkipRightParen();
    // The argument is parsed before this test, so the cursor passes it even when nothing may be
    // carried out.
    if (IntpNoSideEffects) return Int(0);
    // The snooper is ended first, and the file is opened only after CanLogWaitConfig succeeds;
    // otherwise the result is 0.
    SnoopQuit();
    if (!CanLogWaitConfig()) return Int(0);
    return Int(CanLogOpenFile(name, CANLOG_OPEN_NEW));
  }
  if (Name("pause")) {
    if (assign) {
      // Called to move the cursor past the argument; its value does not matter here, nor for run
      // and stop.
      AssignedValue();
      if (!IntpNoSideEffects) CanLogTriggerOff();
    }
    return Int(1);
  }
  if (Name("rcnt")) return Int(int32_t(CanLogCount.received));
  if (Name("run")) {
    if (assign) {
      AssignedValue();
      if (!IntpNoSideEffects) {
        CanLogWatchPowerGood();
        CanLogStart();
      }
    }
    return Int(1);
  }
  if (Name("stop")) {
    if (assign) {
      AssignedValue();
      if (!IntpNoSideEffects) CanLogHalt();
    }
    return Int(1);
  }
  if (Name("state")) return Int(CanLogReportedState());
  if (Name("trigger")) {
    if (INTP_AcceptText(".cond1")) return Int(CanLogCore.start ? 1 : 0);
    if (INTP_AcceptText(".cond0")) return Int(CanLogCore.stop ? 1 : 0);
    if (assign) {
      int32_t v = AssignedValue();
      if (!IntpNoSideEffects) {
        CanLogWatchPowerGood();
        // A nonzero value, or none at all, starts triggered logging and updates the state; zero
        // switches the trigger off. The state is read afterwards, so the result already reflects
        // the change.
        if (v) {
          CanLogStartTriggered();
          CanLogUpdateState();
        } else {
          CanLogTriggerOff();
        }
      }
    }
    return Int(CanLogReportedState() == CANLOG_TRIGGERED ? 1 : 0);
  }
  if (Name("wcnt")) return Int(int32_t(CanLogCount.unitsWritten));
  return Unknown();
}

int32_t CalcSnoop(int mode) {
  if (*IntpCursor != '.') return Unknown();
  ++IntpCursor;
  if (std::strncmp(IntpCursor, "load", 4) == 0) {
    IntpCursor += 4;
    int slot = 0;
    if (INTP_IsDigit(static_cast<unsigned char>(*IntpCursor))) slot = *IntpCursor++ - '0';
    return LoadOf(slot >= 1 && slot <= 4 ? slot : 0);
  }
  if (Name("lost")) return ReadLost();
  if (Name("run")) {
    if (mode & 0x40) {
      if (INTP_SkipLeftParen()) {
        CalcSum(0);
        INTP_SkipRightParen();
      } else if (INTP_SkipAssign()) {
        CalcSum(0);
      }
      // Starts only with side effects allowed and RunMode at 1; the result is 1 in either case.
      if (!IntpNoSideEffects && RunMode == 1) SnoopStart();
    }
    return Int(1);
  }
  return Unknown();
}
