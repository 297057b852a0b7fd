/*
 * Both entry points do nothing, so a tick needs no earlier T3964R_Init.
 */
#include "link/t3964r.h"

void T3964R_Init(int) {}
void T3964R_10msTick() {}
