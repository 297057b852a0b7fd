// key_store.h — the per-user key store: keys named like "Software\Maker\Product" holding named
// text values; an empty value name stands for the key's default value. Kept in one settings file
// of the user's config folder, read and written whole on every call.
#pragma once
#include <string>

bool Plat_KeyRead(const std::string& key, const std::string& valueName, std::string* value);   // false: missing
bool Plat_KeyWrite(const std::string& key, const std::string& valueName, const std::string& value);
bool Plat_KeyDelete(const std::string& key, const std::string& valueName);
std::string Plat_KeyStorePath();
