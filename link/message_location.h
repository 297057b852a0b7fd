// message_location.h — reads the place in the application that a message line names (a page and
// line, a global event, a script line, a CANdb row, a CAN simulator row ...), so that the message
// views can jump there. Message lines come from the log and carry peers' texts: the reader never
// reads past the terminator and trusts no number for a length.
#pragma once

// Kinds of place besides a plain one (page/line, global event, script line).
enum MessageLocationKind {
  MSGLOC_PLAIN = 0,
  MSGLOC_CANOPEN_SERVER = 1,   // understood by the Errors tab, not produced here
  MSGLOC_SDO_CONFLICT = 2,
  MSGLOC_PDO_CHANNEL = 3,      // understood by the Errors tab, not produced here
  MSGLOC_CANDB_ROW = 4,
  MSGLOC_PAGE_HEADER = 5,
  MSGLOC_LOCAL_EVENT = 6,
  MSGLOC_CANSIM_SIGNAL = 7,
  MSGLOC_CANSIM_ACTION = 8,
};

// 1 when the text names a place, else 0. Every out pointer may be null; outputs the text does not
// set are -1 (numbers) and 0 (kind).
int ParseMessageLocation(const char* text, int* globalEvent, int* page, int* lineOrItem, int* scriptLine,
                         int* kind);
