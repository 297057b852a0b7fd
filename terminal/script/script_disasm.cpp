/*
 * Renders one compiled script instruction as a listing line: code offset, hex dump, then a
 * mnemonic with names looked up in the symbols. ScriptDisasm_Instruction works out the length
 * through OperandBytes, dumps the bytes and has InstructionText write the words; the returned
 * length lets a caller step to the next instruction. CurrentProc is shared by these calls: a
 * procedure header sets it and the end opcode clears it. Local names therefore appear only when
 * the lines are requested in code order, starting at or before the header.
 */
#include "terminal/script/script_disasm.h"

#include "terminal/script/script_display_cmds.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_debug_text.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"

namespace {

// The procedure whose header was listed last (0 outside procedures); local names are looked up under it.
int CurrentProc = 0;

// Reads the written code of one instruction; bytes past the end of the compiled code read as zero.
struct Code {
  uint32_t at;       // script-space address of the opcode
  uint32_t end;      // end of the compiled code
  // The multi-byte readers and Text are built on this bounds check, so an instruction cut off at
  // the end of the code decodes with zeros instead of running into foreign memory.
  int Byte(uint32_t i) const { return at + i < end ? ScriptSpaceArena[at + i] : 0; }
  // The low byte comes first: 34 12 reads as 0x1234.
  uint32_t U16(uint32_t i) const { return uint32_t(Byte(i)) | uint32_t(Byte(i + 1)) << 8; }
  int32_t S16(uint32_t i) const { return int16_t(uint16_t(U16(i))); }
  uint32_t U24(uint32_t i) const { return U16(i) | uint32_t(Byte(i + 2)) << 16; }
  int32_t S24(uint32_t i) const {
    uint32_t v = U24(i);
    // Extends the sign of 24 bits: FF FF FF becomes 0xFFFFFF - 0x1000000 = -1.
    return (v & 0x800000) ? int32_t(v) - 0x1000000 : int32_t(v);
  }
  uint32_t U32(uint32_t i) const { return U24(i) | uint32_t(Byte(i + 3)) << 24; }
  // At most n characters of a zero-terminated text starting at operand byte i.
  std::string Text(uint32_t i, int n) const {
    std::string s;
    for (int k = 0; k < n; ++k) {
      int b = Byte(i + uint32_t(k));
      if (!b) break;
      s += char(b);
    }
    return s;
  }
};

// The attribute lets the compiler check the arguments against the format. Results are cut at 255
// characters.
std::string Format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* f, ...) {
  char buffer[256];
  va_list args;
  va_start(args, f);
  vsnprintf(buffer, sizeof buffer, f, args);
  va_end(args);
  return buffer;
}

std::string GlobalName(int32_t index) {
  if (index < 0 || index >= int32_t(SCRIPT_GLOBAL_SLOTS)) return Format("VAR#%d??", index);
  const ScriptGlobalSlot* s = Script_GlobalSlot(index);
  if (!s || !s->name[0]) return Format("VAR#%d??", index);
  return s->name;
}

// A 15-bit frame offset with its sign in bit 14.
int32_t FrameOffset(uint32_t v) {
  // Bit 14 set means negative: 0x7FFE gives 32766 - 32768 = -2.
  int32_t off = int32_t(v & 0x7FFF);
  return (off & 0x4000) ? off - 0x8000 : off;
}

// Appends the local's name as a remark. It relies on CurrentProc, so outside a procedure, or for
// an offset without a symbol, the text stays as it was.
void LocalComment(ScriptContext* ctx, std::string* text, int32_t frameOffset, size_t room) {
  const ScriptSymbol* s = Script_FindLocalSymbol(ctx, CurrentProc, frameOffset);
  if (!s || !CurrentProc) return;
  while (text->size() < 11) *text += ' ';
  *text += " ; ";
  std::string name = s->name;
  // Shortens the name so that the two dots still fit: 14 characters of text, a room of 30 and a
  // name of 20 keep 30 - 14 - 2 = 14 characters.
  if (text->size() + name.size() > room) {
    size_t keep = room > text->size() + 2 ? room - text->size() - 2 : 0;
    name = name.substr(0, keep) + "..";
  }
  *text += name;
}

