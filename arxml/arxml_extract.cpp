/*
 * Walks an imported AUTOSAR tree and turns its Com and CanIf configuration into CAN messages and
 * signals. Arxml_ExtractCanSignals goes down through Arxml_ExtractComConfig to
 * Arxml_ExtractComIPdus, which gathers an I-PDU's direction, PDU reference and signal references,
 * joins it to its CanIf container by the last component of that reference, and hands the message
 * and then its signals to the callback. The join uses a file-wide map that lives for one
 * extraction, because it holds raw node pointers into the slot's tree. Arxml_CountSystemElements
 * stands apart and counts definitions over the whole tree.
 */
#include "arxml/arxml_extract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "arxml/arxml_query.h"
#include "candb/signal_type_range.h"
#include "candb/import_report.h"
#include "terminal/core/log_call.h"

// Codes 2, 5 and 11 are the COMIPDU_ constants that Arxml_ExtractComIPdus switches on, so both
// must change together. The null row ends the table.
const KeywordRow ArxmlComIPduTable[] = {
    {"ComIPdu", 1}, {"ComIPduDirection", 2}, {"ComIPduHandleId", 3}, {"ComIPduSignalProcessing", 4},
    {"ComIPduSignalRef", 5}, {"ComIPduType", 6}, {"ComIPduCancellationSupport", 7}, {"ComIPduGroup", 8},
    {"ComIPduGroupRef", 9}, {"ComIPduGroupHandleId", 10}, {"ComPduIdRef", 11}, {nullptr, 0}};

// One table holds parameter names (1, 2, 3, 7) and the words used as their values. SINT8 to
// FLOAT64 must stay consecutive and in this order, since Arxml_ReadComSignal turns the code into
// an array index; 22 and 23 are read by Arxml_ParseIntValue.
const KeywordRow ArxmlComSignalTable[] = {
    {"ComBitPosition", 1}, {"ComBitSize", 2}, {"ComSignalEndianness", 3}, {"LITTLE_ENDIAN", 4}, {"BIG_ENDIAN", 5},
    {"OPAQUE", 6}, {"ComSignalType", 7}, {"SINT8", 9}, {"SINT16", 10}, {"SINT32", 11}, {"SINT64", 12},
    {"UINT8", 13}, {"UINT16", 14}, {"UINT32", 15}, {"UINT64", 16}, {"UINT8_DYN", 17}, {"UINT8_N", 18},
    {"BOOLEAN", 19}, {"FLOAT32", 20}, {"FLOAT64", 21}, {"false", 22}, {"true", 23}, {nullptr, 0}};

namespace {

constexpr uint32_t kParamOrRefValues = ArxmlKey(AX_PARAMETER_VALUES, AX_REFERENCE_VALUES);
constexpr uint32_t kNumOrTextValue = ArxmlKey(AX_ECUC_NUMERICAL_PARAM_VALUE, AX_ECUC_TEXTUAL_PARAM_VALUE);

// The limit of 40 includes the terminator, so 39 characters survive, which fits the 41-byte name
// fields. A null source gives an empty name.
void CopyName(char* dst, const char* src) {
  std::snprintf(dst, 40, "%s", src ? src : "");
}

// CanIf PDU containers by the last component of their VALUE-REFs, for each first container met
// during one extraction; the first container in document order wins, as in a walk of the siblings.
// Outside an extraction nothing is kept (the tree may be released between two calls).
std::unordered_map<const XmlNode*, std::unordered_map<std::string, XmlNode*>> canIfPdus;
// While this is false, Arxml_FindCanIfPdu empties the map after each lookup, so no node pointer
// outlives the call.
bool extracting = false;

// Returns a pointer into the text itself, not a copy: "/A/B.Pdu_1" gives "Pdu_1". Text that ends
// in a separator gives an empty string, and text without one comes back whole. The text must not
// be null.
const char* LastComponent(const char* text) {
  const char* last = text;
  for (const char* p = text; *p; ++p)
    if (*p == '.' || *p == '/') last = p + 1;
  return last;
}

// Builds the map for a sibling list on its first use and answers from it afterwards, so looking up
// many PDUs costs one walk. The returned reference holds until canIfPdus is cleared; adding maps
// for other lists does not move it.
const std::unordered_map<std::string, XmlNode*>& CanIfPdusFrom(XmlNode* first) {
  auto found = canIfPdus.find(first);
  if (found != canIfPdus.end()) return found->second;
  // The entry exists before the walk, so a list without any CanIf PDU is remembered as empty and
  // not walked again.
  auto& map = canIfPdus[first];
  for (XmlNode* c = first; c; c = c->next) {
    XmlNode* def = XMLNode_FindChild(c, AX_DEFINITION_REF);
    if (!def || !(ArxmlPath_EndsWith(def->value, "CanIfTxPduCfg") || ArxmlPath_EndsWith(def->value, "CanIfRxPduCfg")))
      continue;
    for (XmlNode* rv = c->firstChild; rv; rv = rv->next) {
      if (rv->id != AX_REFERENCE_VALUES) continue;
      for (XmlNode* e = rv->firstChild; e; e = e->next) {
        if (e->id != AX_ECUC_REFERENCE_VALUE) continue;
        XmlNode* ref = XMLNode_FindChild(e, AX_VALUE_REF);
        // emplace leaves an existing key alone, which is what makes the first container win when
        // two carry the same last component.
        if (ref && ref->value) map.emplace(LastComponent(ref->value), c);
      }
    }
  }
  return map;
}

}  // namespace

