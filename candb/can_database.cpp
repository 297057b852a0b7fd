/*
 * Builds and tears down the in-memory tree of a CAN database and finds its parts by name, value or
 * message identifier. Adding an object links it at the tail of its parent's list and hands over
 * its ownership; once a list of nodes, signals or attribute definitions holds eight entries, a
 * hash index stands beside it. Renaming a listed object raises an epoch shared by all name
 * indexes, so each is rebuilt before its next use. Pooled objects and texts draw on one global
 * block pool, which frees its chunks when the last block comes back. Constructors raise the global
 * counters and destructors lower them again.
 */
#include "candb/can_database.h"

#if defined(__SANITIZE_ADDRESS__)
#define CDB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test needs an #if of its own: a preprocessor without __has_feature could not parse
// the call, even behind a defined() check on the same line.
#define CDB_ASAN 1
#endif
#endif
#ifdef CDB_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "terminal/core/log_call.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <unordered_map>
#include <vector>

CdbObjectCounters CdbCounters;
int CdbDebugSwitch = 0;

namespace {
CdbMsgBoxHook msgBoxHook = nullptr;

// Lists shorter than this are searched linearly; longer ones get a hash index beside the list.
constexpr int kIndexFrom = 8;

// Raised whenever an object that sits in an indexed list is renamed; an index built before that
// is rebuilt at its next use, so lookups always agree with the linear first-match search.
uint64_t renameEpoch = 1;

// For "abc" n is 3: five bytes are allocated, the terminator sits at index 3 and the guard at
// index 4. The buffer comes from new[], so it must go back through delete[] and not through
// CdbFreeText, which expects a marker byte before the text.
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
  // The name is borrowed from the object, not copied. Renaming frees that text, so a slot must not
  // be read once renameEpoch has moved on. A null name marks a free slot.
  struct Slot {
    const char* name = nullptr;
    void* item = nullptr;
    uint32_t hash = 0;
  };
  // Value of renameEpoch at the last fill. It starts at 0 while renameEpoch starts at 1, so a new
  // index counts as stale and is filled before its first lookup.
  uint64_t epoch = 0;
  std::vector<Slot> slots;
  size_t used = 0;

  static uint32_t Hash(const char* s) {
    uint32_t h = 2166136261u;
    // The cast to uint8_t gives bytes from 0x80 on the same hash whether char is signed or not.
    for (; *s; ++s) h = (h ^ uint8_t(*s)) * 16777619u;
    return h;
  }
  // The size stays a power of two because the probes use size - 1 as a mask. For 8 expected names
  // the loop needs at least 18 slots and stops at 32.
  void Clear(int expected) {
    size_t size = 16;
    while (size < size_t(expected) * 2 + 2) size *= 2;
    slots.assign(size, Slot{});
    used = 0;
  }
  void Insert(const char* name, void* item) {
    // At least half of the slots stay free, which is what ends the probe loops here and in Find.
    // With 32 slots the 17th name makes 34 > 32 and doubles the table first.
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
      // A name that is already present keeps its first object. Lists are entered from head to
      // tail, so this matches the first hit of a linear walk.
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
  // Entries move by their stored hash, without reading the names again. No comparison is needed,
  // because the old table held each name once.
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

// Holds plain pointers to entries that the signal's list owns. Nothing marks this index stale, so
// an entry's value must not change once the index exists.
struct CdbValueIndex {
  std::unordered_map<int64_t, CANdbValueTableEntry*> map;
  std::vector<CANdbValueTableEntry*> order;   // by position, so that listing all values stays linear
};

namespace {
// The count must be the true length of the list, since it alone decides between the walk and the
// index. Objects without a name are passed over on both paths.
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
    index->Clear(count);
    for (T* p = first; p; p = p->next)
      if (p->name) index->Insert(p->name, p);
    index->epoch = renameEpoch;
  }
  return static_cast<T*>(index->Find(name));
}

// Keeps the index up to date while the list grows, so that later lookups need not walk the
// (by then long cold) objects of the list to build it.
template <class T>
void IndexAppended(std::unique_ptr<CdbNameIndex>& index, T* first, int count, T* item) {
  // The item must already be linked and counted. The eighth arrival finds no index yet, so the
  // branch below builds one from the whole list, new item included.
  if (count < kIndexFrom) return;
  if (index && index->epoch == renameEpoch) {
    if (item->name) index->Insert(item->name, item);
  } else {
    // The result is dropped; the call is made because a lookup rebuilds a missing or stale index.
    FindByName(index, first, count, "");
  }
}
}  // namespace

