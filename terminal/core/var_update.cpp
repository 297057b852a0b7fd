#include "terminal/core/var_update.h"

void VAR_InitValues() {}
void VAR_AssignDaqChannels() {}
void UpdVar() {}
