/*
 * Holds the script language's vocabulary as constant tables and turns names and tokens into their
 * rows. Main-table names go through a sorted index, with a plain walk for sub-tables and very long
 * names; tokens go through ScriptFindRowByToken or, if they fit a byte, through ScriptOpcodeTable.
 * The tables here end in a row with a null name, which stops the walks. Where rows share a name or
 * a token the first one is taken, so the order of rows matters. The opcode table is filled during
 * static initialisation, the name index on first use.
 */
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_display_cmds.h"
#include "terminal/script/script_system_cmds.h"
#include "terminal/script/script_vkey_cmds.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <strings.h>

#include "terminal/script/script_cop.h"
#include "terminal/script/script_daq.h"
#include "terminal/script/script_inet.h"
#include "terminal/script/script_logger.h"
#include "terminal/script/script_math.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"

// Raises error 94 on the context and does nothing else. Row 0 of ScriptKeywordTable has it as run
// handler, and BuildOpcodeTable points every byte without a row of its own at row 0, so
// dispatching such a byte reports an error instead of calling through a null pointer.
void ScriptRunNotImplemented(ScriptContext* ctx) { ScriptRaiseError(ctx, 94); }
// The compile-time partner of ScriptRunNotImplemented: it hands back the same code, 94, as its
// result instead of raising it, and leaves the state untouched, so reporting is up to the caller
// of the handler. The two numbers have to stay equal if a keyword is to give the same error in
// both phases.
int ScriptCompileNotImplemented(ScriptExecState*) { return 94; }
// Does no work and returns 0 where ScriptCompileNotImplemented returns 94. The operators, 'to' and
// 'step' are among the rows that use it. Since these rows hold a function that returns 0, and not
// a null pointer, the compile column of ScriptKeywordTable can be called without a test.
int ScriptCompileNothing(ScriptExecState*) { return 0; }

