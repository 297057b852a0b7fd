#include "terminal/system/touch.h"

void TOUCH_Init() {}
