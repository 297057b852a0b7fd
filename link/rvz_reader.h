// rvz_reader.h — reading a roziVOZ server's definitions on the user's command: its variable and mailbox
// lists and their meta data, into the main window's table of 1024 definitions.
#pragma once
#include <cstdint>

// 1 when the four requests were answered; 0 with the reason in message (size bytes).
int ReadRvzServerDefinitions(const uint8_t address[4], uint16_t port, char* message, int size);