// Tries hexadecimal, then decimal, then the words "true" and "false"; null or any other text gives
// the default. Only leading blanks and tabs are skipped, and characters after a number are
// ignored, so "12abc" gives 12.
int Arxml_ParseIntValue(const char* text, int defaultValue) {
  if (!text) return defaultValue;
  while (*text == ' ' || *text == '\t') ++text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint32_t v = 0;
    int digits = 0;
    // Takes at most eight digits, which fill the 32 bits; further ones are ignored. "0x1A" goes 1,
    // then 1 * 16 + 10 = 26. A value above 0x7FFFFFFF comes back as a negative int with the same
    // bits, which the cast to uint32_t in Arxml_ReadCanIfPdu restores.
    for (const char* p = text + 2; digits < 8; ++p, ++digits) {
      char c = *p;
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) break;
      v = v << 4 | uint32_t(d);
    }
    // "0x" without a hex digit falls through to the decimal branch, which reads the leading zero
    // and gives 0.
    if (digits > 0) return int(v);
  }
  if ((*text >= '0' && *text <= '9') || *text == '-') {
    long long v = std::strtoll(text, nullptr, 10);
    // Clamps instead of wrapping: "4294967295" gives 2147483647. strtoll saturates at its own
    // wider limits, so even longer digit strings end at the int limits here.
    if (v > 2147483647LL) v = 2147483647LL;
    if (v < -2147483647LL - 1) v = -2147483647LL - 1;
    return int(v);
  }
  switch (LookupKeywordExact(text, ArxmlComSignalTable)) {
    case 22: return 0;
    case 23: return 1;
    default: return defaultValue;
  }
}

int Arxml_ComIPduParamKind(const char* definitionRef) { return ArxmlPath_LookupSuffix(definitionRef, ArxmlComIPduTable); }

int Arxml_HasEcucValues(ArxmlImportSlot* slot) {
  return slot && slot->root &&
                 XMLNode_FindByPath(slot->root, ".AUTOSAR.AR-PACKAGES.AR-PACKAGE.ELEMENTS.ECUC-VALUE-COLLECTION")
             ? 1
             : 0;
}