std::string Quoted(const std::string& s) {
  char buffer[200];
  ScriptQuoteString(s.c_str(), buffer, sizeof buffer);
  return buffer;
}

// The declared type of a global's or local's symbol (dimension flags kept), 0 when unknown.
uint32_t ReferenceType(ScriptContext* ctx, int32_t ref, std::string* name) {
  // Plain values below the slot count are globals. This test comes first; bit 15 is looked at only
  // for what remains.
  if (ref >= 0 && ref < int32_t(SCRIPT_GLOBAL_SLOTS)) {
    *name = GlobalName(ref);
    const ScriptGlobalSlot* s = Script_GlobalSlot(ref);
    if (!s->name[0]) return 0;
    // The symbol's type wins over the slot's, after the bits that describe the symbol rather than
    // its data are masked off. Without a symbol the slot's declared type serves, then the type of
    // its present value.
    if (const ScriptSymbol* sym = FindSymbol(ctx, 0, s->name))
      return sym->type & ~(SSF_PROC | SSF_CONST | SSF_TYPENAME | SPF_OUT);
    return s->declaredType ? s->declaredType : s->value.type;
  }
  if (ref & 0x8000) {
    // The low 15 bits hold the frame offset, so 0xFFFE stands for BP[-2].
    int32_t off = FrameOffset(uint32_t(ref));
    if (const ScriptSymbol* sym = Script_FindLocalSymbol(ctx, CurrentProc, off)) {
      *name = sym->name;
      return sym->type & ~(SSF_PROC | SSF_CONST | SSF_TYPENAME | SPF_OUT);
    }
    *name = Format("BP[%d]??", off);
  }
  return 0;
}

// Member names of a component path, one byte after the other.
void AppendPath(const Code& c, uint32_t from, int count, uint32_t type, std::string* text) {
  // Follows the type along the path, since a member number has meaning only within the type
  // reached so far. Once a step can't be resolved the type becomes 0, and later member numbers
  // print as plain digits.
  const ScriptTypeDesc* header = ScriptTypeDescriptor(ST_ARRAY_HEADER);
  for (int i = 0; i < count; ++i) {
    int b = c.Byte(from + uint32_t(i));
    if (b == 254) {
      *text += " []";
      // An index takes off one dimension: the array bits move down by one within their mask, and
      // when the lowest falls out the element type remains.
      type = (type & STF_ARRAY) ? (type & ~STF_ARRAY) | (((type & STF_ARRAY) >> 1) & STF_ARRAY) : type;
      if (!(type & STF_ARRAY)) type &= ~STF_ARRAY;
    } else if (b >= 224 && b <= 238) {
      int k = b - 224;
      if (header && k < header->memberCount) {
        *text += Format(".%s", header->members[k].name);
        type = header->members[k].type;
      } else {
        *text += Format(".%d", k);
        type = 0;
      }
    } else if (b >= 240) {
      // Codes 240 to 242 are built-in properties rather than declared members, and they leave the
      // type unchanged.
      static const char* const names[] = {".size", ".cap", ".len"};
      *text += b <= 242 ? std::string(names[b - 240]) : Format(".PMF[%d]", b - 240);
    } else {
      const ScriptTypeDesc* d = type ? ScriptTypeDescriptor(type & ~(STF_ARRAY | STF_PTR | STF_ENCODING)) : nullptr;
      if (d && d->members && b < d->memberCount && d->members[b].name) {
        *text += Format(".%s", d->members[b].name);
        type = d->members[b].type;
      } else {
        *text += Format(".%d", b);
        type = 0;
      }
    }
  }
}

