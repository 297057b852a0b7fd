/*
 * Gives the script arena its zero-filled storage, aligned to 64 bytes.
 */
#include "terminal/script/script_space.h"

alignas(64) uint8_t ScriptSpaceArena[SCRIPT_SPACE_SIZE];