// The first component of the reference selects the package that holds the CanIf configuration, and
// the last one is the key into the PDU map. The components between them play no part in the match.
// Null means that the package has no such configuration or that no Tx or Rx PDU container refers
// to that name.
XmlNode* Arxml_FindCanIfPdu(ArxmlImportSlot* slot, const char* pduReference) {
  if (!slot || !slot->root || !pduReference) return nullptr;
  char first[255], last[255];
  ArxmlPath_GetComponent(pduReference, 0, first, sizeof first);
  ArxmlPath_GetComponent(pduReference, -1, last, sizeof last);
  char path[1000];
  std::snprintf(path, sizeof path,
                ".AUTOSAR.AR-PACKAGES.AR-PACKAGE:%s.ELEMENTS.ECUC-MODULE-CONFIGURATION-VALUES:CanIf.CONTAINERS."
                "ECUC-CONTAINER-VALUE:CanIfInitCfg.SUB-CONTAINERS.ECUC-CONTAINER-VALUE",
                first);
  XmlNode* start = XMLNode_FindByPath(slot->root, path);
  if (!start) return nullptr;
  const auto& pdus = CanIfPdusFrom(start);
  auto it = pdus.find(last);
  XmlNode* found = it == pdus.end() ? nullptr : it->second;
  // The node pointer is copied out first, because clearing destroys the map that the iterator
  // points into.
  if (!extracting) canIfPdus.clear();
  return found;
}

// Returns 1 only when the identifier parameter was found; identifier type and DLC are optional and
// leave the message's fields alone when absent. The caller passes the Tx or Rx parameter names, so
// one loop serves both directions.
int Arxml_ReadCanIfPdu(ArxmlImportSlot* slot, const char* pduReference, const char* idName, const char* idTypeName,
                       const char* dlcName, ArxmlCanMessage* message) {
  if (!message) return 0;
  XmlNode* pdu = Arxml_FindCanIfPdu(slot, pduReference);
  XmlNode* params = XMLNode_FindChild(pdu, AX_PARAMETER_VALUES);
  if (!params) return 0;
  int result = 0;
  XmlNode* q = nullptr;
  while (XMLNode_NextChild(params, kNumOrTextValue, &q)) {
    XmlNode* def = XMLNode_FindChild(q, AX_DEFINITION_REF);
    XmlNode* val = XMLNode_FindChild(q, AX_VALUE);
    if (!def || !val) continue;
    // The order of these suffix tests does not matter: a reference ending in "CanIfTxPduCanIdType"
    // does not end in "CanIfTxPduCanId".
    if (ArxmlPath_EndsWith(def->value, idName)) {
      // Replaces only bits 0..28, so identifier and type may come in either order. Identifier
      // 0x123 with EXTENDED_CAN gives 0x20000123 both ways.
      message->idWord = (message->idWord & ~ARXML_ID_MASK) | (uint32_t(Arxml_ParseIntValue(val->value, 0)) & ARXML_ID_MASK);
      result = 1;
    } else if (ArxmlPath_EndsWith(def->value, idTypeName)) {
      if (val->value && std::strcmp(val->value, "EXTENDED_CAN") == 0)
        message->idWord |= ARXML_ID_EXTENDED;
      else
        message->idWord &= ~ARXML_ID_EXTENDED;
    } else if (ArxmlPath_EndsWith(def->value, dlcName)) {
      message->dlc = Arxml_ParseIntValue(val->value, 0);
    }
  }
  return result;
}