// Text for opcodes 0x17 to 0x1B, which share one layout: a length byte, a 24-bit reference in
// bytes 2 to 4, then the component path. The opcode indexes the verb table directly, so no other
// opcode may be passed.
std::string ReferenceText(ScriptContext* ctx, const Code& c, int opcode, size_t room) {
  static const char* const names[] = {"READ ", "WRITE ", "GET_ADDR ", "CALL ", "RCONST "};
  std::string text = names[opcode - 0x17];
  if (room < 20) return text;
  int length = c.Byte(1);
  int32_t ref = c.S24(2);
  uint32_t type = 0;
  if (opcode == 0x1B) {
    // Here the reference is the offset of a constant's entry from the start of the code. It must
    // be a multiple of 4 and at most 0x1FFFF before anything is read through it.
    if (ref < 0 || ref > 0x1FFFF || (ref & 3)) {
      text += "<illegal>";
    } else {
      uint32_t entry = ScriptCodeStart + uint32_t(ref);
      // The range ends 12 bytes early because the name's address, a 32-bit word at entry + 8, must
      // still lie within the code area.
      const char* name = ScriptSpace_InRange(entry, SCRIPT_SPACE_CODE, SCRIPT_CODE_SIZE - 12)
                             ? ScriptSpace_Text(ScriptSpace_Read32(entry + 8)) : nullptr;
      uint32_t nameAt = ScriptSpace_Read32(entry + 8);
      // The name must itself lie in the code area; otherwise it shows as "<noname>" and no type is
      // looked up.
      bool inCode = name && ScriptSpace_InRange(nameAt, SCRIPT_SPACE_CODE, SCRIPT_CODE_SIZE);
      std::string n = inCode ? std::string(name, ScriptSpace_TextLen(nameAt, 40)) : std::string();
      text += n.empty() ? "<noname>" : n;
      if (const ScriptSymbol* s = n.empty() ? nullptr : FindSymbol(ctx, 0, n.c_str()))
        type = (s->type & 0xFFu) | (s->type & STF_ARRAY);
    }
  } else {
    std::string name;
    type = ReferenceType(ctx, ref, &name);
    text += name;
  }
  // The length counts its own byte and the three reference bytes, so 4 means no path and 6 means
  // two path bytes.
  if (length >= 5 && length <= 16) AppendPath(c, 5, length - 4, type, &text);
  // An increment or decrement opcode directly behind belongs to this line. OperandBytes counts
  // that byte by the same test, and the two must agree or the next line would list it again.
  int next = c.Byte(1 + uint32_t(length));
  if (next == 0x21) text += " : INC";
  if (next == 0x22) text += " : DEC";
  return text;
}

// Declaration, constant and type blocks: aligned and at least 8 bytes long, else "misaligned!".
bool BlockShape(const Code& c) { return (c.at & 3) == 0 && c.U16(1) >= 8; }

// Walks 24-byte records from offset 4: the type word comes first and the name's address 20 bytes
// later. A type word with its top bit set ends the list. A length field of 55 makes a block of 56
// bytes, enough for records at 4 and 28 and an end word at 52.
std::string DeclarationList(const Code& c, int opcode, size_t room) {
  std::string text = opcode == 0xC7 ? "local(" : opcode == 0xCC ? "var(" : Format("T%02X(", opcode);
  if (!BlockShape(c)) return "misaligned!";
  const uint32_t blockBytes = 1 + c.U16(1);
  for (uint32_t rec = 4; rec + 4 <= blockBytes && c.at + rec + 4 <= c.end; rec += 24) {
    int32_t type = int32_t(c.U32(rec));
    if (type < 0) break;
    // Names are cut to 10 characters, so this reserve is tested before each one; a long list
    // simply stops early.
    if (text.size() + 10 > room) break;
    uint32_t nameAt = c.U32(rec + 20);
    // Declarations without a name are shown by their type instead.
    if (nameAt == 0) {
      text += ScriptTypeShortName(uint32_t(type));
    } else if (nameAt >= ScriptCodeStart && nameAt < c.end) {
      text += std::string(ScriptSpace_Text(nameAt), ScriptSpace_TextLen(nameAt, 10));
    } else {
      text += "*ILLEGAL*";
    }
    text += ",";
  }
  // Removes the comma behind the last name; an empty list keeps its opening bracket.
  if (!text.empty() && text.back() == ',') text.pop_back();
  return text + ")";
}

// The entries form a chain: each holds its name's address at +8 and the next entry's address at
// +12.
std::string ConstList(const Code& c, size_t room) {
  if (!BlockShape(c)) return "misaligned!";
  std::string text = "const(";
  uint32_t entry = c.at + 4;
  for (int guard = 0; guard < 4096; ++guard) {
    if (entry <= c.at || entry + 16 > c.end || text.size() + 10 > room) break;
    uint32_t nameAt = ScriptSpace_Read32(entry + 8);
    if (nameAt <= c.at || nameAt >= c.end) break;
    text += std::string(ScriptSpace_Text(nameAt), ScriptSpace_TextLen(nameAt, 10));
    text += ",";
    uint32_t next = ScriptSpace_Read32(entry + 12);
    // Links must lead forward, so a damaged chain can't loop; a zero link ends the list by the
    // same test.
    if (next <= entry) break;
    entry = next;
  }
  if (text.back() == ',') text.pop_back();
  return text + ")";
}