namespace {

// Closes the keyword tables. Only its null name counts: the walks test row->name before they look
// at a token, so a search never matches SCRIPT_KW_END. An empty string would not do instead,
// because unnamed rows have one and a walk must go on past them. A table without this row would be
// read beyond its end.
constexpr ScriptKeywordRow kEndRow = {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""};
// A reference and not a copy: &kTypeScreenCell in kSubTscreen is the address of
// ScriptScreenCellType itself, so its typeId is read from the one shared descriptor and pointers
// to it compare equal. The address is a constant, so the table that uses it does not depend on any
// initialiser having run.
const ScriptTypeDesc& kTypeScreenCell = ScriptScreenCellType;

// Sub-keyword rows: name, sub-token, -, element type, operand length, arguments, results, -, own
// compile handler, usage, result type, encoding, help.
const ScriptKeywordRow kSubMessage[] = {
    {"register", 0, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, 0x1000, 0, 0, "registers the script as a 'receiver' for the specified message"},
    {"deregister", 1, nullptr, nullptr, 0, 3, 0, nullptr, nullptr, 0x1000, 0, 0, "de-registers (un-registers) the script as a 'receiver' for the specified message"},
    {"peek", 2, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "reads the next message from a queue, non-blocking"},
    {"get", 3, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, 0x1000, 0, 0, "reads the next message from a queue, BLOCKING (with timeout in ms)"},
    {"post", 4, nullptr, nullptr, 0, 5, 0, nullptr, nullptr, 0x1000, 0, 0, "posts a message to the system's message queue, non-blocking"},
    {"send", 4, nullptr, nullptr, 0, 5, 0, nullptr, nullptr, 0x1000, 0, 0, "sends a message to the system's message queue, BLOCKING"},
    kEndRow,
};
// Shared by two rows of the main table, CAN and LIN, which both have token 0xDF. After 0xDF a
// sub-token therefore means the same whichever name the script used, and a search by that token
// gives the CAN row, as it comes first. A row added here for one bus becomes a sub-keyword of the
// other as well. The sub-tokens run from 0 to 19, one for each row.
const ScriptKeywordRow kSubCan[] = {
    {"add_filter", 0, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, 0x1000, 0, 0, "(filter, bitmask, receive_handler) : Defines a filter to receive a RANGE of CAN-message-IDs"},
    {"rx_counter", 1, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "CAN receive message counter"},
    {"tx_counter", 2, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "CAN transmit message counter"},
    {"tx_enable", 3, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "controls scheduled CAN signal TRANSMISSIONS"},
    {"rx_timeout", 4, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "CAN-message-RX-timeout in milliseconds"},
    {"status", 5, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "Checks CAN controller status, returns cCANBusOff etc"},
    {"err_counter", 6, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "Counts all kinds of CAN errors and warnings"},
    {"err_register", 7, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "Value of the 'CAN Interrupt and Capture Register', captured on last CAN error"},
    {"err_frame_counter", 8, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "received CAN error-frame counter"},
    {"ParseString", 9, nullptr, nullptr, 0, 3, 1, nullptr, nullptr, 0x1000, 0, 0, "(string,tCANmsg[,format]) : parse CAN message from a string"},
    {"PulseOut", 10, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, 0x0, 0, 0, "generates a short output pulse"},
    {"DecodeMessage", 11, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "(can_msg) : Decodes a CAN message into display variables, as per DBC file"},
    {"EncodeMessage", 12, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "(id,can_msg) : Encodes a CAN message from display variables, as per DBC file"},
    {"VarNameToMessageID", 13, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "(var_name) : returns ID of the CAN-message into which <var_name> is mapped"},
    {"MessageIDToVarName", 14, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, 0x1000, 0, 0, "(msg_id, n) : returns the name of the n-th variable transported with the specified CAN-id"},
    {"string_format", 15, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "format for converting tCANmsg into a string"},
    {"timestamp_offset", 16, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "used when converting tCANmsg into a string"},
    {"test_id", 17, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "special message ID for firmware tests"},
    {"test_action", 18, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "0=do nothing, 1=click"},
    {"SetResponse", 19, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "(tCANmsg ptr pData) : prepares a LIN-SLAVE-response (data+checksum, no header)"},
    kEndRow,
};
// Serves both can_rx_msg (0xD4) and can_tx_msg (0xD6). A sub-row alone does not tell which message
// is meant, so the main token has to be kept beside it. In these rows usage and argument count
// move together: id takes no argument and has 0x1800, b takes one and has 0x11800, bitfield takes
// two and has 0x21800. Whoever changes one column has to look at the other.
const ScriptKeywordRow kSubCanMsg[] = {
    {"", 0, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "received CAN message"},
    {"id", 1, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "CAN message ID"},
    {"len", 2, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "number of bytes in CAN message data field"},
    {"tim", 3, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "timestamp of CAN message"},
    {"b", 4, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x11800, 0, 0, "CAN data field as byte-array"},
    {"i16", 5, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x11800, 0, 0, "CAN data field as 16-bit signed 'Intel' integer"},
    {"u16", 6, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x11800, 0, 0, "CAN data field as 16-bit unsigned 'Intel' integer"},
    {"i32", 7, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x11800, 0, 0, "CAN data field as 32-bit integer"},
    {"m16", 8, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x11800, 0, 0, "CAN data field as 16-bit 'Motorola' integer"},
    {"m32", 9, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x11800, 0, 0, "CAN data field as 32-bit 'Motorola' integer"},
    {"bitfield", 10, nullptr, nullptr, 0, 2, 0, nullptr, nullptr, 0x21800, 0, 0, "CAN data accessable as bitfield"},
    {"dw", 11, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x11800, 0, 0, "CAN data field accessable as 'doublewords' (32 bit)"},
    {"f32", 12, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x11800, 0, 0, "CAN data field accessable as 32-bit 'floats'"},
    {"f64", 13, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x11800, 0, 0, "CAN data field accessable as 64-bit 'double'"},
    kEndRow,
};
// The row cell differs from the rest in having an element type and an operand length of 2. Its own
// result type is 0, so ScriptRowReturnType goes on to the descriptor and gives
// ScriptScreenCellType.typeId. The other rows have neither a result type nor a descriptor, and for
// them it gives 0.
const ScriptKeywordRow kSubTscreen[] = {
    {"", 0, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "access the TEXT SCREEN buffer"},
    {"cell", 1, nullptr, &kTypeScreenCell, 2, 2, 0, nullptr, nullptr, 0x21800, 0, 0, "access cell[line][column] of the text screen"},
    {"fill", 2, nullptr, nullptr, 0, 5, 0, nullptr, nullptr, 0x0, 0, 0, "fills a rectangular area"},
    {"frame", 3, nullptr, nullptr, 0, 5, 0, nullptr, nullptr, 0x0, 0, 0, "draws a rectangular frame"},
    {"scroll", 4, nullptr, nullptr, 0, 5, 0, nullptr, nullptr, 0x1000, 0, 0, "scrolls the specified rectangular area"},
    {"cx", 5, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1000, 0, 0, "returns the current text cursor position \"x\""},
    {"cy", 6, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1000, 0, 0, "returns the current text cursor position \"y\""},
    {"cs", 7, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "text cursor shape/style"},
    {"xmax", 8, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "max. possible, zero-based \"x\" text coordinate"},
    {"ymax", 9, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "max. possible, zero-based \"y\" text coordinate"},
    {"scroll_pos_x", 10, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "horizontal scrolling position (text coordinate)"},
    {"scroll_pos_y", 11, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "vertical scrolling position (text coordinate)"},
    {"vis_width", 12, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1000, 0, 0, "returns the visibe width of the text screen, on the first display panel"},
    {"vis_height", 13, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1000, 0, 0, "returns the visibe height of the text screen, on the first display panel"},
    {"cell_width", 14, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1000, 0, 0, "width of each text screen cell (character), in pixels"},
    {"cell_height", 15, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1000, 0, 0, "height of each text screen cell (character), in pixels"},
    {"modified", 16, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1000, 0, 0, "TRUE : 'buffer modified but screen not updated yet'"},
    {"auto_scroll", 17, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "enable/disable automatic scrolling within the text buffer"},
    kEndRow,
};
// The numbers start from 0 again, because a sub-token need only be unique within its own table: 1
// is mjd_to_date here and open in kSubFile. A sub-token thus means nothing without the main row it
// belongs to, which is why ScriptFindSubRow takes that row as well.
const ScriptKeywordRow kSubTime[] = {
    {"date_to_mjd", 0, nullptr, nullptr, 0, 3, 0, nullptr, nullptr, 0x1000, 0, 0, "convert year,month,day to Modified Julian Date"},
    {"mjd_to_date", 1, nullptr, nullptr, 0, 3, 0, nullptr, nullptr, 0x0, 0, 0, "splits Modified Julian Date into year,month,day"},
    {"unix_to_str", 2, nullptr, nullptr, 0, 2, 1, nullptr, nullptr, 0x1000, 0, 0, "formats a UNIX DATE/TIME into a string"},
    kEndRow,
};
// Apart from the first row, close is the one row that leaves no result: its result count is 0 and
// its usage 0x0, where the others have one result and 0x1000. A new operation that returns a value
// belongs with the latter group in both columns.
const ScriptKeywordRow kSubFile[] = {
    {"", 0, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "low-level file I/O"},
    {"open", 1, nullptr, nullptr, 0, 2, 1, nullptr, nullptr, 0x1000, 0, 0, "(name,flags) : open an existing file"},
    {"create", 2, nullptr, nullptr, 0, 3, 1, nullptr, nullptr, 0x1000, 0, 0, "(name,max_size,char_encoding) : create a new file for writing"},
    {"close", 3, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x0, 0, 0, "(handle) : close a file and release the handle"},
    {"eof", 4, nullptr, nullptr, 0, 1, 1, nullptr, nullptr, 0x1000, 0, 0, "(handle) : checks for end-of-file"},
    {"read", 5, nullptr, nullptr, 0, 16, 1, nullptr, nullptr, 0x1000, 0, 0, "(handle, var-list) : read data from file"},
    {"write", 6, nullptr, nullptr, 0, 16, 1, nullptr, nullptr, 0x1000, 0, 0, "(handle, var-list) : write data to file"},
    {"seek_line", 7, nullptr, nullptr, 0, 2, 1, nullptr, nullptr, 0x1000, 0, 0, "(handle, line_nr) : set file pointer to the specified line"},
    {"read_line", 8, nullptr, nullptr, 0, 1, 1, nullptr, nullptr, 0x1000, 0, 0, "(handle) : reads a complete line from a text file, returns a string"},
    {"name", 9, nullptr, nullptr, 0, 1, 1, nullptr, nullptr, 0x1000, 0, 0, "returns the name of the file (argument=handle)"},
    {"seek", 10, nullptr, nullptr, 0, 3, 1, nullptr, nullptr, 0x1000, 0, 0, "set file pointer to the specified offset"},
    {"size", 11, nullptr, nullptr, 0, 1, 1, nullptr, nullptr, 0x1000, 0, 0, "returns the file size in bytes"},
    {"delete", 12, nullptr, nullptr, 0, 1, 1, nullptr, nullptr, 0x1000, 0, 0, "(name) : delete file"},
    kEndRow,
};
// The numbers carry on after kSubFile's 12, so apart from 0 the two tables have no sub-token in
// common: read is 5 for files and 14 for directories. The rows stand in the order 13, 15, 14,
// which is possible because ScriptFindSubRow walks them and compares tokens instead of using the
// sub-token as an index.
const ScriptKeywordRow kSubDirectory[] = {
    {"", 0, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x1800, 0, 0, "directory reading functions"},
    {"open", 13, nullptr, nullptr, 0, 2, 1, nullptr, nullptr, 0x1000, 0, 0, "(name,flags) : opens a directory for reading"},
    {"close", 15, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x0, 0, 0, "(handle) : closes a directory after reading"},
    {"read", 14, nullptr, nullptr, 0, 2, 1, nullptr, nullptr, 0x1000, 0, 0, "(handle, dir-entry) : reads the next directory entry"},
    kEndRow,
};

}  // namespace

