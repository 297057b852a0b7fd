// arxml_extract.h — the CAN messages and signals that an imported file's ECU configuration values
// describe: one message per Com I-PDU (identifier, identifier type and DLC from its CanIf PDU), one
// signal per Com signal the I-PDU references, handed one by one to a callback.
#pragma once
#include <cstdint>

#include "arxml/arxml_import.h"

struct ArxmlCanSignal;

struct ArxmlCanMessage {
  char firstName[42];     // left empty
  char nodeName[41];      // "NoCanNodeName%d"
  char messageName[41];   // the Com I-PDU's short name, at most 39 characters
  uint32_t idWord;        // bits 0..28 identifier, bit 29 extended
  int32_t dlc;
  ArxmlCanSignal* multiplexer;   // null: no multiplexed signals come from ECUC values
};
constexpr uint32_t ARXML_ID_EXTENDED = 1u << 29, ARXML_ID_MASK = 0x1FFFFFFFu;

struct ArxmlCanSignal {
  ArxmlCanMessage* message;
  char name[41];
  char unit[15];
  char type;        // 'S', 'U', 'F', 'D', or 'I' without a known type
  char byteOrder;   // 'I' little endian, 'M' big endian, 0 not given
  double factor, offset, minimum, maximum;
  int32_t startBit;
  int32_t bitCount;
  int32_t multiplexValue;
};

// Called once per message with a null signal, then once per signal.
using ArxmlExtractCallback = void (*)(ArxmlImportSlot* slot, ArxmlCanMessage* message, ArxmlCanSignal* signal,
                                      void* user);

extern const KeywordRow ArxmlComIPduTable[];
extern const KeywordRow ArxmlComSignalTable[];
enum { COMIPDU_DIRECTION = 2, COMIPDU_SIGNAL_REF = 5, COMIPDU_PDU_ID_REF = 11 };

int Arxml_ExtractCanSignals(ArxmlImportSlot* slot, ArxmlExtractCallback callback, void* user, int* signalCount,
                            int* messageCount);
int Arxml_HasEcucValues(ArxmlImportSlot* slot);
// What a system description in the file defines (elements with a short name): frames (CAN-FRAME
// and kin), PDUs (I-SIGNAL-I-PDU and kin) and I-signals. The extraction does not read them; the
// import names them when a file holds no ECU configuration values.
struct ArxmlSystemCounts {
  int frames = 0, pdus = 0, signals = 0;
};
ArxmlSystemCounts Arxml_CountSystemElements(const ArxmlImportSlot* slot);
int Arxml_ExtractComConfig(ArxmlImportSlot* slot, ArxmlExtractCallback callback, void* user, int* signals,
                           int* messages);
int Arxml_ExtractComIPdus(ArxmlImportSlot* slot, XmlNode* comConfig, ArxmlExtractCallback callback, void* user,
                          int* signals, int* messages);
XmlNode* Arxml_FindCanIfPdu(ArxmlImportSlot* slot, const char* pduReference);
int Arxml_ReadCanIfPdu(ArxmlImportSlot* slot, const char* pduReference, const char* idName, const char* idTypeName,
                       const char* dlcName, ArxmlCanMessage* message);
int Arxml_ReadComSignal(ArxmlImportSlot* slot, XmlNode* container, ArxmlCanSignal* signal);
int Arxml_ParseIntValue(const char* text, int defaultValue);
int Arxml_ComIPduParamKind(const char* definitionRef);
