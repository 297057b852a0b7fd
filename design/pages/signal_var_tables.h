// signal_var_tables.h — the running terminal takes new or changed CAN-signal variables.
// The terminal receives into its variables, and sends from them, through tables built from the
// definitions; a variable made or changed by an editor receives only once these are built again.
// Every editor that writes CAN-signal definitions (the Variables tab's Apply, the conversion of the
// CANdb tab, the variable replacement dialog) calls this afterwards.
#pragma once

void TakeSignalVariablesIntoTerminal();
