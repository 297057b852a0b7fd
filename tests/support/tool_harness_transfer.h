// tool_harness_transfer.h — the "transfer" command of tool_harness (see its --help).
#pragma once

int TransferCommand(int argc, char** argv);   // exit code
