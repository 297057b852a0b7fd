// fill_in.h — a text with "%s" places filled in order: the one way the tool builds a sentence
// from a format that may come from the dictionary (the arguments keep their order in every
// language).
#pragma once
#include <initializer_list>
#include <string>

// Each "%s" of the format takes the next text; "%s" beyond the texts stays as it is.
std::string FillIn(const char* format, std::initializer_list<std::string> texts);
