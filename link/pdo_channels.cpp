/*
 * Neither status nor values travel in a PDO here; inserting only clears the variable's bit 0x20.
 */
#include "link/pdo_channels.h"

PdoChannelRt PdoChannels[4];
int PDO_TxChannelSendsStatus(int) { return 0; }
#include "terminal/core/app_data.h"

int PDO_ExtractVarValue(int) { return 0; }
void PDO_InsertVarValue(int n) {
  if (VarVals* v = VAR_GetVals(n)) v->flags &= static_cast<uint8_t>(~0x20);
}
