// audio_commands.h — the display language's "audio" command and its audio.* names, over the
// terminal's recorder.
#pragma once
#include <cstdint>

// Called with the interpreter's cursor behind "audio": .move, .show, .stop, .play, .record.
// Returns 0 handled, 1 not an audio command, 2 the rest of the line is to be skipped.
int AudioRec_IntpCommand(int options, int checkOnly);
// Called with the cursor behind "audio.": reads playing, recording, visible, fname or vpeak into
// the interpreter's result; 0 with *known 0 for another name.
int32_t AudioRec_IntpValue(int* known);
