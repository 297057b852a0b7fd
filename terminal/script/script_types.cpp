#include "terminal/script/script_types.h"

#include <cstdio>
#include <cstring>

namespace {

const ScriptTypeDesc BuiltIn[] = {
    {0, 0, 0, "anytype", nullptr, nullptr},      {1, 4, 0, "int", nullptr, nullptr},
    {2, 4, 0, "float", nullptr, nullptr},        {3, 4, 0, "string", nullptr, nullptr},
    {4, 1, 0, "byte", nullptr, nullptr},         {5, 2, 0, "word", nullptr, nullptr},
    {6, 4, 0, "dword", nullptr, nullptr},        {7, 2, 0, "int16", nullptr, nullptr},
    {8, 4, 0, "bool", nullptr, nullptr},         {10, 8, 0, "double", nullptr, nullptr},
    {12, 4, 0, "tColor", nullptr, nullptr},      {13, 1, 0, "char", nullptr, nullptr},
    {32, 136, 0, "ExContext", nullptr, nullptr}, {33, 28, 0, "tTimer", nullptr, nullptr},
    {34, 20, 0, "tCANmsg", nullptr, nullptr},    {35, 24, 0, "tMessage", nullptr, nullptr},
    {36, 8, 0, "tScreenCell", nullptr, nullptr}, {37, 760, 0, "tCanvas", nullptr, nullptr},
    {38, 1808, 0, "tTable", nullptr, nullptr},   {39, 84620, 0, "tHttpReq", nullptr, nullptr},
    {40, 64, 0, "tDirEntry", nullptr, nullptr},  {41, 8, 0, "anytype", nullptr, nullptr},
    {43, 64, 0, "tArrayHeader", nullptr, nullptr}, {44, 404, 0, "tDisplayVarDef", nullptr, nullptr},
};

const ScriptTypeDesc* UserTypes[256];

}  // namespace

const ScriptTypeDesc* ScriptTypeDescriptor(uint32_t typeWord) {
  uint32_t t = typeWord & ~(0x7000u | 0x80000u | 0x300000u);
  if (t > 255) return nullptr;
  if (t >= 64) return UserTypes[t];
  for (const ScriptTypeDesc& d : BuiltIn)
    if (d.typeId == t) return &d;
  return nullptr;
}

int ScriptSetTypeDescriptor(int code, const ScriptTypeDesc* desc) {
  if (code < 64 || code > 255) return 0;
  UserTypes[code] = desc;
  return 1;
}

const char* ScriptTypeName(uint32_t typeWord) {
  static char buffers[4][64];
  static int next;
  char* out = buffers[next];
  next = (next + 1) & 3;
  uint32_t t = typeWord & ~0x300000u;
  uint32_t enc = (typeWord >> 20) & 3;
  switch (t) {
    case 0: return "UNKOWN";
    case 1: return "int";
    case 2: return "float";
    case 3: return enc == 1 ? "DOS-string" : enc == 2 ? "ANSI-string" : enc == 3 ? "UTF8-string" : "string";
    case 4: return "byte";
    case 5: return "word";
    case 6: return "dword";
    case 10: return "double";
    case 15: return "ERROR";
    case 256: return "CodeAddr";
    default: break;
  }
  out[0] = 0;
  if (t & 0x400) strcat(out, "RAW ptr to ");
  else if (t & 0x800) strcat(out, "pointer to ");
  if (t & 0x1000) strcat(out, "array of ");
  uint32_t rest = t & ~(0x400u | 0x800u | 0x7000u);
  const ScriptTypeDesc* d = ScriptTypeDescriptor(rest);
  size_t used = strlen(out);
  if (d && d->name && d->name[0])
    snprintf(out + used, sizeof buffers[0] - used, "%s", d->name);
  else
    snprintf(out + used, sizeof buffers[0] - used, "unknown type (%d)", int(rest));
  return out;
}