// The caller must pass a zeroed signal with its message set: start bit, bit count and byte order
// are written only when their parameters occur. A return of 0 means that position or size was
// missing, and the fields may then be partly filled.
int Arxml_ReadComSignal(ArxmlImportSlot* slot, XmlNode* g, ArxmlCanSignal* sig) {
  if (!g || !sig) return 0;
  CopyName(sig->name, XMLNode_ShortName(g));
  sig->type = 'I';
  sig->factor = sig->offset = sig->minimum = sig->maximum = 0;
  bool posSeen = false, sizeSeen = false;
  int typeCode = 0;
  XmlNode* params = XMLNode_FindChild(g, AX_PARAMETER_VALUES);
  XmlNode* q = nullptr;
  while (params && XMLNode_NextChild(params, kNumOrTextValue, &q)) {
    XmlNode* def = XMLNode_FindChild(q, AX_DEFINITION_REF);
    XmlNode* val = XMLNode_FindChild(q, AX_VALUE);
    if (!def || !val) continue;
    // The same table decodes both sides: kind says which parameter this is, code says which word
    // its value is.
    const int kind = ArxmlPath_LookupSuffix(def->value, ArxmlComSignalTable);
    const int code = LookupKeywordExact(val->value, ArxmlComSignalTable);
    switch (kind) {
      case 1:
        sig->startBit = Arxml_ParseIntValue(val->value, 0);
        posSeen = true;
        break;
      case 2:
        sig->bitCount = Arxml_ParseIntValue(val->value, 0);
        sizeSeen = true;
        break;
      case 3:
        // OPAQUE is treated as little endian. Any other word leaves the byte order as it was, 0
        // for a signal the caller zeroed.
        if (code == 4 || code == 6) sig->byteOrder = 'I';
        else if (code == 5) sig->byteOrder = 'M';
        break;
      case 7: {
        // Indexed by the distance from SINT8, in the order of the codes in ArxmlComSignalTable.
        // UINT16 lies five after SINT8 and gives 'U' with 16 bits.
        static const struct {
          char letter;
          int width;
        } types[] = {{'S', 8}, {'S', 16}, {'S', 32}, {'S', 64}, {'U', 8}, {'U', 16}, {'U', 32},
                     {'U', 64}, {'U', 8}, {'U', 8},  {'U', 1},  {'F', 32}, {'D', 64}};
        if (code >= COM_SINT8 && code <= COM_FLOAT64) {
          sig->type = types[code - COM_SINT8].letter;
          // The type's width is only a fallback for a bit count still at 0; a ComBitSize that
          // follows overwrites it.
          if (sig->bitCount == 0) sig->bitCount = types[code - COM_SINT8].width;
          typeCode = code;
        } else if (slot && !(slot->extractionFlags & 1u)) {
          // Bit 0 of the flags records that the message was logged, so a slot with many unknown
          // types logs only the first.
          slot->extractionFlags |= 1u;
          CdbImportLogf(LOG_INFO, "Unknown \"ComSignalType\" '%s'", val->value ? val->value : "");
        }
        break;
      }
      default: break;
    }
  }
  // No parameter read above sets a factor, so the raw value passes through unscaled with offset 0.
  if (sig->factor == 0) sig->factor = 1.0;
  // The bits of a float or double are the IEEE number's: one of another size reads nonsense. The
  // type is refused and the signal has none, as one of an unknown type.
  const int needs = sig->type == 'F' ? 32 : sig->type == 'D' ? 64 : 0;
  // Tested after the loop because size and type come in either order. A FLOAT64 with a ComBitSize
  // of 32 is refused here; a signal without position or size is skipped, as the return value
  // rejects it anyway.
  if (needs && sig->bitCount != needs && posSeen && sizeSeen) {
    CdbImportLogf(LOG_WARNING,
                  "AUTOSAR-Import: signal '%s' of message '%s': ComSignalType %s refused: a %s has %d bits, the signal "
                  "%d; it has no known type",
                  sig->name, sig->message ? sig->message->messageName : "", needs == 32 ? "FLOAT32" : "FLOAT64",
                  needs == 32 ? "float" : "double", needs, int(sig->bitCount));
    if (CdbImportReport* report = CdbCollectingReport()) ++report->badValueTypes;
    sig->type = 'I';
    typeCode = 0;
  }
  // The range follows the final bit count, whichever of size and type came first.
  double lo = 0, hi = 0;
  // Without a known type the range stays 0 to 0.
  if (typeCode) ComSignalTypeRange(typeCode, sig->bitCount, &lo, &hi);
  if (sig->minimum == 0 && sig->maximum == 0) {
    sig->minimum = lo;
    sig->maximum = hi;
  }
  return posSeen && sizeSeen ? 1 : 0;
}