namespace {
#ifdef CDB_ASAN
// Free and unused pool memory is poisoned, so that the sanitizer still catches every use of a
// released object.
void Poison(void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void Unpoison(void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
// Without the address sanitizer there is no shadow memory to mark.
void Poison(void*, size_t) {}
// Nothing was marked, so nothing is unmarked.
void Unpoison(void*, size_t) {}
#endif

// Segregated free lists over 64 KB chunks, for blocks up to 256 bytes in steps of 16.
struct BlockPool {
  static constexpr size_t kStep = 16, kClasses = 16, kChunk = 65536;
  // The link is stored in the released block itself, so the free lists need no memory of their
  // own.
  struct FreeBlock {
    FreeBlock* next;
  };
  struct Chunk {
    Chunk* next;
  };
  FreeBlock* freeLists[kClasses] = {};
  Chunk* chunks = nullptr;
  char* bump = nullptr;
  size_t left = 0;
  // Blocks handed out and not yet returned. When Put brings it to 0, no pointer into the chunks is
  // in use and all of them can be freed.
  size_t live = 0;

  // Sizes round up to a class: 16 bytes give class 0, 17 give class 1 with 32 bytes, and 256 give
  // class 15. The size must not be 0, because bytes - 1 would wrap around; Pooled keeps that case
  // out.
  void* Get(size_t bytes) {
    size_t cls = (bytes - 1) / kStep;
    ++live;
    size_t size = (cls + 1) * kStep;
    if (FreeBlock* b = freeLists[cls]) {
      // The mark must go before b->next is read, as the link lies inside the poisoned block.
      Unpoison(b, size);
      freeLists[cls] = b->next;
      return b;
    }
    // What is left of the previous chunk is given up until ReleaseAll. A new chunk offers 65520
    // bytes, enough for a block of any class.
    if (left < size) {
      Chunk* c = static_cast<Chunk*>(std::malloc(kChunk));
      if (!c) throw std::bad_alloc();
      c->next = chunks;
      chunks = c;
      // The chunk's link takes a full step of 16 bytes, so the blocks behind it keep the 16-byte
      // spacing from the start of the chunk. It is also left out of the poisoning, so ReleaseAll
      // can read it.
      bump = reinterpret_cast<char*>(c) + kStep;
      left = kChunk - kStep;
      Poison(bump, left);
    }
    void* p = bump;
    Unpoison(p, size);
    bump += size;
    left -= size;
    return p;
  }
  void Put(void* p, size_t bytes) {
    FreeBlock* b = static_cast<FreeBlock*>(p);
    size_t cls = (bytes - 1) / kStep;
    // The link is written before the block is poisoned; the other way round the sanitizer would
    // report this write.
    b->next = freeLists[cls];
    Poison(b, (cls + 1) * kStep);
    freeLists[cls] = b;
    if (--live == 0) ReleaseAll();
  }
  void ReleaseAll() {
    while (chunks) {
      Chunk* n = chunks->next;
      // The marks are removed before the memory goes back, so that they do not outlast the pool's
      // use of it.
      Unpoison(chunks, kChunk);
      std::free(chunks);
      chunks = n;
    }
    // The free blocks lay inside the chunks just freed, so the lists must be emptied before the
    // next Get.
    for (FreeBlock*& f : freeLists) f = nullptr;
    bump = nullptr;
    left = 0;
  }
};
// No destructor: objects released during the program's exit still find their pool.
BlockPool pool;

// The limit is 16 * 16 = 256 bytes. Requests of 0 bytes go to operator new.
inline bool Pooled(size_t bytes) { return bytes > 0 && bytes <= BlockPool::kStep * BlockPool::kClasses; }
}  // namespace

void* CdbAllocate(size_t bytes) { return Pooled(bytes) ? pool.Get(bytes) : ::operator new(bytes); }

// The size must be the one given to CdbAllocate: it decides between pool and heap, and in the pool
// it selects the free list.
void CdbRelease(void* block, size_t bytes) {
  if (!block) return;
  if (Pooled(bytes)) pool.Put(block, bytes);
  else ::operator delete(block);
}

// A text is stored behind one byte that tells the size class of its block (0: a heap block of its
// own), so releasing it does not depend on the text still having its first length.
char* CdbNewText(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* block = static_cast<char*>(CdbAllocate(n + 1));
  // n counts the terminator, so the block has n + 1 bytes and its class is n / 16. "abc" gives n =
  // 4 and marker 1 (16 bytes); a text of 15 characters gives n = 16 and marker 2 (32 bytes). The
  // longest pooled text has 254 characters and marker 16.
  block[0] = char(Pooled(n + 1) ? 1 + n / BlockPool::kStep : 0);
  std::memcpy(block + 1, text, n);
  ++CdbCounters.dynObj;
  return block + 1;
}

void CdbFreeText(char*& text) {
  if (!text) return;
  char* block = text - 1;
  // Marker 2 gives back 32 bytes, which Put maps to class 1, the class the block came from.
  if (block[0]) pool.Put(block, size_t(uint8_t(block[0])) * BlockPool::kStep);
  else ::operator delete(block);
  text = nullptr;
  --CdbCounters.dynObj;
}

// The old text is freed before the new one is copied, so text must not point into the field's
// present text. A null text leaves the field null.
static void ReplaceText(char*& field, const char* text) {
  CdbFreeText(field);
  field = CdbNewText(text);
}

void CdbSetMsgBoxHook(CdbMsgBoxHook hook) { msgBoxHook = hook; }

int CdbAskUser(const char* text, const char* caption, int style, int helpTopic) {
  return msgBoxHook ? msgBoxHook(text, caption, style, helpTopic) : 1;
}

void CdbShowDebugInfo(const char* stage) {
  char text[600];
  int n = std::snprintf(text, sizeof text, "Debug Info:\r\n %s\r\n\n", stage ? stage : "");
  if (n < 0) n = 0;
  // snprintf returns the length the full text would have had. Cut to 599, text + n is the
  // terminator and one byte remains, so a very long stage text leaves no room for the counters but
  // does not overrun the buffer.
  if (n >= int(sizeof text)) n = int(sizeof text) - 1;
  const CdbObjectCounters& c = CdbCounters;
  std::snprintf(text + n, sizeof text - n,
                "DynObj=%d Values=%d AttrDefs=%d Attrs=%d AttrLists=%d\r\nSignals=%d Messages=%d Nodes=%d CanDbs=%d.",
                c.dynObj, c.values, c.attrDefs, c.attrs, c.attrLists, c.signals, c.messages, c.nodes, c.canDbs);
  CdbAskUser(text, "CANdb debugging info", 0, -1);
}

// The type is copied from the definition here. A later SetType on the definition does not reach
// attributes that already exist, and SetText goes by this copy.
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

// Lists are embedded in their owners, so they count in attrLists but not in dynObj.
CANdbAttributeList::CANdbAttributeList() { ++CdbCounters.attrLists; }

CANdbAttributeList::~CANdbAttributeList() {
  while (first) {
    CANdbAttribute* next = first->next;
    delete first;
    first = next;
  }
  --CdbCounters.attrLists;
}

// The list takes ownership and deletes the attribute later. Because next is cleared, the attribute
// must not be in another list.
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
  // The indexes still point to the name just freed; the new epoch keeps them from being read
  // before a rebuild. Receivers are in no index, so naming them costs no rebuild.
  if (listed) ++renameEpoch;
}

CANdbValueTableEntry::CANdbValueTableEntry(int64_t v, const char* t, bool beyond)
    : text(CdbNewText(t)), value(v), beyondInt64(beyond) {
  ++CdbCounters.dynObj;
  ++CdbCounters.values;
}

CANdbValueTableEntry::~CANdbValueTableEntry() {
  CdbFreeText(text);
  --CdbCounters.dynObj;
  --CdbCounters.values;
}

// A null text is stored as an empty one, so EnumIndex can compare without a null check. The entry
// raises dynObj twice, once for its buffer and once for itself.
EnumEntry::EnumEntry(const char* t, int32_t v) : value(v) {
  text = NewGuardedText(t ? t : "", &bufferLength);
  ++CdbCounters.dynObj;
}

EnumEntry::~EnumEntry() {
  // A damaged guard is no reason to end the program; it is reported and the text released.
  if (text[bufferLength - 1] != 'i') LogMessage(LOG_ERROR, "CANdb: enumeration text buffer corrupted");
  delete[] text;
  --CdbCounters.dynObj;
  // The second step down belongs to the text buffer, which NewGuardedText counted.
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
  CdbFreeText(muxRanges);
  // The list owns its entries. The value index, destroyed after this body, still holds their
  // addresses but does not follow them.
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
  // The message pointer is set by AddSignal. Naming a signal before adding it therefore leaves the
  // indexes valid, while naming it afterwards makes all of them rebuild.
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

int CANdbSignal::AddValueDescription(int64_t value, const char* text, bool beyondInt64) {
  // Stored texts are not null, so a non-null result means that the value is taken.
  // 18446744073709551615, held as its 64 bits, equals -1, so the second of the two is refused.
  if (!text || FindValueDescription(value)) return -1;
  CANdbValueTableEntry* entry = new CANdbValueTableEntry(value, text, beyondInt64);
  if (lastValue) lastValue->next = entry;
  else firstValue = entry;
  lastValue = entry;
  ++valueCount;
  // When the ninth value arrives, the search above has just built the index from the first eight,
  // so only the new entry is added. Both parts must grow together, as order serves positions and
  // map serves values.
  if (valueIndex) {
    valueIndex->map.emplace(value, entry);
    valueIndex->order.push_back(entry);
  }
  return 0;
}

CdbValueIndex& CANdbSignal::ValueIndex() const {
  // The const lookups build the index on first use, which changes only this cache and not the
  // visible values.
  auto& index = const_cast<std::unique_ptr<CdbValueIndex>&>(valueIndex);
  if (!index) {
    index = std::make_unique<CdbValueIndex>();
    index->order.reserve(size_t(valueCount));
    for (CANdbValueTableEntry* e = firstValue; e; e = e->next) {
      index->map.emplace(e->value, e);
      index->order.push_back(e);
    }
  }
  return *index;
}

const char* CANdbSignal::FindValueDescription(int64_t value) const {
  if (valueCount < kIndexFrom) {
    for (const CANdbValueTableEntry* e = firstValue; e; e = e->next)
      if (e->value == value) return e->text;
    return nullptr;
  }
  const CdbValueIndex& index = ValueIndex();
  auto it = index.map.find(value);
  return it == index.map.end() ? nullptr : it->second->text;
}

int CANdbSignal::ValueDescriptionCount() const { return valueCount; }

// Positions follow the order in which the values were added. Either output may be null and is then
// skipped.
bool CANdbSignal::GetValueDescription(int index, int64_t* value, char* buffer, int size) const {
  if (index < 0 || index >= valueCount) return false;
  const CANdbValueTableEntry* e = firstValue;
  if (valueCount < kIndexFrom)
    for (int i = 0; e && i < index; ++i) e = e->next;
  else
    e = ValueIndex().order[size_t(index)];
  if (!e) return false;
  if (value) *value = e->value;
  if (buffer && size > 0) {
    size_t n = std::strlen(e->text);
    // Longer texts are cut to leave room for the terminator: with size 4, "Running" becomes "Run".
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

// The message takes ownership of the signal. Setting its message pointer also makes later renames
// raise the epoch.
int CANdbMessage::AddSignal(CANdbSignal* signal) {
  if (!signal) return -1;
  signal->next = nullptr;
  signal->message = this;
  if (lastSignal) lastSignal->next = signal;
  else firstSignal = signal;
  lastSignal = signal;
  ++signalCount;
  // This comes last because a rebuild walks the list and sizes the table by the count.
  IndexAppended(signalIndex, firstSignal, signalCount, signal);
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

// A multiplexValue of -1 means that no other multiplexor selects the signal. If each multiplexor
// has a value, the first of them is returned.
CANdbSignal* CANdbMessage::FindTopMultiplexor() {
  for (CANdbSignal* s = firstSignal; s; s = s->next)
    if (s->multiplexor && s->multiplexValue == -1) return s;
  return FindMultiplexor();
}

// Each message has a single cursor, so two walks over the same message must not be nested.
// NextSignal reads the signal returned last, which must therefore still exist.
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
  // SetType goes on using the object after this, and AddEnumText would otherwise link to a deleted
  // entry.
  lastEnum = nullptr;
  CdbFreeText(defaultText);
}

// This drops enum texts, ranges and defaults, so the type has to be set before any of them. The
// name and the object kind stay.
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

// Returns the value stored with the text, not its position: with "Off" = 0 and "On" = 5, "On"
// gives 5. The first of several equal texts wins.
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
  // HashEntry's pooled operator new serves single entries only; this array comes from the global
  // new[]. It counts as one object, whereas each chained entry is counted by itself.
  hashTable = new HashEntry[HASH_SIZE];
  ++CdbCounters.dynObj;   // the slot array
  ++CdbCounters.dynObj;
  ++CdbCounters.canDbs;
}

CANdb::~CANdb() {
  for (uint32_t i = 0; i < HASH_SIZE; ++i) {
    // The bucket heads are part of the array, so only the entries chained behind them are deleted
    // singly. The messages belong to the message list and are deleted below.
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
  // Nodes and the database's own attribute list go after the definitions their attributes point
  // to. This works because the attribute destructor does not read its definition.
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
  IndexAppended(nodeIndex, firstNode, nodeCount, node);
  return 0;
}

CANdbNode* CANdb::FindNode(const char* nodeName) { return FindByName(nodeIndex, firstNode, nodeCount, nodeName); }

int CANdb::AddMessage(CANdbMessage* message) {
  if (!message) return -1;
  // The bucket is fixed here, so the identifier must be set before adding and stay unchanged.
  // 0x100 and 0x900 both fall into bucket 0x100.
  HashEntry& head = hashTable[message->identifier % HASH_SIZE];
  if (!head.message) {
    head.message = message;
  } else {
    // Later messages of a bucket go directly behind its head: first, then newest first.
    HashEntry* slot = new HashEntry;
    ++CdbCounters.dynObj;
    slot->message = message;
    // Messages A, B and C of one bucket are therefore visited as A, C, B.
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

// Bit 31 of the key does not change the bucket, because 2048 divides 0x80000000: 0x80000123 and
// 0x123 both search bucket 0x123.
CANdbMessage* CANdb::FindMessage(uint32_t key) {
  for (HashEntry* slot = &hashTable[key % HASH_SIZE]; slot; slot = slot->next) {
    CANdbMessage* m = slot->message;
    if (!m) continue;
    // A key without bit 31 matches either frame format, and the first hit in bucket order is
    // returned.
    if (m->identifier == key) return m;
    // With bit 31 set the key asks for an extended frame: 0x80000123 finds identifier 0x123 only
    // if the message is extended.
    if (m->extended && (key & 0x80000000u) && (m->identifier & 0x7FFFFFFFu) == (key & 0x7FFFFFFFu)) return m;
  }
  return nullptr;
}

std::vector<CANdbMessage*> CANdb::MessagesWithIdentifier(uint32_t identifier, uint8_t extended) {
  std::vector<CANdbMessage*> out;
  for (HashEntry* slot = &hashTable[identifier % HASH_SIZE]; slot; slot = slot->next)
    if (CANdbMessage* m = slot->message; m && m->identifier == identifier && m->extended == extended) out.push_back(m);
  std::stable_sort(out.begin(), out.end(), [](const CANdbMessage* a, const CANdbMessage* b) { return a->line < b->line; });
  return out;
}

// Like the signal cursor, this one is shared by all walks over the same database.
CANdbMessage* CANdb::FirstMessage() { return messageCursor = firstMessage; }

CANdbMessage* CANdb::NextMessage() {
  if (messageCursor) messageCursor = messageCursor->next;
  return messageCursor;
}

// The database takes ownership, and from here on renaming the definition raises the epoch.
int CANdb::AddAttributeDefinition(CANdbAttributeDefinition* def) {
  if (!def) return 0;
  def->next = nullptr;
  def->listed = true;
  if (lastDefinition) lastDefinition->next = def;
  else firstDefinition = def;
  lastDefinition = def;
  ++definitionCount;
  IndexAppended(definitionIndex, firstDefinition, definitionCount, def);
  return 0;
}

CANdbAttributeDefinition* CANdb::FindAttributeDefinition(const char* defName) {
  return FindByName(definitionIndex, firstDefinition, definitionCount, defName);
}

// The database's own name is in no index, so the epoch stays as it is.
void CANdb::SetName(const char* text) { ReplaceText(name, text); }
void CANdb::SetComment(const char* text) { ReplaceText(comment, text); }