std::string TypedefText(const Code& c) {
  if (!BlockShape(c)) return "misaligned!";
  uint32_t nameAt = c.U32(16);
  // The address is checked against the compiled code before the name is read, and the name is cut
  // to 10 characters.
  std::string name = nameAt >= ScriptCodeStart && nameAt < c.end
                         ? std::string(ScriptSpace_Text(nameAt), ScriptSpace_TextLen(nameAt, 10)) : "unnamed!";
  if (name.empty()) name = "unnamed!";
  return "typedef(\"" + name + "\")";
}

// Byte 1 gives the component length and byte 2 the component code. The special codes are tested
// first because they store text or packed members; the rest is resolved through the keyword
// tables. Bit 7 marks a write, so it is masked off before each table lookup.
std::string DisplayComponent(const Code& c, const ScriptKeywordRow* row) {
  int d = c.Byte(1);
  int code = c.Byte(2);
  std::string text;
  if (code == 21 && d == 4) {
    // The diagram: member (bit 7 for a write) and the component of a channel or scale.
    int member = c.Byte(3);
    if (member & 0x80) text += "WR ";
    text += "display.dia";
    if (const ScriptKeywordRow* r = ScriptFindRowByToken(ScriptDiaSubTable, uint32_t(member & 0x7F))) {
      text += ".";
      text += r->name;
      if (r->subTable)
        if (const ScriptKeywordRow* k = ScriptFindRowByToken(r->subTable, uint32_t(c.Byte(4)))) text += std::string("[].") + k->name;
    }
    return text;
  }
  if (code == 22 && d == 3) {
    // The display array: an element, or a member (bit 7 for a write).
    int member = c.Byte(3);
    if (member & 0x80) text += "WR ";
    text += "display.arr";
    if (const ScriptKeywordRow* r = ScriptFindRowByToken(ScriptDisplayArrTable, uint32_t(member & 0x7F)))
      text += std::string(".") + r->name;
    else
      text += "[][][]";
    return text;
  }
  int token = code & 0x7F;
  if (token == 24 && d >= 5) {
    // A display variable's component: the code's two letters follow the name.
    if (code & 0x80) text += "WR ";
    return text + "display." + c.Text(5, d - 2) + "." + char(c.Byte(3)) + char(c.Byte(4));
  }
  if ((token == 8 || token == 19 || token == 20 || token == 29 || token == 39) && d >= 3) {
    // An element's component, or a display-language expression, as text.
    if ((code & 0x80) || token == 39) text += "WR ";
    text += token == 8 ? "display.page[]." : token == 19 ? "display.elem[]." : token == 20 ? "display.elem_by_id[]." : "display.";
    return text + c.Text(3, d);
  }
  // A write may be marked on the component code or on the last component byte, at 1 + d; both are
  // tested.
  if ((code & 0x80) || (d >= 1 && (c.Byte(1 + uint32_t(d)) & 0x80))) text += "WR ";
  text += "display.";
  int base = code & 0x7F;
  // Descends one table per byte, from byte 2 to byte 1 + d, each row found supplying the table for
  // the next. Rows without a name stand for indices and print as brackets.
  if (base == 21 || base == 22) {
    const ScriptKeywordRow* table = row;
    for (int i = 2; i <= 1 + d && table; ++i) {
      const ScriptKeywordRow* r = ScriptFindSubRow(table, uint32_t(c.Byte(uint32_t(i)) & 0x7F));
      if (!r) break;
      if (r->name && r->name[0]) {
        if (text.back() != '.') text += ".";
        text += r->name;
      } else {
        text += (r->usage >> 16) >= 2 ? "[][]" : "[]";
      }
      table = r;
    }
    return text;
  }
  // Code 23 gets no keyword name; only the text stored behind it is shown.
  if (base != 23)
    if (const ScriptKeywordRow* r = ScriptFindSubRow(row, uint32_t(base)))
      if (r->name) text += r->name;
  if (d >= 3) {
    if (text.back() != '.') text += ".";
    text += c.Text(3, d);
  }
  return text;
}

