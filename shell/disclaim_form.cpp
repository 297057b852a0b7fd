/*
 * Returns 1, the answer for "Yes", at once without opening a window.
 */
#include "shell/disclaim_form.h"

int DisclaimForm_Execute() { return 1; }