// Handles one ComConfig container. The counts are for this call alone, and the result is 1 when at
// least one message was delivered, even one without signals.
int Arxml_ExtractComIPdus(ArxmlImportSlot* slot, XmlNode* v, ArxmlExtractCallback callback, void* user, int* signals,
                          int* messages) {
  int n = 0, msgCount = 0, sigCount = 0;
  XmlSet set = nullptr;
  for (XmlNode* s = nullptr; XMLNode_NextChild(v, ArxmlKey(AX_SUB_CONTAINERS), &s);) {
    for (XmlNode* c = nullptr; XMLNode_NextChild(s, ArxmlKey(AX_ECUC_CONTAINER_VALUE), &c);) {
      XmlNode* def = XMLNode_FindChild(c, AX_DEFINITION_REF);
      if (!def || !ArxmlPath_EndsWith(def->value, "ComIPdu")) continue;
      // Counted before the CanIf lookup, so a generated name gives the position among the ComIPdu
      // containers, skipped ones included: the third gets "NoCanNodeName3" even if the second was
      // dropped.
      ++n;
      ArxmlCanMessage msg;
      std::memset(&msg, 0, sizeof msg);
      const char* name = XMLNode_ShortName(c);
      if (*name)
        CopyName(msg.messageName, name);
      else
        std::snprintf(msg.messageName, sizeof msg.messageName, "NoCanMsgName%d", n);
      std::snprintf(msg.nodeName, sizeof msg.nodeName, "NoCanNodeName%d", n);
      // An I-PDU without a recognised direction is looked up as a received one.
      bool send = false;
      const char* pduRef = nullptr;
      // The set is shared by all passes of the loop; without this an I-PDU would also report the
      // signals of the one before.
      XmlSet_Clear(&set);
      for (XmlNode* pv = nullptr; XMLNode_NextChild(c, kParamOrRefValues, &pv);) {
        for (XmlNode* q = pv->firstChild; q; q = q->next) {
          XmlNode* qdef = XMLNode_FindChild(q, AX_DEFINITION_REF);
          if (!qdef) continue;
          XmlNode* val = XMLNode_FindChild(q, AX_VALUE);
          const char* text = val && val->value ? val->value : "";
          switch (Arxml_ComIPduParamKind(qdef->value)) {
            case COMIPDU_DIRECTION:
              if (std::strcmp(text, "RECEIVE") == 0) send = false;
              else if (std::strcmp(text, "SEND") == 0) send = true;
              break;
            case COMIPDU_SIGNAL_REF:
              if (XmlNode* ref = XMLNode_FindChild(q, AX_VALUE_REF)) {
                XmlNode* target = XMLNode_FindByReference(slot->root, ref);
                // A signal container that an I-PDU references twice is delivered once.
                if (target && !XmlSet_Contains(set, target)) XmlSet_Add(&set, target);
              }
              break;
            case COMIPDU_PDU_ID_REF:
              if (XmlNode* ref = XMLNode_FindChild(q, AX_VALUE_REF); ref && ref->value) pduRef = ref->value;
              break;
            default: break;
          }
        }
      }
      // Waits until all parameters are read, since the direction, which picks the Tx or Rx names,
      // may follow the PDU reference.
      const bool ok = pduRef && (send ? Arxml_ReadCanIfPdu(slot, pduRef, "CanIfTxPduCanId", "CanIfTxPduCanIdType",
                                                           "CanIfTxPduDlc", &msg)
                                      : Arxml_ReadCanIfPdu(slot, pduRef, "CanIfRxPduCanId", "CanIfRxPduCanIdType",
                                                           "CanIfRxPduDlc", &msg));
      // Without a PDU reference or a CanIf identifier the I-PDU is dropped with its signals and
      // not counted.
      if (!ok) continue;
      ++msgCount;
      // The message and each signal are locals of this loop, so a callback must copy what it wants
      // to keep. The signal calls get the same message object, including changes the callback made
      // to it.
      if (callback) callback(slot, &msg, nullptr, user);
      for (XmlSetCell* cell = set; cell; cell = cell->next) {
        ArxmlCanSignal sig;
        std::memset(&sig, 0, sizeof sig);
        sig.message = &msg;
        if (!Arxml_ReadComSignal(slot, cell->node, &sig)) continue;
        ++sigCount;
        if (callback) callback(slot, &msg, &sig, user);
      }
    }
  }
  XmlSet_Clear(&set);
  if (signals) *signals = sigCount;
  if (messages) *messages = msgCount;
  return msgCount > 0 ? 1 : 0;
}