std::string SubKeywordText(const Code& c, const ScriptKeywordRow* row) {
  std::string text;
  // In rows with a length byte or a block length, byte 1 holds that length, so it must not be read
  // as a sub-keyword.
  if (row->operandLength <= 0 || (row->encoding & (SKE_LENGTH_BYTE | SKE_BLOCK_LENGTH))) return text;
  int first = c.Byte(1);
  if (const ScriptKeywordRow* sub = ScriptFindSubRow(row, uint32_t(first & 0x7F))) {
    if (sub->name) text += Format(".%s", sub->name);
    // Where the sub-keyword's element type has members, a second operand byte selects one by its
    // number.
    if (row->operandLength > 1 && sub->elementType && sub->elementType->members) {
      int m = c.Byte(2);
      if (m < sub->elementType->memberCount && sub->elementType->members[m].name)
        text += Format(".%s", sub->elementType->members[m].name);
    }
  }
  // Bit 7 of the first operand byte marks a write; it was masked off for the lookup above. Reads
  // are marked only on rows that yield a value.
  if (first & 0x80) text += " (WR)";
  else if (row->usage & SKU_VALUE) text += " (rd)";
  return text;
}

// Operand bytes of the instruction by the layout rules of its row.
uint32_t OperandBytes(const Code& c, int opcode, const ScriptKeywordRow* row) {
  // The row's fixed length is the starting value; a stored length in the code replaces it, and a
  // sub-keyword may override it. A wrong result here would shift every following line of a
  // listing.
  uint32_t n = uint32_t(row->operandLength > 0 ? row->operandLength : 0);
  if (row->encoding & SKE_LENGTH_BYTE) {
    n = uint32_t(c.Byte(1));
  } else if (row->encoding & SKE_BLOCK_LENGTH) {
    n = c.U16(1);
  } else if (row->operandLength > 0 && row->subTable) {
    if (const ScriptKeywordRow* sub = ScriptFindSubRow(row, uint32_t(c.Byte(1) & 0x7F)))
      if (sub->operandLength > 1) n = uint32_t(sub->operandLength);
  }
  if (opcode >= 0x17 && opcode <= 0x1B) {
    int next = c.Byte(1 + n);
    // Takes in a trailing INC or DEC: a reference of length 4 followed by 0x21 has 5 operand
    // bytes, 6 with its opcode. The bounds test keeps out bytes behind the code's end.
    if (c.at + 1 + n < c.end && (next == 0x21 || next == 0x22)) ++n;
  }
  return n;
}

