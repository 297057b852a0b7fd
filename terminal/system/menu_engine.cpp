#include "terminal/system/menu_engine.h"

namespace { int redrawRequest; }
void Menu_RequestRedraw() { redrawRequest = 1; }
