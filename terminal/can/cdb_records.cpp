/*
 * Puts CAN database records into their unused form and finds the message a signal belongs to. The
 * init functions zero a record and then set the fields whose default is not 0; CDB_InitDatabase
 * runs them over its tables. The name lookups share one search and give a fixed text when it finds
 * nothing.
 */
#include "terminal/can/cdb_records.h"

#include <cstring>

void CDB_InitMessage(CDB_Message* m) {
  if (!m) return;
  std::memset(m, 0, sizeof *m);
  m->id = -1;
}

void CDB_InitSignal(CDB_Signal* s) {
  if (!s) return;
  std::memset(s, 0, sizeof *s);
  s->type = 'S';
  s->byteOrder = 'M';
  s->factor = 1.0;
  s->messageId = -1;
  s->muxByteOrder = 'M';
}

void CDB_InitNode(CDB_Node* n) {
  if (n) std::memset(n, 0, sizeof *n);
}

void CDB_InitExpression(CDB_Expression* e) {
  if (e) std::memset(e, 0, sizeof *e);
}

void CDB_InitDatabase(CDB_Database* db, CDB_Signal* signals, int deviceFamily) {
  if (!db) return;
  std::memset(db, 0, sizeof *db);
  db->deviceFamily = deviceFamily;
  db->timestampFreq = 39065.5;
  for (CDB_Message& m : db->messages) CDB_InitMessage(&m);
  if (signals)
    for (int i = 0; i < CDB_SIGNALS; ++i) CDB_InitSignal(&signals[i]);
  for (CDB_Expression& e : db->expressions) CDB_InitExpression(&e);
  db->initTrigger = 1;
  db->pretrig10ms = db->posttrig10ms = 100;
  for (int i = 0; i < 2 * CDB_TRIGGERS; ++i) db->compOp[i] = (i & 1) ? 3 : 1;
  for (int32_t& v : db->actionOrCombi) v = 2;
  db->spare2[0] = db->spare2[1] = 2;
}

const CDB_Message* CDB_FindMessageOfSignal(const CDB_Database* db, const CDB_Signal* s) {
  // Free message records also hold -1, so without this test a signal that has no message would
  // match the first free one.
  if (!db || !s || s->messageId == -1) return nullptr;
  // 255 on either side matches whatever bus the other side names; the first match in table order
  // wins.
  for (const CDB_Message& m : db->messages)
    if (m.id == s->messageId && (m.bus == 255 || s->bus == 255 || m.bus == s->bus)) return &m;
  return nullptr;
}

const char* CDB_NodeNameOfSignal(const CDB_Database* db, const CDB_Signal* s) {
  const CDB_Message* m = CDB_FindMessageOfSignal(db, s);
  return m ? m->senderNode : "<UnknownNodeName>";
}

const char* CDB_MessageNameOfSignal(const CDB_Database* db, const CDB_Signal* s) {
  const CDB_Message* m = CDB_FindMessageOfSignal(db, s);
  return m ? m->name : "<UnknownMessageName>";
}