// Opcodes with a layout of their own are handled in the switch, the two dense ranges by tables
// behind it, and the rest by the keyword row. Listing a procedure's header or end also changes
// CurrentProc, so this is not a pure function of the bytes.
std::string InstructionText(ScriptContext* ctx, const Code& c, int op, const ScriptKeywordRow* row, size_t room) {
  const uint32_t offset = c.at - ScriptCodeStart;
  switch (op) {
    // Shows at most 10 characters and one fewer than the length byte says: a length of 6 gives up
    // to 5.
    case 0x01: return "LABEL \"" + c.Text(2, c.Byte(1) > 1 ? (c.Byte(1) - 1 < 10 ? c.Byte(1) - 1 : 10) : 0) + "\"";
    case 0x02: return "NOP";
    case 0x04: return Format("JUMP 0x%04X", c.U24(1));
    case 0x06: return Format("POPJZ 0x%06lX", (unsigned long)c.U24(1));
    case 0x13: return "PUSH " + GlobalName(c.S16(1));
    case 0x14: return "PUSH " + GlobalName(int8_t(c.Byte(1)));
    case 0x1C: return "PUSH &" + GlobalName(c.S16(1));
    case 0x21: return "INC  " + GlobalName(c.S16(1));
    case 0x22: return "DEC  " + GlobalName(c.S16(1));
    case 0x15:
    case 0x16: {
      int32_t index = op == 0x15 ? c.S16(1) : int8_t(c.Byte(1));
      return index >= 0 && index < int32_t(SCRIPT_GLOBAL_SLOTS) ? "ASSIGN " + GlobalName(index) : "ASSIGN ";
    }
    case 0x17: case 0x18: case 0x19: case 0x1A: case 0x1B: return ReferenceText(ctx, c, op, room);
    case 0x1D: {
      int32_t off = FrameOffset(c.U16(1));
      std::string t = Format("PUSH &BP[%d]", off);
      LocalComment(ctx, &t, off, room);
      return t;
    }
    case 0x1E: return "U_MINUS";
    case 0x1F: return "NOT";
    case 0x40: case 0x41: case 0x42: case 0x43:
    case 0x44: case 0x45: case 0x46: case 0x47: {
      // The two low bits are the frame offset: 0x42 is a push of BP[2], 0x46 a pop into it.
      std::string t = Format(op < 0x44 ? "PUSH BP[%d]" : "POP  BP[%d]", op & 3);
      LocalComment(ctx, &t, op & 3, room);
      return t;
    }
    case 0x4A: case 0x4B: case 0x4C: case 0x4D: {
      // Odd opcodes negate the offset byte: 0x4B with 5 means BP[-5], 0x4A with 5 means BP[5].
      int32_t k = (op & 1) ? -c.Byte(1) : c.Byte(1);
      std::string t = Format(op < 0x4C ? "PUSH BP[%d]" : "POP  BP[%d]", k);
      LocalComment(ctx, &t, k, room);
      return t;
    }
    case 0x50: return Format("TYPECAST <%s>", ScriptTypeName(c.U32(1)));
    case 0x57: return Format("CONV %s,%d", ScriptTypeName(c.U32(1)), c.Byte(5));
    case 0x60: case 0x61: case 0x62: case 0x63: {
      static const char* const marks[] = {"", "d", "a", "u"};
      int length = c.Byte(1);
      // Text starts at byte 2 and holds up to length - 2 characters, so a length of 7 gives 5. At
      // most 40 are shown, fewer when room is short.
      int limit = length - 2 < 40 ? length - 2 : 40;
      if (room < 60 && limit > int(room) / 2) limit = int(room) / 2;
      std::string all = c.Text(2, length > 2 ? length - 2 : 0);
      std::string shown = all.substr(0, size_t(limit > 0 ? limit : 0));
      // Two dots behind the closing quote tell a shortened text from one that ends there.
      return std::string("PUSH ") + marks[op - 0x60] + Quoted(shown) + (shown.size() < all.size() ? ".." : "");
    }
    case 0x64: case 0x65: {
      ScriptValue v{op == 0x64 ? ST_COLOR : ST_BOOL, c.U32(1)};
      char value[64] = "";
      ScriptVal_ScalarToText(&v, value, sizeof value, 0);
      return std::string(op == 0x64 ? "PUSH color " : "PUSH bool ") + value;
    }
    case 0x66: {
      // Rebuilds the constant as a typed value, so the debugger's own words name the variable it
      // points to.
      ScriptValue v{c.U32(1), c.U32(5)};
      char value[128] = "";
      DescribeScriptPointer(ctx, &v, sizeof value, value);
      return std::string("PUSH ") + value;
    }
    case 0x70: case 0x74: {
      const ScriptSymbol* s = ScriptFindProcByAddr(ctx, int32_t(offset));
      const char* kind = op == 0x70 ? "PROC" : "FUNC";
      // Without a matching symbol CurrentProc is reset, so locals of an earlier procedure can't
      // lend their names to this one.
      if (!s || !(s->type & SSF_PROC)) {
        CurrentProc = 0;
        return Format("%s(anonymous)", kind);
      }
      CurrentProc = s->scope;
      // The stored end is a distance from this instruction: offset 0x100 with 0x40 shows
      // end=0x0140.
      return Format("%s(%s,#%d,end=0x%04X)", kind, s->name, s->scope, offset + c.U16(1));
    }
    case 0x71: CurrentProc = 0; return "ENDPROC";
    case 0x72: return "RETPROC";
    case 0x75: CurrentProc = 0; return "ENDFUNC";
    case 0x76: return "RETFUNC";
    case 0x73: case 0x77: {
      uint32_t target = c.U24(1);
      const ScriptSymbol* s = ScriptFindProcByAddr(ctx, int32_t(target));
      const char* kind = op == 0x73 ? "PROC" : "FUNC";
      if (s && (s->type & SSF_PROC)) return Format("CALL %s %s", kind, s->name);
      return Format("CALL %s 0x%06lX", kind, (unsigned long)target);
    }
    case 0x78: return Format("POP (%d)", c.Byte(1));
    case 0x79: return "POP (1)";
    case 0x7A: return Format("PUSH ADDR 0x%06lX", (unsigned long)c.U24(1));
    case 0x7B: return Format("PUSH %s 0x%08X", ScriptTypeShortName(c.U32(5)), c.U32(1));
    // Case labels store the jump as a distance from their own offset, whereas the JUMP and FOR_TO
    // operands are printed as they stand.
    case 0x89: return Format("case #%ld,0x%04X", (long)int32_t(c.U32(3)), offset + c.U16(1));
    case 0x8A:
      // Both bounds are 32-bit numbers, at bytes 3 and 7, behind the 16-bit distance.
      return Format("case #%ld to #%ld,0x%04X", (long)int32_t(c.U32(3)), (long)int32_t(c.U32(7)), offset + c.U16(2 - 1));
    case 0x8B: {
      int length = c.Byte(1);
      std::string t = c.Text(4, length > 4 ? length - 4 : 0);
      return "case " + Quoted(t) + "\"" + Format(",0x%04X", offset + c.U16(2));
    }
    case 0x8C: return Format("case_else 0x%04X", offset + c.U16(1));
    case 0x91: {
      int32_t index = c.S16(1);
      std::string name = index >= 0 && index < int32_t(SCRIPT_GLOBAL_SLOTS) ? GlobalName(index) : "";
      return "FOR_TO " + name + Format(",0x%06lX", (unsigned long)c.U24(3));
    }
    case 0xAD: {
      static const char* const subs[] = {"atoi", "itoa", "atof", "ftoa", "strpos", "strpos2", "stripos",
                                         "strrpos", "strripos", "substr", "ParseInteger", "ParseFloat",
                                         "ParseHexString", "ParseBinaryString"};
      int sub = c.Byte(1);
      // The bound equals the table's size; a new sub-function needs both changed, or it shows as a
      // number.
      return sub < 14 ? subs[sub] : Format("str3_0x%02X", sub);
    }
    case 0xC0: return "PUSH ZERO";
    case 0xC1: return "PUSH ONE";
    case 0xC2: return Format("PUSH %d", int(int8_t(c.Byte(1))));
    case 0xC3: return Format("PUSH %d", c.S16(1));
    case 0xC4: return Format("PUSH %d", int32_t(c.U32(1)));
    case 0xC5: {
      uint32_t bits = c.U32(1);
      float f;
      // Copies the bit pattern into the float; a conversion would show the integer value of the
      // bits instead.
      memcpy(&f, &bits, 4);
      return Format("PUSH %f", double(f));
    }
    case 0xC6: {
      // The low 32 bits come first in the code.
      uint64_t bits = uint64_t(c.U32(1)) | uint64_t(c.U32(5)) << 32;
      double d;
      memcpy(&d, &bits, 8);
      return Format("PUSH %lf", d);
    }
    case 0xC7: case 0xCC: return DeclarationList(c, op, room);
    case 0xCA: return TypedefText(c);
    case 0xCE: return ConstList(c, room);
    case 0xD9: return DisplayComponent(c, row);
    default: break;
  }
  static const char* const arith[] = {"ADD", "SUBTRACT", "MULTIPLY", "DIVIDE", "DIV_MODULO", "EXPONENTIATE",
                                      "COMP >=", "COMP <=", "COMP ==", "COMP <>", "COMP >", "COMP <",
                                      "BOOL_AND", "BOOL_OR", "BIT_AND", "BIT_OR", "EXOR", "SHL", "SHR"};
  // The table's order is the opcode order from 0x24, so 0x26 gives "MULTIPLY". An entry added or
  // moved would rename all that follow.
  if (op >= 0x24 && op <= 0x36) return arith[op - 0x24];
  static const char* const conv[] = {"CONV INT", "CONV FLOAT", "CONV STRING", "CONV BYTE", "CONV WORD", "CONV DWORD"};
  if (op >= 0x51 && op <= 0x56) return conv[op - 0x51];
  // Whatever is left takes its keyword's name, or its opcode in hex when it has none, so an
  // unknown byte still gives a line.
  std::string text = row && row->name && row->name[0] ? row->name : Format("NoNameToken%02X", op);
  if (row && !(row->encoding & (SKE_LENGTH_BYTE | SKE_BLOCK_LENGTH))) {
    text += SubKeywordText(c, row);
    if (row->encoding & SKE_NUMBER16) text += Format(" %d", c.S16(1));
    if (row->encoding & SKE_CODE_ADDR) text += Format(" 0x%06lX", (unsigned long)c.U24(1));
  }
  return text;
}

}  // namespace

