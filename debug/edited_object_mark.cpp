// edited_object_mark.cpp — the record of the element the emulator marks.
#include "debug/edited_object_mark.h"

EditedObjectMarkRecord EditedObjectMark = {0, 0, 0, 0, 0};
