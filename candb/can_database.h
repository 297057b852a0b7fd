// can_database.h — one CAN database in memory while it is imported: nodes, messages with their
// signals, receivers and value descriptions, attribute definitions and values, plus the working
// state of the DBC reader (dbc_reader.h). Every object lives on the heap and is owned by exactly one
// parent; destroying the CANdb destroys the whole tree. Texts are private copies (nullptr = none).
// Messages are found by identifier through a 2048-slot hash; names are found by first exact match.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CANdb;
class CANdbMessage;
class CANdbSignal;
class CANdbAttributeDefinition;
struct CdbTokenValue;   // dbc_reader.h

// Small objects and texts of this module come from a pool that is handed back to the system as
// soon as the last of them is released (after an import, when its CANdb is destroyed). The pool
// is not locked: CANdb objects are created and destroyed on one thread (the GUI thread).
void* CdbAllocate(std::size_t bytes);
void  CdbRelease(void* block, std::size_t bytes);
#define CDB_POOLED_OBJECT                                                      \
  static void* operator new(std::size_t n) { return CdbAllocate(n); }        \
  static void operator delete(void* p, std::size_t n) { CdbRelease(p, n); }

// Program-wide object counters, shown by CdbShowDebugInfo.
struct CdbObjectCounters {
  int dynObj = 0;     // every object and text of this module
  int values = 0;     // value descriptions
  int attrDefs = 0;
  int attrs = 0;
  int attrLists = 0;  // embedded lists included
  int signals = 0;
  int messages = 0;
  int nodes = 0;      // receivers included
  int canDbs = 0;
};
extern CdbObjectCounters CdbCounters;

// The CANdb tab's debug switch; while on, the import shows the counters at its stages.
extern int CdbDebugSwitch;

// The import asks the user through this hook (the tool's message box: text, caption, style flags,
// help topic or -1; returns the button: 1 OK, 2 Cancel, 6 Yes, 7 No). Without a hook every question
// gets the answer OK. The tool side installs ShowMsgBox (shell/msg_box.h) here.
using CdbMsgBoxHook = int (*)(const char* text, const char* caption, int style, int helpTopic);
void CdbSetMsgBoxHook(CdbMsgBoxHook hook);
int  CdbAskUser(const char* text, const char* caption, int style, int helpTopic);

// Shows the nine counters with the stage text in a message box.
void CdbShowDebugInfo(const char* stage);

// Attribute value types and object kinds.
constexpr uint8_t CDB_ATTR_NONE = 0, CDB_ATTR_INT = 1, CDB_ATTR_HEX = 2, CDB_ATTR_FLOAT = 3,
                  CDB_ATTR_ENUM = 4, CDB_ATTR_STRING = 5;
constexpr uint8_t CDB_OBJ_DATABASE = 1, CDB_OBJ_SIGNAL = 2, CDB_OBJ_NODE = 3, CDB_OBJ_MESSAGE = 4,
                  CDB_OBJ_ENVVAR = 5;
// Messages the reader reads but the import leaves out: an identifier outside the CAN identifier
// range (standard above 0x7FF, extended above 0x1FFFFFFF), and the pseudo message (extended
// identifier 0x40000000) that holds the signals that belong to no frame.
constexpr uint8_t CDB_MSG_KEPT = 0, CDB_MSG_BAD_ID = 1, CDB_MSG_NO_FRAME = 2;
// Signal value types.
constexpr uint8_t CDB_VT_NOT_SET = 0, CDB_VT_SIGNED = 1, CDB_VT_UNSIGNED = 2, CDB_VT_FLOAT = 3,
                  CDB_VT_DOUBLE = 4;

class CANdbAttribute {
 public:
  CDB_POOLED_OBJECT
  explicit CANdbAttribute(CANdbAttributeDefinition* def);
  ~CANdbAttribute();
  CANdbAttribute(const CANdbAttribute&) = delete;
  CANdbAttribute& operator=(const CANdbAttribute&) = delete;
  void SetText(const char* text);   // STRING attributes only

  CANdbAttributeDefinition* definition;   // not owned
  uint8_t valueType;
  CANdbAttribute* next = nullptr;
  int32_t intValue = 0;     // INT, HEX, ENUM (the number as written)
  double floatValue = 0.0;  // FLOAT
  char* text = nullptr;     // STRING
};

class CANdbAttributeList {
 public:
  CANdbAttributeList();
  ~CANdbAttributeList();
  CANdbAttributeList(const CANdbAttributeList&) = delete;
  CANdbAttributeList& operator=(const CANdbAttributeList&) = delete;
  void Append(CANdbAttribute* attr);