// Returns the instruction's length in bytes, opcode included, for the caller to advance by. 0
// means nothing was decoded: no buffer, fewer than 40 bytes, or an address outside the compiled
// code. A loop must stop on 0.
int ScriptDisasm_Instruction(ScriptContext* ctx, uint32_t codePtr, int visibleWidth, int size, char* out) {
  if (!out || size < 40) return 0;
  if (size > 255) size = 255;
  out[0] = 0;
  if (!ctx) ctx = GetScriptContext();
  const uint32_t end = ctx->codeStart + ctx->codeSize;
  // Also refuses a context whose code would reach past the code area, since the readers trust only
  // this end.
  if (codePtr < ctx->codeStart || codePtr >= end || end > SCRIPT_SPACE_CODE + SCRIPT_CODE_SIZE) return 0;
  Code c{codePtr, end};
  const int op = c.Byte(0);
  const ScriptKeywordRow* row = ScriptOpcodeRow(uint8_t(op));
  uint32_t length = 1 + OperandBytes(c, op, row);
  std::string line = Format("0x%04X: ", codePtr - ctx->codeStart);
  // The column where the words start grows by half of the visible width: 80 gives (80 - 40)/2 + 21
  // = 41. The minimum is 20.
  int dumpWidth = (visibleWidth - 40) / 2 + 21;
  if (dumpWidth < 20) dumpWidth = 20;
  // Bytes that don't fit are left out of the dump, while the returned length still counts them. At
  // column 41, ten bytes fit behind the 8-character offset.
  for (uint32_t i = 0; i < length && i < 80 && codePtr + i < end && int(line.size()) + 3 <= dumpWidth - 2; ++i)
    line += Format("%02X ", c.Byte(i));
  while (int(line.size()) < dumpWidth) line += ' ';
  size_t room = size_t(size) - line.size() - 2;
  std::string text = InstructionText(ctx, c, op, row, room);
  // Words that would overflow are dropped whole, leaving the offset and the dump.
  if (line.size() + text.size() + 2 <= size_t(size)) line += text;
  snprintf(out, size_t(size), "%s", line.c_str());
  return int(length);
}