// Columns: name, token, sub-keywords, element type, operand length, arguments, results, run handler,
// compile handler, usage, result type, encoding, help. The order matters where two rows share a token
// or a name: the first wins.
const ScriptKeywordRow ScriptKeywordTable[] = {
    {"", 0x0, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"clr", 0xA0, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "clear variables"},
    {"end_script", 0x9, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "Script execution ends here, only event handlers remain active"},
    {"format", 0xA7, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "BASIC keyword"},
    {"gosub", 0x81, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "historic subroutine call in BASIC"},
    {"return", 0x82, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "returns to caller, with or without value"},
    {"goto", 0x80, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "historic jump command in BASIC, avoid.."},
    {"if", 0x83, nullptr, nullptr, 3, 1, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "begin of an if..then..else..endif clause"},
    {"then", 0x84, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "marks the end of an 'if'-condition"},
    {"elif", 0x85, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "part of an if..then..elif..else..endif clause"},
    {"else", 0x86, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "part of an if..then..else..endif clause"},
    {"endif", 0x87, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "end of an 'if'-clause"},
    {"select", 0x88, nullptr, nullptr, 0, 1, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "begins a SELECT-CASE-ELSE-ENDSELECT block"},
    {"case", 0x89, nullptr, nullptr, 6, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "part of a SELECT-CASE-ELSE-ENDSELECT block"},
    {"case", 0x8A, nullptr, nullptr, 10, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "part of a SELECT-CASE-ELSE-ENDSELECT block"},
    {"case", 0x8B, nullptr, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x09, "part of a SELECT-CASE-ELSE-ENDSELECT block"},
    {"break", 0x8E, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "break out of a select/case statement"},
    {"enter_next_case", 0x8D, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "enters the next 'case' mark in a select/case statement"},
    {"", 0x8C, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, ""},
    {"default", 0x8C, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "alias for 'else:' in select-endselect block"},
    {"endselect", 0x8F, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "end of SELECT-CASE-ELSE-ENDSELECT block"},
    {"while", 0x94, nullptr, nullptr, 3, 1, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "loop with check at the beginning"},
    {"do", 0x95, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "sub-token"},
    {"endwhile", 0x96, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "ends a while loop"},
    {"repeat", 0x97, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "loop runs at least ONCE, ends with until"},
    {"until", 0x98, nullptr, nullptr, 3, 1, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x08, "checks the repeat-loop condition"},
    {"for", 0x90, nullptr, nullptr, 5, 1, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "begins a for-to-next loop"},
    {"to", 0x91, nullptr, nullptr, 5, 2, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "defines the end value"},
    {"step", 0x92, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "defines the stepwidth in a for-loop"},
    {"next", 0x93, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "marks the end of a for-to-next loop"},
    {"addr", 0x1C, nullptr, nullptr, 2, 0, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "returns the address of its argument as a 32-bit pointer"},
    {"append", 0xBE, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "(dest,source[,&index]) : appends a string to a string or an array of bytes"},
    {"limit", 0xBF, nullptr, nullptr, 0, 3, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "(variable,min_value,max_value) : limits a variable to the specified range"},
    {"sizeof", 0xBC, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "returns the size of the argument, measured in bytes"},
    {"typeof", 0xBD, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "returns the type of the argument; dtInteger, dtFloat, dtString, etc"},
    {"input", 0xA6, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "outdated BASIC keyword"},
    {"cls", 0xA1, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "clear \"screen\" (text display buffer)"},
    {"clreol", 0xA2, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "clear to end of line (text display buffer)"},
    {"setcolor", 0xA3, nullptr, nullptr, 0, 2, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "(foreground,background) : set text colours"},
    {"atoi", 0xAD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(string[,digits[,start]]) : converts a string or substring to integer"},
    {"itoa", 0x1AD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(value,nDigits) : converts an integer value to decimal string"},
    {"atof", 0x2AD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(string[,digits[,start]]) : converts a string or substring to float"},
    {"ftoa", 0x3AD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(value,digits_before_dot,digits_after_dot) : converts a floating-point value to decimal string"},
    {"char_encoding", 0xBA, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "Retrieves the character encoding of a string"},
    {"CharAt", 0xBB, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(str,index) : reads the N-th character in a string, UNICODE-capable"},
    {"chr", 0xAC, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "converts character code (ASCII) to single-char string"},
    {"ansi_chr", 0xD0, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "converts character code (ANSI) to single-char string"},
    {"unicode_chr", 0xB9, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "converts a single UNICODE value into a UTF-8 encoded string"},
    {"hex", 0xB1, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(value,digits) : converts number to hexadecimal string"},
    {"HexString", 0xB1, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(value,digits) : converts number to hexadecimal string"},
    {"BinaryString", 0xB2, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(value,digits) : converts number to binary string"},
    {"strlen", 0xB6, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(<string>) : returns the number of characters in a string"},
    {"strpos", 0x4AD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(haystack,needle[,startindex]) : find first 'needle' in 'haystack', case sensitive"},
    {"strpos2", 0x5AD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(haystack,needle[,startindex]) : find and SKIP first 'needle' in 'haystack', case sensitive"},
    {"stripos", 0x6AD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(haystack,needle[,startindex]) : find first 'needle' in 'haystack', case insensitive"},
    {"strrpos", 0x7AD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(haystack,needle[,startindex]) : find last 'needle' in 'haystack', case sensitive"},
    {"strripos", 0x8AD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(haystack,needle[,startindex]) : find last 'needle' in 'haystack', case insensitive"},
    {"substr", 0x9AD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(string,startindex[,length]) : returns a sub-string"},
    {"ParseInteger", 0xAAD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(string[,digits[,start]]) : parse decimal string to integer"},
    {"ParseFloat", 0xBAD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(string[,digits[,start]]) : parse decimal string to float"},
    {"ParseHexString", 0xCAD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(string[,digits[,start]]) : parse hexadecimal string to integer"},
    {"ParseBinaryString", 0xDAD, nullptr, nullptr, 1, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(string[,digits[,start]]) : parse binary string to integer"},
    {"rgb", 0xB3, nullptr, nullptr, 0, 3, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(red,green,blue) : compose colour from R,G,B components; ranges 0..255"},
    {"gotoxy", 0xA8, nullptr, nullptr, 0, 2, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "(column,line) : set the text output cursor position"},
    {"print", 0xAA, nullptr, nullptr, 0, 1, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "prints to a text panel"},
    {"random", 0xB4, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(N) : calculates a random integer between 0 and N-1 (!)"},
    {"isin", 0xB5, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "returns integer sine from table, index:0..1023, result: +/-32767"},
    {"BytesToFloat", 0x58, nullptr, nullptr, 0, 4, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(exponent, mantissa_h, mantissa_m, mantissa_l) : Converts four bytes to float"},
    {"BytesToDouble", 0x5A, nullptr, nullptr, 0, 8, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "(exponent_hi,_lo, mantissa_5 .. mantissa_0) : Converts eight bytes to float"},
    {"BinaryToFloat", 0x59, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "Casts a 32-bit binary value to floating point"},
    {"FloatToBinary", 0x5B, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "Casts a floating point value to 32-bit binary"},
    {"rem", 0xAB, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "begins remark, until end of line"},
    {"setTimer", 0x99, nullptr, nullptr, 0, 3, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "(timer, milliseconds, handler) : starts a periodic event timer"},
    {"StartStopwatch", 0x9E, nullptr, nullptr, 0, 1, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "( int ptr MyStopwatch ) : starts a 'stopwatch' measurement"},
    {"ReadStopwatch_ms", 0x9F, nullptr, nullptr, 0, 1, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "( int ptr MyStopwatch ) : reads a 'stopwatch' in MILLISECONDS"},
    {"stop", 0x8, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "stops execution"},
    {"wait_ms", 0x9C, nullptr, nullptr, 0, 1, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "(N) : Waits for N milliseconds"},
    {"wait_resume", 0x9D, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "ends wait_ms (in interrupt functions and event handlers)"},
    {"can_add_id", 0xD1, nullptr, nullptr, 0, 2, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "Registers the specified CAN-ID for reception"},
    {"can_receive", 0xD2, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "Reads can_rx_msg from the RX-FIFO, returns 1 if ok"},
    {"can_rx_fifo_usage", 0xD3, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "Returns the current usage of the CAN-RX-FIFO, max 2048 entries"},
    {"can_transmit", 0xD5, nullptr, nullptr, 0, 2, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "Begins transmission of can_tx_msg, or the message passed in as argument"},
    {"can_rx_msg", 0xD4, kSubCanMsg, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "access the received CAN message (from FIFO)"},
    {"can_tx_msg", 0xD6, kSubCanMsg, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "access the to-be-sent CAN message (for can_transmit)"},
    {"file", 0xE1, kSubFile, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "low-level file access"},
    {"directory", 0xE2, kSubDirectory, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "low-level directory access"},
    {"getkey", 0xDA, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x1000, 0, 0x00, "reads the next key from the keyboard-buffer, 0=none"},
    {"display", 0xD8, ScriptDisplaySubTable, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "control commands for the display-application"},
    {"", 0xD9, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x01, ""},
    {"vkey", 0xE7, ScriptVkeySubTable, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "commands for the virtual keyboard"},
    {"message", 0xE3, kSubMessage, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "commands to register, send, and receive system messages"},
    {"Math", 0xE0, ScriptMathSubTable, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "math functions like Math.pow(), Math.sin(), Math.cos()"},
    {"CAN", 0xDF, kSubCan, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "diagnostic functions for the CAN bus"},
    {"LIN", 0xDF, kSubCan, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "functions for the LIN bus"},
    {"cop", 0xE5, ScriptCopSubTable, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "CANopen-related commands and functions"},
    {"daq", 0xE6, ScriptDaqSubTable, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "Data Aquisition functions (fast sampler)"},
    {"system", 0xD7, ScriptSystemSubTable, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "access system timers, etc"},
    {"gps", 0xDB, ScriptGpsSubTable, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "GPS receiver functions"},
    {"time", 0xDC, kSubTime, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "date- and time conversions, etc"},
    {"tscreen", 0xDD, kSubTscreen, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "access or modify the text-screen buffer"},
    {"trace", 0xDE, nullptr, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "control the TRACE HISTORY (for debugging)"},
    {"inet", 0xE4, ScriptInetSubTable, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "Internet access, TCP/IP, and HTTP functions"},
    {"logger", 0xE8, ScriptLoggerSubTable, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "CAN Logger Control"},
    {"", 0x1, nullptr, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x01, "text label"},
    {"", 0x2, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x15, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "simple assignment"},
    {"", 0x16, nullptr, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "simple assignment"},
    {"", 0x50, nullptr, nullptr, 4, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x51, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x52, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x53, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x54, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x55, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x56, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x57, nullptr, nullptr, 5, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x4, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "jump"},
    {"", 0x6, nullptr, nullptr, 3, 1, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "POP and jump if zero"},
    {"", 0x12, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"const", 0xCE, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x02, "begins a definition-list of CONSTANTS"},
    {"endconst", 0xCF, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "end of the definition of CONSTANTS"},
    {"typedef", 0xCA, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x02, "begins a user-defined data type definition"},
    {"endtypedef", 0xCB, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x02, "ends a user-defined data type definition"},
    {"struct", 0xC8, nullptr, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x01, "begin of a compound data structure definition"},
    {"endstruct", 0xC9, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "end of a compound data structure definition"},
    {"var", 0xCC, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x02, "defines a block of non-local variables, ending with endvar"},
    {"endvar", 0xCD, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "ends a list of variables"},
    {"private:", 0x0, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "the following variables are not accessable outside the script"},
    {"public:", 0x0, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "the following variables may be 'exposed' (accessable outside the script)"},
    {"logged:", 0x0, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "the following variables may be recorded by the built-in logger"},
    {"init_done", 0x7, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "enables event handlers, etc (see manual)"},
    {"proc", 0x70, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "begin of user-defined procedure, ending with endproc"},
    {"endproc", 0x71, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "ends a user-defined procedure"},
    {"", 0x72, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"func", 0x74, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "begin of user-defined function, ending with endfunc"},
    {"endfunc", 0x75, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x00, "ends a user-defined function"},
    {"", 0x73, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x77, nullptr, nullptr, 3, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x1A, nullptr, nullptr, 5, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x01, ""},
    {"", 0x7A, nullptr, nullptr, 3, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x7B, nullptr, nullptr, 8, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x76, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x78, nullptr, nullptr, 1, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x79, nullptr, nullptr, 0, 1, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"local", 0xC7, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNotImplemented, 0x0, 0, 0x02, "defines a single line of LOCAL variables, only in functions and procedures"},
    {"in", 0x0, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "defines an argument as 'input' from the procedure's point of view"},
    {"out", 0x0, nullptr, nullptr, 0, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "defines an argument as 'output' from the procedure's point of view"},
    {"+", 0x24, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {"-", 0x25, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {"*", 0x26, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {"/", 0x27, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {"%", 0x28, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {"**", 0x29, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {">=", 0x2A, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {"<=", 0x2B, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {"==", 0x2C, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {"<>", 0x2D, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {">", 0x2E, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {"<", 0x2F, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, ""},
    {"&&", 0x30, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, "boolean AND operator"},
    {"||", 0x31, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, "boolean OR operator"},
    {"&", 0x32, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, "bitwise AND operator"},
    {"|", 0x33, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, "bitwise OR operator"},
    {"", 0x34, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, "bitwise EXOR operator"},
    {"SHL", 0x35, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, "bitwise shift left"},
    {"SHR", 0x36, nullptr, nullptr, 0, 2, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x200, 0, 0x00, "bitwise shift right"},
    {"!", 0x1F, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x100, 0, 0x00, "logical NOT operator"},
    {"BIT_NOT", 0x20, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x100, 0, 0x00, "bitwise NOT operator"},
    {"INC", 0x21, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x100, 0, 0x00, "increment"},
    {"DEC", 0x22, nullptr, nullptr, 2, 0, 0, ScriptRunNotImplemented, ScriptCompileNothing, 0x100, 0, 0x00, "decrement"},
    {"", 0x1E, nullptr, nullptr, 0, 1, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x100, 0, 0x00, "unary MINUS operator"},
    {"", 0x13, nullptr, nullptr, 2, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x14, nullptr, nullptr, 1, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x17, nullptr, nullptr, 4, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x11, ""},
    {"", 0x18, nullptr, nullptr, 4, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x01, ""},
    {"", 0x19, nullptr, nullptr, 4, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x01, ""},
    {"", 0x1B, nullptr, nullptr, 4, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x01, ""},
    {"", 0x1C, nullptr, nullptr, 2, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x1D, nullptr, nullptr, 2, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x4A, nullptr, nullptr, 1, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "read via BP, pos"},
    {"", 0x4B, nullptr, nullptr, 1, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "read via BP, neg"},
    {"", 0x4C, nullptr, nullptr, 1, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "write via BP, pos"},
    {"", 0x4D, nullptr, nullptr, 1, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "write via BP, neg"},
    {"", 0x40, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "PUSH PB[0]"},
    {"", 0x41, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "PUSH PB[1]"},
    {"", 0x42, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "PUSH PB[2]"},
    {"", 0x43, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "PUSH PB[3]"},
    {"", 0x44, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "POP PB[0]"},
    {"", 0x45, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "POP PB[1]"},
    {"", 0x46, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "POP PB[2]"},
    {"", 0x47, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, "POP PB[3]"},
    {"", 0xC0, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0xC1, nullptr, nullptr, 0, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0xC2, nullptr, nullptr, 1, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0xC3, nullptr, nullptr, 2, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0xC4, nullptr, nullptr, 4, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0xC5, nullptr, nullptr, 4, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0xC6, nullptr, nullptr, 8, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x60, nullptr, nullptr, 1, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x01, ""},
    {"", 0x61, nullptr, nullptr, 1, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x01, ""},
    {"", 0x62, nullptr, nullptr, 1, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x01, ""},
    {"", 0x63, nullptr, nullptr, 1, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x01, ""},
    {"", 0x64, nullptr, nullptr, 4, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x65, nullptr, nullptr, 4, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    {"", 0x66, nullptr, nullptr, 8, 0, 1, ScriptRunNotImplemented, ScriptCompileNothing, 0x0, 0, 0x00, ""},
    kEndRow,
};

// Second spellings, each of which names a token and not a row; the row comes from a search of
// ScriptKeywordTable for that token. end_if gives 0x87 and so the row of endif. An alias counts
// only if the table has no such name: SHL, SHR and BIT_NOT stand in both, and the table's row is
// taken. Each token listed here has a row in the main table; an alias without one would behave
// like an unknown name.
const ScriptAliasRow ScriptKeywordAliases[] = {
    {"MOD", 0x28},        {"AND", 0x30},       {"OR", 0x31},          {"BIT_AND", 0x32},    {"BIT_OR", 0x33},
    {"EXOR", 0x34},       {"SHL", 0x35},       {"SHR", 0x36},         {"NOT", 0x1F},        {"BIT_NOT", 0x20},
    {"end_if", 0x87},     {"end_while", 0x96}, {"end_struct", 0xC9},  {"end_var", 0xCD},    {"end_typedef", 0xCB},
    {nullptr, SCRIPT_KW_END},
};

// Built-in integer constants; the order matters to the lookup of a name by value (first match wins).
const ScriptConstRow ScriptIntConstants[] = {
    {"ceDOS", 1, 1},
    {"ceANSI", 2, 1},
    {"ceUnicode", 3, 1},
    {"ceUnknown", 0, 1},
    {"clBlack", 0, 12},
    {"clBlue", 31, 12},
    {"clGreen", 2016, 12},
    {"clCyan", 2047, 12},
    {"clRed", 63488, 12},
    {"clMagenta", 63519, 12},
    {"clYellow", 65504, 12},
    {"clWhite", 65535, 12},
    {"clLtRed", 64495, 12},
    {"clLtBlue", 31743, 12},
    {"clLtGreen", 32751, 12},
    {"clBrown", 41440, 12},
    {"clOrange", 64672, 12},
    {"clDkGray", 21130, 12},
    {"clLtGray", 42260, 12},
    {"clTransparent", 1073742078, 12},
    {"csOff", 0, 1},
    {"csUnderscore", 1, 1},
    {"csSolidBlock", 2, 1},
    {"csBlinking", 4, 1},
    {"cCanRTR", 524288, 1},
    {"cCanTX", 65536, 1},
    {"cCanFDF", 2097152, 1},
    {"cCanBRS", 4194304, 1},
    {"cCanESI", 8388608, 1},
    {"cCanBus1", 0, 1},
    {"cCanBus2", 1, 1},
    {"cCanBus3", 2, 1},
    {"cCanBus4", 3, 1},
    {"cCanBusAny", 255, 1},
    {"cCanIdBit_Bus2", 1073741824, 1},
    {"cCanIdBit_Bus3", INT32_MIN, 1},
    {"cCanIdBit_LIN", -1073741824, 1},
    {"cCanIdBit_Extd", 536870912, 1},
    {"cCanInvalidID", -1, 1},
    {"cCanTx_Normal", 0, 1},
    {"cCanTx_NoWait", 1, 1},
    {"cRedrawCells", 1, 1},
    {"cRedrawSelection", 2, 1},
    {"cRedrawBackground", 4, 1},
    {"cRedrawAll", -1, 1},
    {"dtUnknown", 0, 1},
    {"dtInteger", 1, 1},
    {"dtFloat", 2, 1},
    {"dtDouble", 10, 1},
    {"dtString", 3, 1},
    {"dtByte", 4, 1},
    {"dtWord", 5, 1},
    {"dtDWord", 6, 1},
    {"dtInt16", 7, 1},
    {"dtColor", 12, 1},
    {"dtChar", 13, 1},
    {"dtTimer", 33, 1},
    {"dtCANmsg", 34, 1},
    {"dtMessage", 35, 1},
    {"dtScreenCell", 36, 1},
    {"dtCanvas", 37, 1},
    {"dtTable", 38, 1},
    {"dtDirEntry", 40, 1},
    {"dtHttpReq", 39, 1},
    {"dtPointer", 2048, 1},
    {"dtError", 15, 1},
    {"cFileAttrNormal", 0, 1},
    {"cFileAttrRdOnly", 1, 1},
    {"cFileAttrHidden", 2, 1},
    {"cFileAttrSystem", 4, 1},
    {"cFileAttrLabel", 8, 1},
    {"cFileAttrDir", 16, 1},
    {"cFileAttrArch", 32, 1},
    {"cFileAttrDevice", 64, 1},
    {"TRUE", 1, 8},
    {"FALSE", 0, 8},
    {"keyF1", 59, 1},
    {"keyF2", 60, 1},
    {"keyF3", 61, 1},
    {"keyF4", 62, 1},
    {"keyF5", 63, 1},
    {"keyF6", 64, 1},
    {"keyF7", 65, 1},
    {"keyF8", 66, 1},
    {"keyF9", 67, 1},
    {"keyF10", 68, 1},
    {"keyF11", 69, 1},
    {"keyF12", 70, 1},
    {"keyA", 97, 1},
    {"keyB", 98, 1},
    {"keyC", 99, 1},
    {"keyE", 101, 1},
    {"keyS", 115, 1},
    {"keyX", 120, 1},
    {"keyY", 121, 1},
    {"keyZ", 122, 1},
    {"keyTab", 9, 1},
    {"keyEnter", 13, 1},
    {"keyEscape", 27, 1},
    {"key0", 48, 1},
    {"key1", 49, 1},
    {"key2", 50, 1},
    {"key3", 51, 1},
    {"key4", 52, 1},
    {"key5", 53, 1},
    {"key6", 54, 1},
    {"key7", 55, 1},
    {"key8", 56, 1},
    {"key9", 57, 1},
    {"keyDot", 46, 1},
    {"keyPlus", 43, 1},
    {"keyMode", 16, 1},
    {"keySave", 14, 1},
    {"keyLeft", 75, 1},
    {"keyRight", 77, 1},
    {"keyUp", 72, 1},
    {"keyDown", 80, 1},
    {"kmF1", 1, 1},
    {"kmF2", 2, 1},
    {"kmF3", 4, 1},
    {"kmF4", 8, 1},
    {"kmF5", 16, 1},
    {"kmF6", 32, 1},
    {"kmF7", 64, 1},
    {"kmF8", 128, 1},
    {"kmLeft", 256, 1},
    {"kmRight", 512, 1},
    {"kmUp", 1024, 1},
    {"kmDown", 2048, 1},
    {"kmEnter", 4096, 1},
    {"kmEscape", 8192, 1},
    {"kmShift1", 16384, 1},
    {"kmShift2", 32768, 1},
    {"kmDigit0", 65536, 1},
    {"kmDigit1", 131072, 1},
    {"kmDigit2", 262144, 1},
    {"kmDigit3", 524288, 1},
    {"kmDigit4", 1048576, 1},
    {"kmDigit5", 2097152, 1},
    {"kmDigit6", 4194304, 1},
    {"kmDigit7", 8388608, 1},
    {"kmDigit8", 16777216, 1},
    {"kmDigit9", 33554432, 1},
    {"kmDot", 67108864, 1},
    {"kmPlus", 134217728, 1},
    {"kmTab", 268435456, 1},
    {"kmMode", 536870912, 1},
    {"kmAtoZ", 1073741824, 1},
    {"kmBackspace", INT32_MIN, 1},
    {"cPortCAN1", 1, 1},
    {"cPortCAN2", 2, 1},
    {"cPortCAN3", 3, 1},
    {"cPortCAN4", 4, 1},
    {"cCANStatusOK", 0, 1},
    {"cCANStatusHWFault", 1, 1},
    {"cCANStatusRxOverflow", 2, 1},
    {"cCANStatusTxOverflow", 4, 1},
    {"cCANStatusIRQFailed", 8, 1},
    {"cCANStatusTxError", 16, 1},
    {"cCANStatusBusError", 32, 1},
    {"cCANStatusWarning", 64, 1},
    {"cCANStatusBusOff", 128, 1},
    {"bsPlain", 0, 1},
    {"bsFramed", 1, 1},
    {"bs3D", 2, 1},
    {"bsRounded", 3, 1},
    {"bsRoundRect", 4, 1},
    {"sfNormal", 0, 1},
    {"sfJSON", 8, 1},
    {"sfDecimalComma", 128, 1},
    {"sfVectorASC", 256, 1},
    {"ssNone", 0, 1},
    {"ssHorizontal", 1, 1},
    {"ssVertical", 2, 1},
    {"ssBoth", 3, 1},
    {"ssAuto", 4, 1},
    {"tfrNoFixedRow", 0, 1},
    {"tfrShowTitles", 1, 1},
    {"tfrShowUserData", 2, 1},
    {"tfcNoFixedColumn", 0, 1},
    {"tfcShowRowNumbers", 1, 1},
    {"tfcShowUserData", 2, 1},
    {"arLeftScale", 0, 1},
    {"arRightScale", 2, 1},
    {"arTopScale", 3, 1},
    {"arBottomScale", 1, 1},
    {"arCurve1", 4, 1},
    {"arCurve2", 5, 1},
    {"pfOpen", 1, 1},
    {"pfClosed", 2, 1},
    {"pfFilled", 4, 1},
    {"pfNoScroll", 128, 1},
    {"mmOff", 0, 1},
    {"mmNavigate", 1, 1},
    {"mmEdit", 2, 1},
    {"mmAbort", 8, 1},
    {"evClick", 515, 1},
    {"evChar", 258, 1},
    {"evPenDown", 528, 1},
    {"evPenUp", 529, 1},
    {"evPenMove", 8210, 1},
    {"evKey", 514, 1},
    {"evBeginEdit", 8211, 1},
    {"evEndEdit", 8212, 1},
    {"sfSelByState", 1, 1},
    {"sfSelByTouch", 2, 1},
    {"sfSelExecuted", 4, 1},
    {"traceCAN1", 17, 1},
    {"traceCAN2", 34, 1},
    {"traceCAN_UDP", 256, 1},
    {"traceFlexRay", 2048, 1},
    {"traceUDP", 4096, 1},
    {"traceTCP", 8192, 1},
    {"O_RDONLY", 0, 1},
    {"O_WRONLY", 1, 1},
    {"O_RDWR", 2, 1},
    {"O_CREAT", 256, 1},
    {"O_CREATE", 256, 1},
    {"O_TRUNC", 512, 1},
    {"O_APPEND", 2048, 1},
    {"O_BINARY", 32768, 1},
    {"O_TEXT", 16384, 1},
    {"SEEK_SET", 0, 1},
    {"SEEK_CUR", 1, 1},
    {"SEEK_END", 2, 1},
    {"AF_UNKNOWN", 0, 1},
    {"AF_INET", 1, 1},
    {"AF_NETBIOS", 2, 1},
    {"SOCK_STREAM", 1, 1},
    {"SOCK_DGRAM", 2, 1},
    {"IPPROTO_TCP", 6, 1},
    {"IPPROTO_UDP", 17, 1},
    {"INADDR_ANY", 0, 1},
    {"INADDR_NON", -1, 1},
    {"SOCK_SUCCESS", 0, 1},
    {"SOCK_ERROR", -1, 1},
    {"SOCK_EINVALID", -2, 1},
    {"SOCK_EINVALIDPARA", -3, 1},
    {"SOCK_EWOULDBLOCK", -4, 1},
    {"SOCK_EMEMNOTAVAIL", -5, 1},
    {"SOCK_ECLOSED", -6, 1},
    {"SOCK_ELOCKED", -7, 1},
    {"SOCK_ETIMEOUT", -8, 1},
    {"SOCK_EINPROGRESS", -9, 1},
    {"SOCK_ENONAME", -10, 1},
    {"SOCK_ECONNREFUSED", -11, 1},
    {"SOCK_ENOTSUPPORTED", -12, 1},
    {"SOCK_ETHREADING", -13, 1},
    {"SOCK_ENCONNRESET", -54, 1},
    {"SOCK_ENOBUFFERS", -55, 1},
    {"SOCK_EISCONNECTED", -56, 1},
    {"SOCK_ENOTCONNECTED", -57, 1},
    {"SOCK_EDESTUNREACH", -59, 1},
    {"SCKS_NOT_IN_USE", 0, 1},
    {"SCKS_CREATED", 1, 1},
    {"SCKS_LISTENING", 2, 1},
    {"SCKS_ACCEPTED", 3, 1},
    {"SCKS_CONNECTING", 4, 1},
    {"SCKS_CONNECTED", 5, 1},
    {"SCKS_ERROR", -1, 1},
    {"SCKS_CLOSING", 6, 1},
    {"SCKS_CLOSED", 7, 1},
    {"wmCreate", 1, 1},
    {"wmDestroy", 2, 1},
    {"wmMove", 3, 1},
    {"wmSize", 5, 1},
    {"wmSetFocus", 7, 1},
    {"wmKillFocus", 8, 1},
    {"wmEnable", 10, 1},
    {"wmSetRedraw", 11, 1},
    {"wmSetText", 12, 1},
    {"wmGetText", 13, 1},
    {"wmGetTextLength", 14, 1},
    {"wmPaint", 15, 1},
    {"wmClose", 16, 1},
    {"wmQuit", 18, 1},
    {"wmEraseBkgnd", 20, 1},
    {"wmShowWindow", 24, 1},
    {"wmCtlColor", 25, 1},
    {"wmTimeChange", 30, 1},
    {"wmSetCursor", 32, 1},
    {"wmKeyDown", 256, 1},
    {"wmKeyUp", 257, 1},
    {"wmChar", 258, 1},
    {"wmSysKeyDown", 260, 1},
    {"wmSysKeyUp", 261, 1},
    {"wmInitDialog", 272, 1},
    {"wmCommand", 273, 1},
    {"wmSysCommand", 274, 1},
    {"wmTimer", 275, 1},
    {"wmHScroll", 276, 1},
    {"wmVScroll", 277, 1},
    {"wmInitMenu", 278, 1},
    {"wmInitMenuPopup", 279, 1},
    {"wmMenuSelect", 287, 1},
    {"wmMenuChar", 288, 1},
    {"wmMouseMove", 512, 1},
    {"wmLButtonDown", 513, 1},
    {"wmLButtonUp", 514, 1},
    {"wmTouchPenDown", 529, 1},
    {"wmTouchPenMove", 530, 1},
    {"wmTouchPenUp", 531, 1},
    {"wmTouchDblClick", 532, 1},
    {"wmEnterDblClick", 533, 1},
    {"wmEncoderBtnDown", 545, 1},
    {"wmEncoderBtnUp", 546, 1},
    {"wmEncoderDblClick", 547, 1},
    {"wmEncoderMovedDelta", 548, 1},
    {"wmClientDblClick", 560, 1},
    {"wmGetSelStart", 176, 1},
    {"wmSetSelStart", 177, 1},
    {"cNmtStateBootup", 0, 1},
    {"cNmtStateStopped", 4, 1},
    {"cNmtStatePreOperational", 127, 1},
    {"cNmtStateOperational", 5, 1},
    {"NULL", 0, 0x400},
    {nullptr, 0, 0},
};

namespace {
// Works for keyword, alias and constant rows alike, because each kind has a name member that is
// null in the closing row. The result leaves the closing row out and is at the same time its
// index. A name that is empty but not null is counted like any other. rows itself must not be
// null; ScriptSubTableCount tests for that before it calls.
template <typename Row>
int CountRows(const Row* rows) {
  int n = 0;
  while (rows[n].name) ++n;
  return n;
}
}  // namespace

// The default row is included and the closing row is not, so valid indices into ScriptKeywordTable
// run from 0 to the result minus one. It is a count of rows and not of distinct keywords: case has
// three rows, and hex and HexString share one token.
int ScriptKeywordCount() {
  // Counted on the first call only; the table is constant, so the number cannot go stale. If two
  // threads make the first call together, the language lets one count while the other waits.
  static const int n = CountRows(ScriptKeywordTable);
  return n;
}
// Gives 15 for the present rows. It walks the list on each call, unlike its neighbours, which keep
// their number, but the list is short.
int ScriptAliasCount() { return CountRows(ScriptKeywordAliases); }
// Counts names and not values: ceDOS and cRedrawCells are both 1 and count as two. The constant
// called NULL does not end the count, since its name is the text "NULL"; only the row after it has
// a null pointer as its name. As with the keywords, the number is kept after the first call.
int ScriptIntConstantCount() {
  static const int n = CountRows(ScriptIntConstants);
  return n;
}
// A null table gives 0, so the subTable of a row can be passed in without a test: the result is 0
// for clr, which has no sub-keywords, and 3 for time.
int ScriptSubTableCount(const ScriptKeywordRow* table) { return table ? CountRows(table) : 0; }

// One entry for each byte value, so that dispatch is a plain array access. The entries are null
// until BuildOpcodeTable has run and none is null afterwards, so what is read from a built table
// can be used without a test. They only point at rows of ScriptKeywordTable, which last as long as
// the program, so there is nothing to free.
const ScriptKeywordRow* ScriptOpcodeTable[256];

// Declared ahead of its definition because the initialiser below calls it. The comma operator
// there gives the void call a value, which the variable's initialiser needs. The function stands
// outside the unnamed namespace, so other source files can call it to rebuild the table.
void BuildOpcodeTable();
namespace {
// The table is complete before anything can dispatch through it; resets build it again.
const bool OpcodeTableBuilt = (BuildOpcodeTable(), true);
}  // namespace

// Fills ScriptOpcodeTable in two passes: every entry first gets the default row, then the main
// table is walked and each one-byte token gets its first row. Whatever the entries held before is
// overwritten, so a further call always ends in the same state. Between the passes known opcodes
// point at the default row too, so nothing may dispatch through the array while this runs.
void BuildOpcodeTable() {
  // Bytes that are no token keep this entry: 0x03 and 0x05 have no row, so they lead to row 0 and
  // its ScriptRunNotImplemented. This relies on the default row staying the first one in the
  // table; a row inserted before it would become the target of all unknown opcodes.
  for (auto& entry : ScriptOpcodeTable) entry = &ScriptKeywordTable[0];
  // After the first pass no entry is null, so the array itself does not show whether a row has
  // claimed a byte. These flags do.
  bool taken[256] = {};
  for (const ScriptKeywordRow* row = ScriptKeywordTable; row->name; ++row) {
    // Two sorts of rows are left out. Tokens above 255 have no entry: itoa, 0x1AD, has the same
    // low byte as atoi, 0xAD, but does not take its place. This test has to come first, since
    // taken has just 256 elements. A token that is already taken keeps its first row: 0xB1 stays
    // with hex when HexString comes, and 0xDF with CAN when LIN comes.
    if (row->token > 255 || taken[row->token]) continue;
    // Row 0 claims token 0 in the first round, so private:, public:, logged:, in and out, which
    // carry 0 as well, do not become an entry.
    taken[row->token] = true;
    ScriptOpcodeTable[row->token] = row;
  }
}

// Compares upper and lower case strictly and knows no aliases: CAN finds its row, but can does
// not, though ScriptFindKeyword would accept it. An empty name is compared like any other instead
// of being refused. It works on main and sub-tables alike, provided they end in a null name. Of
// equal names the first row is returned, so case gives the row with token 0x89.
const ScriptKeywordRow* ScriptFindKeywordExact(const char* name, const ScriptKeywordRow* table) {
  // Null in either place means not found, so the subTable of a row without sub-keywords can be
  // passed straight in.
  if (!name || !table) return nullptr;
  for (const ScriptKeywordRow* row = table; row->name; ++row)
    if (strcmp(row->name, name) == 0) return row;
  return nullptr;
}

// Compares the whole number, so unlike ScriptOpcodeTable it also reaches tokens above 255: 0x1AD
// gives itoa. Where rows share a token the first is returned: 0xB1 gives hex, so the token alone
// cannot tell that a script said HexString. The result points into the table passed in and stays
// valid as long as that table does; null means that no row has the token.
const ScriptKeywordRow* ScriptFindRowByToken(const ScriptKeywordRow* table, uint32_t token) {
  if (!table) return nullptr;
  for (const ScriptKeywordRow* row = table; row->name; ++row)
    if (row->token == token) return row;
  return nullptr;
}

// The general search, for any table and without the index. It compares row after row, so its cost
// grows with the table; the overload that takes only a name is the quick way into the main table
// and falls back on this one. Both have to agree on the row a name finds, so a change to the
// matching here needs the same change in KeywordIndex.
const ScriptKeywordRow* ScriptFindKeyword(const char* name, const ScriptKeywordRow* table,
                                          const ScriptAliasRow* aliases) {
  // The default row and the unnamed instructions have an empty name; an empty name finds nothing.
  if (!name || !*name || !table) return nullptr;
  // All names are tried before any alias, so a row beats an alias of the same spelling: shl gives
  // the SHL row directly, without the detour through its token. Of rows whose names differ at most
  // in case, the first is taken.
  for (const ScriptKeywordRow* row = table; row->name; ++row)
    if (strcasecmp(row->name, name) == 0) return row;
  // A null alias list is allowed and skips this step. END_WHILE is not in the main table but
  // matches the alias end_while, whose token 0x96 leads to the row of endwhile. The first alias
  // that matches settles the result: if the table has no row for its token the answer is null, and
  // no further alias is tried.
  if (aliases)
    for (const ScriptAliasRow* alias = aliases; alias->name; ++alias)
      if (strcasecmp(alias->name, name) == 0) return ScriptFindRowByToken(table, alias->token);
  return nullptr;
}

namespace {
// The main table and its aliases by name, folded to lower case and sorted: the compiler looks up
// every identifier it meets, and a walk through some hundreds of rows each time was most of its
// time. A name finds what the walk finds: the first row of that name, else the row of the first
// alias of that name.
class KeywordIndex {
 public:
  // Counts characters without the closing zero, so a name of exactly 64 is still looked up in the
  // index. The limit sizes the stack buffer in Find. Entries are not bound by it, but a keyword of
  // more than 64 characters would be found by the walk alone.
  static constexpr size_t kLongest = 64;   // longer names are looked up by the walk

  // Builds the index in one go from the constant tables: rows, then aliases, then the sort.
  // Nothing is added later, so the order that Find depends on holds for the life of the object.
  KeywordIndex() {
    // Has to come before the aliases and go in table order. The sort keeps equal names in the
    // order they were added, so case leads to 0x89 ahead of 0x8A and 0x8B, and the SHL row stands
    // ahead of the SHL alias.
    for (const ScriptKeywordRow* row = ScriptKeywordTable; row->name; ++row) Add(row->name, row);
    // Aliases are resolved to rows here, once, so that Find needs no second search by token. An
    // alias whose token has no row would be stored with a null row; Find would then report null
    // for it, which is also what the walk returns in that case.
    for (const ScriptAliasRow* alias = ScriptKeywordAliases; alias->name; ++alias)
      Add(alias->name, ScriptFindRowByToken(ScriptKeywordTable, alias->token));
    // Stable: of equal names the one added first (the table's before the aliases') comes first.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  }

  // False when the name is too long for the index.
  bool Find(const char* name, const ScriptKeywordRow** found) const {
    // The folded copy lives on the stack, so a lookup allocates no memory. It gets no closing
    // zero, because key takes its length from n.
    char folded[kLongest + 1];
    size_t n = 0;
    // Measures and folds in a single pass. No more than the first 65 characters are read, so a
    // very long identifier is refused early.
    for (; name[n]; ++n) {
      // Tested before the write, so the index into folded stays within 0 to 63. A name of 64
      // characters ends the loop at its closing zero and is searched; a 65th character gives false
      // and leaves *found as it was.
      if (n == kLongest) return false;
      // Has to be the same folding as in Add: CharAt is stored as charat, so a key that kept its
      // capitals would not meet it.
      folded[n] = Fold(name[n]);
    }
    const std::string_view key(folded, n);
    // Finds the first entry that is not less than the key, and so the first of several equal
    // names, which is the one that counts. For an unknown name that is merely a neighbour or the
    // end: casement lands on char_encoding. Hence the tests for the end and for equality below, in
    // this order, since the end must not be dereferenced. The comparison orders bytes just as the
    // sort in the constructor does; if the two differed, the binary search would miss names.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::string_view k) { return e.name < k; });
    *found = it != entries_.end() && it->name == key ? it->row : nullptr;
    // True means that the index has answered, not that the name exists: for an unknown name *found
    // is null. Only false asks the caller to search in another way.
    return true;
  }

 private:
  // One name and the row it leads to. Several entries may share a row, as those of endif and
  // end_if do. Several may also share a name, as with case, and then only the first of them can be
  // found.
  struct Entry {
    // Held in lower case, as a copy of its own, because the text in the tables is constant and
    // cannot be folded in place.
    std::string name;
    // Points into ScriptKeywordTable and is not owned.
    const ScriptKeywordRow* row;
  };
  // Changes the 26 ASCII capitals and leaves every other byte alone: 'C' becomes 'c', while '_'
  // and bytes above 127 stay as they are. Doing this by arithmetic keeps the result independent of
  // the locale and avoids passing a negative char to tolower, which the standard does not allow.
  // In the C locale strcasecmp treats the same letters as equal, so the index and the walk agree.
  static char Fold(char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; }
  // Appends without sorting or looking for duplicates, both of which are left to the sort in the
  // constructor. While rows are being added entries_ is thus out of order, and a binary search in
  // it would give wrong answers.
  void Add(const char* name, const ScriptKeywordRow* row) {
    if (!*name) return;   // unnamed rows are never found by name
    std::string folded(name);
    for (char& ch : folded) ch = Fold(ch);
    entries_.push_back({std::move(folded), row});
  }
  // Sorted by folded name from the end of the constructor on, with equal names in the order they
  // were added. The binary search in Find and its choice of the first among equals both rest on
  // this.
  std::vector<Entry> entries_;
};
}  // namespace

// Looks a name up in the main table and its aliases, ignoring case. ENDIF is folded to endif and
// gives the row with token 0x87, end_if gives the same row through its alias, and an unknown
// identifier gives null. The usual cost is one binary search; only names that the index does not
// handle go to the walk.
const ScriptKeywordRow* ScriptFindKeyword(const char* name) {
  // Built on the first call and shared by all later ones. If several threads arrive together, the
  // language lets one build it while the others wait. Find changes nothing in the index, so
  // lookups after that need no lock.
  static const KeywordIndex index;
  const ScriptKeywordRow* found = nullptr;
  // The tests for null and empty come first because Find reads name at once. When Find returns
  // true its answer is final, even if it is null. An identifier that is no keyword is therefore
  // not walked for as well, which would cost a comparison with every row and alias.
  if (name && *name && index.Find(name, &found)) return found;
  // Reached with a null or empty name and with names of more than 64 characters. The walk returns
  // null for the first two and compares long names in full, so the limit of the index affects the
  // speed of a lookup and not its answer.
  return ScriptFindKeyword(name, ScriptKeywordTable, ScriptKeywordAliases);
}

// Goes from a main row and the sub-token used with it to the row of the sub-keyword. With the row
// of can_tx_msg, sub-token 5 is searched in kSubCanMsg and gives i16; with the row of file, the
// same 5 gives read.
const ScriptKeywordRow* ScriptFindSubRow(const ScriptKeywordRow* row, uint32_t subToken) {
  // A row without sub-keywords, such as clr, gives null, which is also the answer for an unknown
  // sub-token. A caller who must tell the two apart has to look at subTable itself.
  if (!row || !row->subTable) return nullptr;
  // Only the low seven bits select the row, so 0x85 finds the same one as 0x05. Sub-tokens in the
  // tables must therefore stay within 0 to 127: a row numbered 128 could not be reached from here,
  // because 128 & 0x7F is 0 and the search would look for row 0 instead.
  return ScriptFindRowByToken(row->subTable, subToken & 0x7F);
}

// Takes the type code of a keyword's result from the first place that has one: the low four bits
// of resultType, then the typeId of the element descriptor. If neither gives a type the answer is
// 0, and so it is for a null row, so 0 has to be read as no type known.
uint32_t ScriptRowReturnType(const ScriptKeywordRow* row) {
  if (!row) return 0;
  // Higher bits of resultType are dropped and do not count as a type: 0x12 gives 2, while 0x10 has
  // low bits of 0 and falls through to the descriptor. Codes above 15 do not fit in here and have
  // to come from elementType.
  if (row->resultType & 0x0F) return row->resultType & 0x0F;
  // No mask is applied here, so a descriptor can supply codes above 15. The rows of
  // ScriptKeywordTable have a result type of 0 and no descriptor, so each of them ends here with
  // 0.
  return row->elementType ? row->elementType->typeId : 0;
}