  CANdbAttribute* first = nullptr;
  CANdbAttribute* last = nullptr;
};

class CANdbNode {
 public:
  CDB_POOLED_OBJECT
  CANdbNode();
  ~CANdbNode();
  CANdbNode(const CANdbNode&) = delete;
  CANdbNode& operator=(const CANdbNode&) = delete;
  void SetName(const char* text);

  char* name = nullptr;
  CANdbNode* next = nullptr;
  CANdbAttributeList attributes;
  bool listed = false;   // entered with CANdb::AddNode (receivers are not)
};

class CANdbValueTableEntry {
 public:
  CDB_POOLED_OBJECT
  CANdbValueTableEntry(int64_t value, const char* text, bool beyondInt64 = false);
  ~CANdbValueTableEntry();
  CANdbValueTableEntry(const CANdbValueTableEntry&) = delete;
  CANdbValueTableEntry& operator=(const CANdbValueTableEntry&) = delete;

  char* text = nullptr;
  int64_t value;   // as the file writes it: 4294967295 of a 32-bit unsigned signal stays that
  // The value is an unsigned one from 2^63 on (18446744073709551615 of a 64-bit unsigned signal),
  // held as its 64 bits.
  bool beyondInt64 = false;
  CANdbValueTableEntry* next = nullptr;
};

class EnumEntry {
 public:
  EnumEntry(const char* text, int32_t value);
  ~EnumEntry();
  EnumEntry(const EnumEntry&) = delete;
  EnumEntry& operator=(const EnumEntry&) = delete;

  char* text = nullptr;   // one byte beyond the terminator holds the guard 'i'
  int32_t value;
  int32_t bufferLength;   // text length + 2
  EnumEntry* next = nullptr;
};

struct CdbNameIndex;   // lookup aid beside the linear lists of long name lists
struct CdbValueIndex;

class CANdbSignal {
 public:
  CDB_POOLED_OBJECT
  CANdbSignal();
  ~CANdbSignal();
  CANdbSignal(const CANdbSignal&) = delete;
  CANdbSignal& operator=(const CANdbSignal&) = delete;
  void SetName(const char* text);
  void SetUnit(const char* text);
  void SetComment(const char* text);
  void AddReceiver(const char* name);
  // -1 no text or value taken (values compare by their 64 bits)
  int  AddValueDescription(int64_t value, const char* text, bool beyondInt64 = false);
  const char* FindValueDescription(int64_t value) const;
  int  ValueDescriptionCount() const;
  bool GetValueDescription(int index, int64_t* value, char* buffer, int size) const;

  char* name = nullptr;
  char* comment = nullptr;
  char* unit = nullptr;
  double minimum = 0.0, maximum = 0.0;
  double offset = 0.0;
  double factor = 1.0;
  int32_t startBit = 0;        // Motorola: position of the least significant bit
  int32_t length = 0;
  // Start bit and length as the file writes them (a Motorola start bit: its most significant bit),
  // for the check of the signal's place and the log lines that name them.
  int64_t writtenStart = 0, writtenLength = 0;
  int32_t multiplexValue = -1;
  uint8_t multiplexor = 0;     // also for a multiplexed multiplexor (indicator mNM)
  uint8_t motorola = 0;
  uint8_t valueType = CDB_VT_NOT_SET;
  CANdbValueTableEntry* firstValue = nullptr;
  CANdbValueTableEntry* lastValue = nullptr;
  CANdbSignal* next = nullptr;
  CANdbAttributeList attributes;
  CANdbMessage* message = nullptr;   // not owned
  CANdbNode* firstReceiver = nullptr;
  CANdbNode* lastReceiver = nullptr;
  // Of several multiplexors in a message, the one that selects this signal, as the file's
  // multiplexor-value statement names it (not owned; none: the message's top multiplexor), and the
  // values it gives when they say more than the multiplex value ("3-5,7-7"; none otherwise).
  CANdbSignal* muxer = nullptr;
  char* muxRanges = nullptr;
  int32_t line = 0;            // the line of its statement

 private:
  CdbValueIndex& ValueIndex() const;   // built on first use, then kept up to date
  int valueCount = 0;
  std::unique_ptr<CdbValueIndex> valueIndex;
};

