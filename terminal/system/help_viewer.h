// help_viewer.h — the built-in help viewer.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void Help_Init();
