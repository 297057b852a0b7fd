#include "terminal/system/help_viewer.h"

void Help_Init() {}