// Visits the sibling packages at the top level and adds up the results of each ComConfig container
// in a module configuration named "Com". An ELEMENTS without an ECUC-VALUE-COLLECTION is passed
// over.
int Arxml_ExtractComConfig(ArxmlImportSlot* slot, ArxmlExtractCallback callback, void* user, int* signals,
                           int* messages) {
  int sigTotal = 0, msgTotal = 0, result = 0;
  if (slot && slot->root) {
    for (XmlNode* p = XMLNode_FindByPath(slot->root, ".AUTOSAR.AR-PACKAGES.AR-PACKAGE"); p; p = p->next) {
      for (XmlNode* e = nullptr; XMLNode_NextChild(p, ArxmlKey(AX_ELEMENTS), &e);) {
        // The module configurations of an ELEMENTS are visited once, however many collections it holds.
        XmlNode* coll = nullptr;
        if (!XMLNode_FirstChild(e, ArxmlKey(AX_ECUC_VALUE_COLLECTION), &coll)) continue;
        for (XmlNode* m = nullptr; XMLNode_NextChild(e, ArxmlKey(AX_ECUC_MODULE_CONFIGURATION_VALUES), &m);) {
          for (XmlNode* k = nullptr; XMLNode_NextChild(m, ArxmlKey(AX_CONTAINERS), &k);) {
            for (XmlNode* v = nullptr; XMLNode_NextChild(k, ArxmlKey(AX_ECUC_CONTAINER_VALUE), &v);) {
              if (!XMLNode_ShortNameIs(m, "Com") || !XMLNode_ShortNameIs(v, "ComConfig")) continue;
              int s = 0, msgs = 0;
              if (Arxml_ExtractComIPdus(slot, v, callback, user, &s, &msgs)) {
                sigTotal += s;
                msgTotal += msgs;
                result = 1;
              }
            }
          }
        }
      }
    }
  }
  if (signals) *signals = sigTotal;
  if (messages) *messages = msgTotal;
  return result;
}

// Brackets the extraction with the lifetime of the CanIf map. The callback must not release the
// slot's tree, because the map and the loops below still point into it.
int Arxml_ExtractCanSignals(ArxmlImportSlot* slot, ArxmlExtractCallback callback, void* user, int* signalCount,
                            int* messageCount) {
  int sigs = 0, msgs = 0;
  canIfPdus.clear();
  extracting = true;
  if (Arxml_HasEcucValues(slot)) Arxml_ExtractComConfig(slot, callback, user, &sigs, &msgs);
  extracting = false;
  canIfPdus.clear();
  if (slot) {
    // The slot's totals grow with each extraction, while the two output counts cover this call
    // only.
    slot->signalsTotal += sigs;
    slot->messagesTotal += msgs;
  }
  if (signalCount) *signalCount = sigs;
  if (messageCount) *messageCount = msgs;
  CdbImportLogf(LOG_INFO, "Extracted %d signals in %d messages from %s .", sigs, msgs, slot ? slot->path : "");
  return msgs > 0 ? 1 : 0;
}

ArxmlSystemCounts Arxml_CountSystemElements(const ArxmlImportSlot* slot) {
  ArxmlSystemCounts n;
  if (!slot || !slot->root) return n;
  // The length test comes first so that the pointer cannot fall before the name. For "CAN-FRAME"
  // and "-FRAME" it compares from 9 - 6 = 3 on.
  auto endsWith = [](const char* name, const char* tail) {
    size_t a = std::strlen(name), b = std::strlen(tail);
    return a >= b && std::strcmp(name + a - b, tail) == 0;
  };
  // Depth first without recursion: system descriptions nest deeply.
  std::vector<const XmlNode*> open{slot->root};
  while (!open.empty()) {
    const XmlNode* node = open.back();
    open.pop_back();
    // Children are popped in reverse order, which does not matter for counting.
    for (const XmlNode* c = node->firstChild; c; c = c->next) open.push_back(c);
    // An element unknown to the name table has id 0 and carries its own name text, as
    // Arxml_OnStartElement stores it.
    const char* name = node->id ? ArxmlElementName(node->id) : node->name;
    if (!name || !XMLNode_FindChild(node, AX_SHORT_NAME)) continue;   // a reference, not a definition
    // The tests exclude each other: "I-SIGNAL-I-PDU" counts as a PDU, and only the exact name
    // "I-SIGNAL" counts as a signal, so "I-SIGNAL-GROUP" is left out.
    if (endsWith(name, "-FRAME")) ++n.frames;
    else if (endsWith(name, "-PDU")) ++n.pdus;
    else if (std::strcmp(name, "I-SIGNAL") == 0) ++n.signals;
  }
  return n;
}
