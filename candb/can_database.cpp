#include "candb/can_database.h"

#include "terminal/core/log_call.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

CdbObjectCounters CdbCounters;
int CdbDebugSwitch = 0;

namespace {
CdbMsgBoxHook msgBoxHook = nullptr;

// Lists shorter than this are searched linearly; longer ones get a hash index beside the list.
constexpr int kIndexFrom = 16;

// Raised whenever an object that sits in an indexed list is renamed; an index built before that
// is rebuilt at its next use, so lookups always agree with the linear first-match search.
uint64_t renameEpoch = 1;

char* NewGuardedText(const char* text, int32_t* bufferLength) {
  size_t n = std::strlen(text);
  char* p = new char[n + 2];
  std::memcpy(p, text, n + 1);
  p[n + 1] = 'i';
  *bufferLength = int32_t(n + 2);
  ++CdbCounters.dynObj;
  return p;
}
}  // namespace

// Open addressing over (name, object) pairs; the first object of a name wins, like the linear
// search it stands beside.
struct CdbNameIndex {
  struct Slot {
    const char* name = nullptr;
    void* item = nullptr;
    uint32_t hash = 0;
  };
  uint64_t epoch = 0;
  std::vector<Slot> slots;
  size_t used = 0;

  static uint32_t Hash(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s) h = (h ^ uint8_t(*s)) * 16777619u;
    return h;
  }
  void Clear() {
    slots.assign(64, Slot{});
    used = 0;
  }
  void Insert(const char* name, void* item) {
    if ((used + 1) * 2 > slots.size()) Grow();
    uint32_t h = Hash(name);
    size_t mask = slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (!slot.name) {
        slot = Slot{name, item, h};
        ++used;
        return;
      }
      if (slot.hash == h && std::strcmp(slot.name, name) == 0) return;
    }
  }
  void* Find(const char* name) const {
    uint32_t h = Hash(name);
    size_t mask = slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (!slot.name) return nullptr;
      if (slot.hash == h && std::strcmp(slot.name, name) == 0) return slot.item;
    }
  }
  void Grow() {
    std::vector<Slot> old(slots.size() * 2);
    old.swap(slots);
    size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
      if (!s.name) continue;
      size_t i = s.hash & mask;
      while (slots[i].name) i = (i + 1) & mask;
      slots[i] = s;
    }
  }
};

struct CdbValueIndex {
  std::unordered_map<int32_t, CANdbValueTableEntry*> map;
};

namespace {
template <class T>
T* FindByName(std::unique_ptr<CdbNameIndex>& index, T* first, int count, const char* name) {
  if (!name) return nullptr;
  if (count < kIndexFrom) {
    for (T* p = first; p; p = p->next)
      if (p->name && std::strcmp(p->name, name) == 0) return p;
    return nullptr;
  }
  if (!index) index = std::make_unique<CdbNameIndex>();
  if (index->epoch != renameEpoch) {
    index->Clear();
    for (T* p = first; p; p = p->next)
      if (p->name) index->Insert(p->name, p);
    index->epoch = renameEpoch;
  }
  return static_cast<T*>(index->Find(name));
}

template <class T>
void IndexAppended(std::unique_ptr<CdbNameIndex>& index, T* item) {
  if (index && index->epoch == renameEpoch && item->name) index->Insert(item->name, item);
}
}  // namespace

char* CdbNewText(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* p = new char[n];
  std::memcpy(p, text, n);
  ++CdbCounters.dynObj;
  return p;
}

void CdbFreeText(char*& text) {
  if (!text) return;
  delete[] text;
  text = nullptr;
  --CdbCounters.dynObj;
}

static void ReplaceText(char*& field, const char* text) {
  CdbFreeText(field);
  field = CdbNewText(text);
}

void CdbSetMsgBoxHook(CdbMsgBoxHook hook) { msgBoxHook = hook; }

int CdbAskUser(const char* text, const char* caption, unsigned style, int helpTopic) {
  return msgBoxHook ? msgBoxHook(text, caption, style, helpTopic) : 1;
}

