/*
 * Defines the single program-wide hook table, both of whose pointers start out null.
 */
#include "terminal/core/sim_language.h"

IntpSimLanguageHooks IntpSimLanguage;