class CANdbMessage {
 public:
  CDB_POOLED_OBJECT
  CANdbMessage();
  ~CANdbMessage();
  CANdbMessage(const CANdbMessage&) = delete;
  CANdbMessage& operator=(const CANdbMessage&) = delete;
  void SetName(const char* text);
  void SetTransmitter(const char* text);
  void SetComment(const char* text);
  int  AddSignal(CANdbSignal* signal);
  CANdbSignal* FindSignal(const char* name);
  CANdbSignal* FindMultiplexor();
  // The multiplexor that is not multiplexed itself (the first such), else FindMultiplexor().
  CANdbSignal* FindTopMultiplexor();
  CANdbSignal* FirstSignal();
  CANdbSignal* NextSignal();

  char* name = nullptr;
  char* comment = nullptr;
  char* transmitter = nullptr;
  uint32_t identifier = 0;      // bit 31 always clear
  CANdbSignal* firstSignal = nullptr;
  CANdbSignal* lastSignal = nullptr;
  CANdbSignal* signalCursor = nullptr;
  int32_t signalCount = 0;
  int32_t dlc = 0;
  uint8_t extended = 0;
  uint8_t leftOut = CDB_MSG_KEPT;   // why the import leaves it out of the table
  bool sharesIdentifier = false;    // another message of the file has its identifier
  int32_t line = 0;                 // the line of its statement
  CANdbAttributeList attributes;
  CANdbMessage* next = nullptr;

 private:
  std::unique_ptr<CdbNameIndex> signalIndex;
};

class CANdbAttributeDefinition {
 public:
  CANdbAttributeDefinition();
  ~CANdbAttributeDefinition();
  CANdbAttributeDefinition(const CANdbAttributeDefinition&) = delete;
  CANdbAttributeDefinition& operator=(const CANdbAttributeDefinition&) = delete;
  void SetName(const char* text);
  void SetType(uint8_t type);
  int  AddEnumText(const char* text, int32_t value);
  int  EnumIndex(const char* text) const;
  void SetDefaultText(const char* text);

  uint8_t valueType = CDB_ATTR_NONE;
  uint8_t objectKind = CDB_OBJ_DATABASE;
  char* name = nullptr;
  CANdbAttributeDefinition* next = nullptr;
  // INT and HEX
  int32_t intMin = 0, intMax = 0, intDefault = 0;
  // FLOAT
  double floatMin = 0.0, floatMax = 0.0, floatDefault = 0.0;
  // ENUM (default: value of the default text, -1 when it is not among the texts)
  EnumEntry* firstEnum = nullptr;
  EnumEntry* lastEnum = nullptr;
  int32_t enumDefault = 0;
  // STRING
  char* defaultText = nullptr;
  bool listed = false;   // entered with CANdb::AddAttributeDefinition

 private:
  void ReleaseTypeData();
};

class CANdb {
 public:
  static constexpr int TOKEN_SIZE = 1000;   // token text; its last byte is the guard 'i'
  static constexpr uint32_t HASH_SIZE = 2048;

  struct HashEntry {
    CDB_POOLED_OBJECT
    CANdbMessage* message = nullptr;
    HashEntry* next = nullptr;
  };

  CANdb();
  ~CANdb();
  CANdb(const CANdb&) = delete;
  CANdb& operator=(const CANdb&) = delete;

  int  AddNode(CANdbNode* node);
  CANdbNode* FindNode(const char* name);
  int  AddMessage(CANdbMessage* message);
  CANdbMessage* FindMessage(uint32_t key);
  // The messages with this identifier (bit 31 clear) and frame format, in file order.
  std::vector<CANdbMessage*> MessagesWithIdentifier(uint32_t identifier, uint8_t extended);
  CANdbMessage* FirstMessage();
  CANdbMessage* NextMessage();
  int  AddAttributeDefinition(CANdbAttributeDefinition* def);
  CANdbAttributeDefinition* FindAttributeDefinition(const char* name);
  void SetName(const char* text);
  void SetComment(const char* text);