void CdbShowDebugInfo(const char* stage) {
  char text[600];
  int n = std::snprintf(text, sizeof text, "Debug Info:\r\n %s\r\n\n", stage ? stage : "");
  if (n < 0) n = 0;
  if (n >= int(sizeof text)) n = int(sizeof text) - 1;
  const CdbObjectCounters& c = CdbCounters;
  std::snprintf(text + n, sizeof text - n,
                "DynObj=%d Values=%d AttrDefs=%d Attrs=%d AttrLists=%d\r\nSignals=%d Messages=%d Nodes=%d CanDbs=%d.",
                c.dynObj, c.values, c.attrDefs, c.attrs, c.attrLists, c.signals, c.messages, c.nodes, c.canDbs);
  CdbAskUser(text, "CANdb debugging info", 0, -1);
}

CANdbAttribute::CANdbAttribute(CANdbAttributeDefinition* def)
    : definition(def), valueType(def ? def->valueType : CDB_ATTR_NONE) {
  ++CdbCounters.dynObj;
  ++CdbCounters.attrs;
}

CANdbAttribute::~CANdbAttribute() {
  CdbFreeText(text);
  --CdbCounters.dynObj;
  --CdbCounters.attrs;
}

void CANdbAttribute::SetText(const char* newText) {
  if (valueType == CDB_ATTR_STRING) ReplaceText(text, newText);
}

CANdbAttributeList::CANdbAttributeList() { ++CdbCounters.attrLists; }

CANdbAttributeList::~CANdbAttributeList() {
  while (first) {
    CANdbAttribute* next = first->next;
    delete first;
    first = next;
  }
  --CdbCounters.attrLists;
}

void CANdbAttributeList::Append(CANdbAttribute* attr) {
  if (!attr) return;
  attr->next = nullptr;
  if (last) last->next = attr;
  else first = attr;
  last = attr;
}

CANdbNode::CANdbNode() {
  ++CdbCounters.dynObj;
  ++CdbCounters.nodes;
}

CANdbNode::~CANdbNode() {
  CdbFreeText(name);
  --CdbCounters.dynObj;
  --CdbCounters.nodes;
}

void CANdbNode::SetName(const char* text) {
  ReplaceText(name, text);
  if (listed) ++renameEpoch;
}

CANdbValueTableEntry::CANdbValueTableEntry(int32_t v, const char* t) : text(CdbNewText(t)), value(v) {
  ++CdbCounters.dynObj;
  ++CdbCounters.values;
}

CANdbValueTableEntry::~CANdbValueTableEntry() {
  CdbFreeText(text);
  --CdbCounters.dynObj;
  --CdbCounters.values;
}

EnumEntry::EnumEntry(const char* t, int32_t v) : value(v) {
  text = NewGuardedText(t ? t : "", &bufferLength);
  ++CdbCounters.dynObj;
}

EnumEntry::~EnumEntry() {
  // A damaged guard is no reason to end the program; it is reported and the text released.
  if (text[bufferLength - 1] != 'i') LogMessage(LOG_ERROR, "CANdb: enumeration text buffer corrupted");
  delete[] text;
  --CdbCounters.dynObj;
  --CdbCounters.dynObj;
}

CANdbSignal::CANdbSignal() {
  ++CdbCounters.dynObj;
  ++CdbCounters.signals;
}

CANdbSignal::~CANdbSignal() {
  CdbFreeText(name);
  CdbFreeText(comment);
  CdbFreeText(unit);
  while (firstValue) {
    CANdbValueTableEntry* n = firstValue->next;
    delete firstValue;
    firstValue = n;
  }
  while (firstReceiver) {
    CANdbNode* n = firstReceiver->next;
    delete firstReceiver;
    firstReceiver = n;
  }
  --CdbCounters.dynObj;
  --CdbCounters.signals;
}

void CANdbSignal::SetName(const char* text) {
  ReplaceText(name, text);
  if (message) ++renameEpoch;
}
void CANdbSignal::SetUnit(const char* text) { ReplaceText(unit, text); }
void CANdbSignal::SetComment(const char* text) { ReplaceText(comment, text); }

void CANdbSignal::AddReceiver(const char* receiverName) {
  CANdbNode* node = new CANdbNode;
  node->SetName(receiverName);
  if (lastReceiver) lastReceiver->next = node;
  else firstReceiver = node;
  lastReceiver = node;
}

int CANdbSignal::AddValueDescription(int32_t value, const char* text) {
  if (!text || FindValueDescription(value)) return -1;
  CANdbValueTableEntry* entry = new CANdbValueTableEntry(value, text);
  if (lastValue) lastValue->next = entry;
  else firstValue = entry;
  lastValue = entry;
  ++valueCount;
  if (valueIndex) valueIndex->map.emplace(value, entry);
  return 0;
}

