// touch.h — the simulated terminal's touch screen driver and gestures.
// Until its own work lands this module offers the least working form of its services.
#pragma once

void TOUCH_Init();