int Script_GetProcIdByAddr(ScriptContext* ctx, int32_t codeOffset) {
  const ScriptSymbol* s = ScriptFindProcByAddr(ctx, codeOffset);
  // A procedure's symbol carries its own number in scope; 0 means no procedure, the same meaning
  // as in CurrentProc.
  return s && (s->type & SSF_PROC) ? s->scope : 0;
}

// Searches the symbols one by one and returns the first match of procedure number and frame
// offset, or null.
const ScriptSymbol* Script_FindLocalSymbol(ScriptContext*, int procId, int32_t frameOffset) {
  int count = ScriptSymbolCount() < SCRIPT_MAX_SYMBOLS ? ScriptSymbolCount() : SCRIPT_MAX_SYMBOLS;
  int it = 0;
  for (int i = 0; i < count; ++i) {
    const ScriptSymbol* s = NextSymbol(&it);
    if (!s) break;
    // A procedure's own symbol has the same scope number as its locals, so it must be excluded or
    // its location could pass for a frame offset.
    if (!(s->type & SSF_PROC) && s->scope == procId && s->location == frameOffset) return s;
  }
  return nullptr;
}

// The disassembly is made on demand from the code space, so a compilation leaves it nothing to prepare.
void ScriptDisasm_AfterCompile(ScriptContext*) {}