const char* CANdbSignal::FindValueDescription(int32_t value) const {
  if (valueCount < kIndexFrom) {
    for (const CANdbValueTableEntry* e = firstValue; e; e = e->next)
      if (e->value == value) return e->text;
    return nullptr;
  }
  auto& index = const_cast<std::unique_ptr<CdbValueIndex>&>(valueIndex);
  if (!index) {
    index = std::make_unique<CdbValueIndex>();
    for (CANdbValueTableEntry* e = firstValue; e; e = e->next) index->map.emplace(e->value, e);
  }
  auto it = index->map.find(value);
  return it == index->map.end() ? nullptr : it->second->text;
}

int CANdbSignal::ValueDescriptionCount() const { return valueCount; }

bool CANdbSignal::GetValueDescription(int index, int32_t* value, char* buffer, int size) const {
  if (index < 0) return false;
  const CANdbValueTableEntry* e = firstValue;
  for (int i = 0; e && i < index; ++i) e = e->next;
  if (!e) return false;
  if (value) *value = e->value;
  if (buffer && size > 0) {
    size_t n = std::strlen(e->text);
    if (n > size_t(size - 1)) n = size_t(size - 1);
    std::memcpy(buffer, e->text, n);
    buffer[n] = 0;
  }
  return true;
}

CANdbMessage::CANdbMessage() {
  ++CdbCounters.dynObj;
  ++CdbCounters.messages;
}

CANdbMessage::~CANdbMessage() {
  CdbFreeText(name);
  CdbFreeText(comment);
  CdbFreeText(transmitter);
  while (firstSignal) {
    CANdbSignal* n = firstSignal->next;
    delete firstSignal;
    firstSignal = n;
  }
  --CdbCounters.dynObj;
  --CdbCounters.messages;
}

void CANdbMessage::SetName(const char* text) { ReplaceText(name, text); }
void CANdbMessage::SetTransmitter(const char* text) { ReplaceText(transmitter, text); }
void CANdbMessage::SetComment(const char* text) { ReplaceText(comment, text); }

int CANdbMessage::AddSignal(CANdbSignal* signal) {
  if (!signal) return -1;
  signal->next = nullptr;
  signal->message = this;
  if (lastSignal) lastSignal->next = signal;
  else firstSignal = signal;
  lastSignal = signal;
  ++signalCount;
  IndexAppended(signalIndex, signal);
  return 0;
}

CANdbSignal* CANdbMessage::FindSignal(const char* signalName) {
  return FindByName(signalIndex, firstSignal, signalCount, signalName);
}

CANdbSignal* CANdbMessage::FindMultiplexor() {
  for (CANdbSignal* s = firstSignal; s; s = s->next)
    if (s->multiplexor) return s;
  return nullptr;
}

CANdbSignal* CANdbMessage::FirstSignal() { return signalCursor = firstSignal; }

CANdbSignal* CANdbMessage::NextSignal() {
  if (signalCursor) signalCursor = signalCursor->next;
  return signalCursor;
}

CANdbAttributeDefinition::CANdbAttributeDefinition() {
  ++CdbCounters.dynObj;
  ++CdbCounters.attrDefs;
}

CANdbAttributeDefinition::~CANdbAttributeDefinition() {
  ReleaseTypeData();
  CdbFreeText(name);
  --CdbCounters.dynObj;
  --CdbCounters.attrDefs;
}

void CANdbAttributeDefinition::SetName(const char* text) {
  ReplaceText(name, text);
  if (listed) ++renameEpoch;
}

void CANdbAttributeDefinition::ReleaseTypeData() {
  while (firstEnum) {
    EnumEntry* n = firstEnum->next;
    delete firstEnum;
    firstEnum = n;
  }
  lastEnum = nullptr;
  CdbFreeText(defaultText);
}

void CANdbAttributeDefinition::SetType(uint8_t type) {
  ReleaseTypeData();
  valueType = type;
  intMin = intMax = intDefault = 0;
  floatMin = floatMax = floatDefault = 0.0;
  enumDefault = 0;
}

int CANdbAttributeDefinition::AddEnumText(const char* text, int32_t value) {
  if (valueType != CDB_ATTR_ENUM || !text) return -1;
  EnumEntry* e = new EnumEntry(text, value);
  if (lastEnum) lastEnum->next = e;
  else firstEnum = e;
  lastEnum = e;
  return 0;
}

