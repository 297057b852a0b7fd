/*
 * Sets CAN database records to their defaults and resolves a signal to its message by identifier
 * and bus, a search both name lookups share, answering with a fixed text when it finds nothing.
 */
#include "link/cdb_records.h"

#include <cstring>

void CDB_InitMessage(CDB_Message* m) {
  if (!m) return;
  std::memset(m, 0, sizeof *m);
  // The cleared bus stays 0, which matches only signals of bus 0, unlike -1.
  m->id = -1;
}

void CDB_InitSignal(CDB_Signal* s) {
  if (!s) return;
  std::memset(s, 0, sizeof *s);
  s->type = 'S';
  s->byteOrder = 'M';
  s->factor = 1.0;
  s->messageId = -1;
}

void CDB_InitNode(CDB_Node* n) {
  if (n) std::memset(n, 0, sizeof *n);
}

void CDB_InitDatabase(CDB_Database* db, CDB_Signal* signals, int userValue) {
  if (!db) return;
  std::memset(db, 0, sizeof *db);
  db->userValue = userValue;
  db->timeBase = 39065.5;
  for (CDB_Message& m : db->messages) CDB_InitMessage(&m);
  if (signals)
    for (int i = 0; i < CDB_SIGNALS; ++i) CDB_InitSignal(&signals[i]);
  for (CDB_Node& n : db->nodes) CDB_InitNode(&n);
  db->optWords[0] = 1;
  db->optWords[1] = db->optWords[2] = 100;
  for (auto& pair : db->optPairs1) {
    pair[0] = 1;
    pair[1] = 3;
  }
  for (int32_t& v : db->optInts2) v = 2;
}

const CDB_Message* CDB_FindMessageOfSignal(const CDB_Database* db, const CDB_Signal* s) {
  // Free messages carry id -1 too, so without this test an unassigned signal on bus 0 would match
  // the first free record.
  if (!db || !s || s->messageId == -1) return nullptr;
  // The first match wins, so an any-bus record hides an exact one behind it.
  for (const CDB_Message& m : db->messages)
    if (m.id == s->messageId && (m.bus == -1 || m.bus == int8_t(s->bus))) return &m;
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
