#include "link/pdo_channels.h"

PdoChannelRt PdoChannels[4];
int PDO_TxChannelSendsStatus(int) { return 0; }