  // DBC reader (dbc_reader.cpp, dbc_tokenizer.cpp, dbc_annotations.cpp). ReadFile: -1 no path or an unreadable
  // file (why: readFailure); else 0. A statement that cannot be read costs that statement only: it is logged
  // with its line and the text skipped, and the reading goes on at the next keyword that starts a line.
  int  ReadFile(const char* path);
  int  NextToken(CdbTokenValue& value);
  // The pushed-back character, else the next byte of the input; -1 at its end.
  int  GetChar() {
    if (pushedBack) {
      int c = pushedBack;
      pushedBack = 0;
      return c;
    }
    if (inPos < inEnd) return *inPos++;
    return fileOpen ? -1 : NotOpenChar();
  }
  int  UngetChar(int c);
  int  SkipBlanks();
  int  ReadString();
  int  ReadNumber(int first, CdbTokenValue& value);
  void CloseFile();
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int  ParseMessage(CANdbMessage* message);
  int  ParseSignal(CANdbSignal* signal);
  // A signal met outside its message's block (after a statement that came between): it joins the
  // message read last; with none it is left out, and the log names it.
  int  ParseLateSignal(CANdbMessage* message);
  int  ParseAttributeDefinition();
  int  ParseAttributeDefault();
  int  ParseAttributeValue();

  char tokenText[TOKEN_SIZE];
  char* filePath = nullptr;
  uint8_t pushedBack = 0;
  int32_t messageCount = 0;
  char* name = nullptr;
  char* comment = nullptr;
  uint8_t loaded = 0;
  CANdbMessage* firstMessage = nullptr;
  CANdbMessage* lastMessage = nullptr;
  CANdbMessage* messageCursor = nullptr;
  uint32_t hashSize = HASH_SIZE;
  HashEntry* hashTable = nullptr;
  CANdbNode* firstNode = nullptr;
  CANdbNode* lastNode = nullptr;
  CANdbAttributeDefinition* firstDefinition = nullptr;
  CANdbAttributeDefinition* lastDefinition = nullptr;
  CANdbAttributeList attributes;
  int32_t line = 1;
  // What the last read skipped: statements that could not be read, and the signals lost with them;
  // statements for a message or signal the file lacks; value descriptions whose value is not
  // written as a whole 64-bit number; float or double value types refused for a signal of another
  // length; NUL characters of texts (left out); messages with the identifier of an earlier
  // message; messages whose frame length no CAN frame has.
  int32_t badStatements = 0;
  int32_t signalsInBadStatements = 0;
  int32_t statementsWithoutTarget = 0;
  int32_t badValueDescriptions = 0;
  int32_t badValueTypes = 0;
  int32_t nulCharacters = 0;
  int32_t sharedIdMessages = 0;
  int32_t badLengthMessages = 0;
  std::string readFailure;   // why ReadFile could not read the file

 private:
  int  ScanToken(CdbTokenValue& value);
  inline int ReadToken(CdbTokenValue& value);   // NextToken inlined for the reader (dbc_reader_helpers.h)
  int  ParseComment();
  int  ParseSignalValueType();
  int  ParseValueDescriptions();
  int  ParseMultiplexorValues();
  int  SkipStatement(int tok, CdbTokenValue& value);
  bool StartsStatement(int tok) const;
  bool EndsWithoutSemicolon(int tok);
  void BeginStatement(const char* keyword);
  int  SkipBadStatement(CdbTokenValue& value, bool withSignals);
  void CheckIdentifier(CANdbMessage* message);
  void CheckFrameLength(CANdbMessage* message);
  void CheckSharedIdentifier(CANdbMessage* message);
  void NoTarget(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Unreadable(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool DigitWordIsName(int first) const;
  int  ReadWord(int first, int limit);
  void ErrorAtLine(int atLine, const char* text);
  void LogAtLine(int level, int atLine, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void LogAtLineV(int level, int atLine, const char* format, va_list ap) __attribute__((format(printf, 4, 0)));

  int  NotOpenChar();
  int  ReadNumberFast(int first, CdbTokenValue& value);
  int  ConvertNumber(int n, bool isFloat, CdbTokenValue& value);

  // The open input: the whole file, read at once, line ends already made single line feeds.
  char* fileData = nullptr;
  size_t fileCapacity = 0;
  const unsigned char* inPos = nullptr;
  const unsigned char* inEnd = nullptr;
  bool fileOpen = false;
  // The token read last: its code, where it begins, whether it is the first of its line; the line
  // on which the token before it ended.
  int lastToken = 0;
  const unsigned char* tokenStart = nullptr;
  bool tokenAtLineStart = false;
  int32_t lastEndLine = 0;
  // The statement being read: its first token, its line and its keyword.
  const unsigned char* statementStart = nullptr;
  int32_t statementLine = 0;
  const char* statementKeyword = "";
  int nodeCount = 0, definitionCount = 0;
  std::unique_ptr<CdbNameIndex> nodeIndex, definitionIndex;
};

// Private text copies, counted as objects of this module.
char* CdbNewText(const char* text);
void  CdbFreeText(char*& text);
