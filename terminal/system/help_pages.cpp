// The help pages built into the terminal, and the names their links use.
#include <cstring>
#include <strings.h>

#include "terminal/system/help_viewer.h"

namespace {

// Holds the help texts as constant strings in the tag language of HelpWnd_Layout, and maps link
// names to numbers and numbers to texts. During layout HelpWnd_LinkTarget turns the name in a link
// into a number, which is stored with the link's rectangle. When the link is followed, 101 to 107
// become requests to the system menu, while other numbers are asked for as pages, whose built-in
// text HelpWnd_BuiltinPage returns. A new page therefore needs its string, a case and a table
// entry that agree.
const char kIndex[] =
    "<h1>KLV Help Index</h1>\n"
    "This terminal has a small help system of its own. Choose a topic:\n"
    "<ul><li><a href=SystemMenu>System menu and setup</a>"
    "<li><a href=Shutdown>Shutdown screen</a>"
    "<li><a href=SnooperMain>CAN snooper</a>"
    "<li><a href=FileTransfer>Loading applications</a>"
    "<li><a href=Diagnostics>Diagnostics</a></ul>";

// The string pieces join without a separator, so a piece that ends within a sentence needs its
// trailing blank; only \n breaks a line on the screen.
const char kSystemMenu[] =
    "<h1>KLV System Menu / Setup</h1>\n"
    "The system menu opens with the touch gesture 'U' (a stroke down and up again) or with F2 and F3 "
    "pressed together. From there the terminal's settings are reached:\n"
    "<ul><li><a href=InvokeSetup>General setup</a>"
    "<li><a href=InvokeNWSetup>Network setup</a>"
    "<li><a href=InvokeCANSettings>CAN settings</a></ul>";

// Links outside a list need the \n between them to stand on separate lines, since an anchor does
// not break the line itself.
const char kCanSettings[] =
    "<h1>CAN bus settings</h1>\n"
    "Each CAN bus has its bit rate and its own node settings. A changed bit rate takes effect when the "
    "bus is started again; a wrong one leaves the terminal alone on the bus with error frames.\n"
    "<a href=InvokeCANSettings>Change the CAN settings</a>\n<a href=SystemMenu>Back to the system menu</a>";

const char kFileTransfer[] =
    "<h1>File transfer options</h1>\n"
    "An application is loaded from a memory card: put the card in, open the system menu and choose the "
    "file to load. The terminal checks the file before it replaces the application in flash.\n"
    "<a href=SystemMenu>Back to the system menu</a>";

// No \n is needed before the last link, because the closing list tag already starts a new line at
// the outer margin.
const char kDiagnostics[] =
    "<h1>Diagnostics</h1>\n"
    "The diagnostic screens show what the terminal noticed while it ran.\n"
    "<ul><li><a href=ErrorHistory>Error history</a><li><a href=TraceHistory>Trace history</a></ul>"
    "<a href=SystemMenu>Back to the system menu</a>";

const char kErrorHistory[] =
    "<h1>Error History</h1>\n"
    "The error history keeps the last errors with their time, class and place, newest first. It "
    "survives a restart.\n<a href=InvokeErrorHst>Show the error history</a>";

const char kTraceHistory[] =
    "<h1>Trace History</h1>\n"
    "The trace history lists the latest messages of the runtime, the CAN driver and the protocols.\n"
    "<a href=InvokeTraceHst>Show the trace history</a>";

const char kShutdown[] =
    "<h1>Shutdown Screen</h1>\n"
    "The shutdown screen offers to switch off, to restart the application, to open the system menu or "
    "to wait for the supply to come back.\n"
    "<a href=InvokeShutdown>Open the shutdown screen</a>\n<a href=SystemMenu>System menu</a>";

// The f tag takes a colour number, and its closing tag returns to the normal text colour, not to
// an earlier one.
const char kSnooper[] =
    "<h1>CAN Snooper Help</h1>\n"
    "The snooper lists the frames seen on the bus, one line per identifier: identifier, length, data "
    "bytes and the time since it was last seen. New identifiers appear in <f=2>colour</f> for a moment, "
    "changed bytes are highlighted.\n"
    "<a href=InvokeSnooper>Start the snooper</a>\n<a href=SnooperMenu>Its menu</a>\n"
    "<a href=SnooperErrors>CAN error display</a>\n<a href=Index>Help index</a>";

const char kSnooperMenu[] =
    "<h1>CAN Snooper Menu</h1>\n"
    "The menu of the snooper starts and stops recording, sets filters, chooses the display format and "
    "writes a dump of what was seen to a file.\n<a href=SnooperSigDec>Signal decoders</a>";

// Each li starts its own line and draws a bullet, so the items carry no \n.
const char kCanErrors[] =
    "<h1>CAN Error Display</h1>\n"
    "The error flags of the CAN controller:\n"
    "<ul><li>RX Overflow: frames came faster than they were read."
    "<li>TX Overflow: more frames were to be sent than the queue holds."
    "<li>IRQ failed: the controller stopped reporting."
    "<li>No TX-Ack: nobody acknowledged a sent frame; the terminal may be alone on the bus.</ul>";

const char kSigDec[] =
    "<h1>CAN Snooper Signal Decoder</h1>\n"
    "A signal decoder shows chosen bits of a frame as a value with its unit, using the signal "
    "definitions of the application.\n<a href=SnooperMain>Back to the snooper</a>";

struct Target {
  const char* name;
  int number;
};
// Numbers up to 50 are pages; those from 101 are actions and each needs its case in
// HelpWnd_FollowLink. "SnooperMenu" gives 11, the page kSnooperMenu, while "InvokeSnooper" gives
// 105, which sends request 40. ParseTag limits names to 23 characters without digits.
const Target kTargets[] = {
    {"Index", 1}, {"BuiltinIndex", 50}, {"SystemMenu", 2}, {"CAN_Settings", 3}, {"FileTransfer", 4},
    {"Diagnostics", 5}, {"ErrorHistory", 6}, {"TraceHistory", 7}, {"Shutdown", 9}, {"SnooperMain", 10},
    {"SnooperMenu", 11}, {"SnooperErrors", 12}, {"SnooperSigDec", 13}, {"InvokeSetup", 101},
    {"InvokeNWSetup", 102}, {"InvokeCANSettings", 103}, {"InvokeShutdown", 104}, {"InvokeSnooper", 105},
    {"InvokeErrorHst", 106}, {"InvokeTraceHst", 107},
};

}  // namespace

// The returned texts are static and must not be freed. Numbers without a text here, such as 8 or
// the -1 of an unknown name, give null, so callers have to check.
const char* HelpWnd_BuiltinPage(int number) {
  switch (number) {
    case 1:
    case 50: return kIndex;
    case 2: return kSystemMenu;
    case 3: return kCanSettings;
    case 4: return kFileTransfer;
    case 5: return kDiagnostics;
    case 6: return kErrorHistory;
    case 7: return kTraceHistory;
    case 9: return kShutdown;
    case 10: return kSnooper;
    case 11: return kSnooperMenu;
    case 12: return kCanErrors;
    case 13: return kSigDec;
    default: return nullptr;
  }
}

// Upper and lower case are treated alike, so "index" finds page 1; a null or unknown name gives
// -1, which is no page and no action.
int HelpWnd_LinkTarget(const char* name) {
  if (!name) return -1;
  for (const Target& t : kTargets)
    if (strcasecmp(t.name, name) == 0) return t.number;
  return -1;
}