int CANdbAttributeDefinition::EnumIndex(const char* text) const {
  if (valueType != CDB_ATTR_ENUM || !text) return -1;
  for (const EnumEntry* e = firstEnum; e; e = e->next)
    if (std::strcmp(e->text, text) == 0) return e->value;
  return -1;
}

void CANdbAttributeDefinition::SetDefaultText(const char* text) { ReplaceText(defaultText, text); }

CANdb::CANdb() {
  std::memset(tokenText, 0, sizeof tokenText);
  tokenText[TOKEN_SIZE - 1] = 'i';
  hashTable = new HashEntry[HASH_SIZE];
  ++CdbCounters.dynObj;   // the slot array
  ++CdbCounters.dynObj;
  ++CdbCounters.canDbs;
}

CANdb::~CANdb() {
  for (uint32_t i = 0; i < HASH_SIZE; ++i) {
    HashEntry* slot = hashTable[i].next;
    while (slot) {
      HashEntry* n = slot->next;
      delete slot;
      --CdbCounters.dynObj;
      slot = n;
    }
  }
  delete[] hashTable;
  hashTable = nullptr;
  --CdbCounters.dynObj;
  CdbFreeText(comment);
  CdbFreeText(name);
  CdbFreeText(filePath);
  while (firstMessage) {
    CANdbMessage* n = firstMessage->next;
    delete firstMessage;
    firstMessage = n;
  }
  while (firstDefinition) {
    CANdbAttributeDefinition* n = firstDefinition->next;
    delete firstDefinition;
    firstDefinition = n;
  }
  while (firstNode) {
    CANdbNode* n = firstNode->next;
    delete firstNode;
    firstNode = n;
  }
  if (tokenText[TOKEN_SIZE - 1] != 'i') Error("String buffer corrupted");
  CloseFile();
  --CdbCounters.dynObj;
  --CdbCounters.canDbs;
}

int CANdb::AddNode(CANdbNode* node) {
  if (!node) return -1;
  node->next = nullptr;
  node->listed = true;
  if (lastNode) lastNode->next = node;
  else firstNode = node;
  lastNode = node;
  ++nodeCount;
  IndexAppended(nodeIndex, node);
  return 0;
}

CANdbNode* CANdb::FindNode(const char* nodeName) { return FindByName(nodeIndex, firstNode, nodeCount, nodeName); }

int CANdb::AddMessage(CANdbMessage* message) {
  if (!message) return -1;
  HashEntry& head = hashTable[message->identifier % HASH_SIZE];
  if (!head.message) {
    head.message = message;
  } else {
    // Later messages of a bucket go directly behind its head: first, then newest first.
    HashEntry* slot = new HashEntry;
    ++CdbCounters.dynObj;
    slot->message = message;
    slot->next = head.next;
    head.next = slot;
  }
  message->next = nullptr;
  if (lastMessage) lastMessage->next = message;
  else firstMessage = message;
  lastMessage = message;
  ++messageCount;
  return 0;
}

CANdbMessage* CANdb::FindMessage(uint32_t key) {
  for (HashEntry* slot = &hashTable[key % HASH_SIZE]; slot; slot = slot->next) {
    CANdbMessage* m = slot->message;
    if (!m) continue;
    if (m->identifier == key) return m;
    if (m->extended && (key & 0x80000000u) && (m->identifier & 0x7FFFFFFFu) == (key & 0x7FFFFFFFu)) return m;
  }
  return nullptr;
}

CANdbMessage* CANdb::FirstMessage() { return messageCursor = firstMessage; }

CANdbMessage* CANdb::NextMessage() {
  if (messageCursor) messageCursor = messageCursor->next;
  return messageCursor;
}

int CANdb::AddAttributeDefinition(CANdbAttributeDefinition* def) {
  if (!def) return 0;
  def->next = nullptr;
  def->listed = true;
  if (lastDefinition) lastDefinition->next = def;
  else firstDefinition = def;
  lastDefinition = def;
  ++definitionCount;
  IndexAppended(definitionIndex, def);
  return 0;
}

CANdbAttributeDefinition* CANdb::FindAttributeDefinition(const char* defName) {
  return FindByName(definitionIndex, firstDefinition, definitionCount, defName);
}

void CANdb::SetName(const char* text) { ReplaceText(name, text); }
void CANdb::SetComment(const char* text) { ReplaceText(comment, text); }
