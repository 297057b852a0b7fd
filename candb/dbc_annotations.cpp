#include "candb/dbc_reader.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "candb/dbc_reader_helpers.h"
#include "candb/import_report.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/log_call.h"

using namespace dbc;

namespace {
// An INT or HEX attribute limit: an integer's low 32 bits; a floating number within the 32-bit range.
inline int32_t AttributeInt(int tok, const CdbTokenValue& v) {
  if (tok == DBC_TOK_INT) return int32_t(uint32_t(uint64_t(v.i)));
  return FloatToInt(v.f);
}

// The signal a statement names. A message may hold several signals of one name (a file that
// relies on long names cut short); then the n-th statement of a kind naming them goes to the n-th
// of them: the first one that `has` says has not yet been given what the statement gives.
template <class Has>
CANdbSignal* SignalNamed(CANdbMessage* m, const char* name, Has has) {
  CANdbSignal* first = m->FindSignal(name);
  if (!first || !has(first)) return first;
  for (CANdbSignal* s = first->next; s; s = s->next)
    if (s->name && std::strcmp(s->name, name) == 0 && !has(s)) return s;
  return first;
}

bool HasAttribute(const CANdbAttributeList& list, const CANdbAttributeDefinition* def) {
  for (const CANdbAttribute* a = list.first; a; a = a->next)
    if (a->definition == def) return true;
  return false;
}
}  // namespace

namespace {
// "'First' (line 2) and 'Second' (line 5)".
std::string MessageList(const std::vector<CANdbMessage*>& messages) {
  std::string text;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (i) text += i + 1 == messages.size() ? " and " : ", ";
    text += "'" + std::string(messages[i]->name ? messages[i]->name : "") + "' (line " + std::to_string(messages[i]->line) + ")";
  }
  return text;
}

// The message a statement means by its identifier alone (a comment or attribute of a message).
// Where several messages have the identifier, the first that has not yet been given what the
// statement gives (so the n-th statement of a kind goes to the n-th message); the log says which.
// `what` names the statement's kind for the log ("Comment"), `named` an attribute's name or null.
std::string StatementKind(const char* what, const char* named) {
  return named ? std::string(what) + " '" + named + "'" : std::string(what);
}

template <class Has>
CANdbMessage* StatementMessage(CANdb& db, CANdbMessage* m, const char* what, Has has, const char* named = nullptr) {
  if (!m->sharesIdentifier) return m;
  const std::vector<CANdbMessage*> all = db.MessagesWithIdentifier(m->identifier, m->extended);
  CANdbMessage* chosen = all.empty() ? m : all.front();
  for (CANdbMessage* x : all)
    if (!has(x)) {
      chosen = x;
      break;
    }
  db.Warning("%s of identifier %lu: the messages %s share it; given to '%s'", StatementKind(what, named).c_str(),
             WrittenIdentifier(m),
             MessageList(all).c_str(), chosen->name ? chosen->name : "");
  return chosen;
}

// The signal a statement means by identifier and signal name. Where several messages have the
// identifier, those with a signal of that name are meant; of several, the first whose signal has
// not yet been given what the statement gives, and the log says which it took.
template <class Has>
CANdbSignal* StatementSignal(CANdb& db, CANdbMessage* m, const char* name, const char* what, Has has,
                             const char* named = nullptr) {
  if (!m->sharesIdentifier) return SignalNamed(m, name, has);
  CANdbSignal* chosen = nullptr;
  std::vector<CANdbMessage*> holders;
  for (CANdbMessage* x : db.MessagesWithIdentifier(m->identifier, m->extended)) {
    CANdbSignal* s = SignalNamed(x, name, has);
    if (!s) continue;
    holders.push_back(x);
    if (!chosen || (has(chosen) && !has(s))) chosen = s;
  }
  if (holders.size() > 1)
    db.Warning("%s of signal '%s' of identifier %lu: the messages %s share it and have such a signal; given to the one "
               "of '%s'", StatementKind(what, named).c_str(), name, WrittenIdentifier(m), MessageList(holders).c_str(),
               chosen->message && chosen->message->name ? chosen->message->name : "");
  return chosen;
}

// "Signal not found", with the name the statement gives and the message (or messages) it looked in.
std::string SignalNotFound(CANdb& db, const CANdbMessage* m, const char* name) {
  std::string text = "Signal not found: '" + std::string(name ? name : "") + "' in ";
  if (m->sharesIdentifier)
    return text + "the messages " + MessageList(db.MessagesWithIdentifier(m->identifier, m->extended)) +
           " of identifier " + std::to_string(WrittenIdentifier(m));
  return text + "message '" + (m->name ? m->name : "") + "' (identifier " + std::to_string(WrittenIdentifier(m)) + ")";
}

// A value description's value: an integer, or an unsigned one from 2^63 on, which the tokenizer
// gives as a floating number (the text is the token's); false for anything else.
bool DescribedValue(int tok, const CdbTokenValue& v, const char* text, int64_t* value, bool* beyondInt64) {
  *beyondInt64 = false;
  if (tok == DBC_TOK_INT) {
    *value = v.i;
    return true;
  }
  if (tok != DBC_TOK_FLOAT) return false;
  if (*text == '+') ++text;
  const char* end = text + std::strlen(text);
  uint64_t u = 0;
  auto r = std::from_chars(text, end, u);
  if (r.ec != std::errc() || r.ptr != end || u <= uint64_t(INT64_MAX)) return false;
  *value = int64_t(u);
  *beyondInt64 = true;
  return true;
}

// Why a number that DescribedValue refused is no raw value, for the log.
const char* NoRawValueReason(const char* text) {
  const char* p = text + (*text == '+' || *text == '-');
  if (*p && std::strspn(p, "0123456789") == std::strlen(p)) return "its value does not fit in 64 bits";
  double d = 0;
  const char* from = *text == '+' ? text + 1 : text;
  if (std::from_chars(from, from + std::strlen(from), d, std::chars_format::general).ec != std::errc()) {
    const char* e = std::strpbrk(from, "eE");
    return e && e[1] == '-' ? "its value is no whole number" : "its value does not fit in 64 bits";
  }
  if (d < -9223372036854775808.0 || d >= 18446744073709551616.0) return "its value does not fit in 64 bits";
  if (d == std::trunc(d))
    return "its value is written as a floating number; a raw value is written as a whole number";
  return "its value is no whole number";
}
}  // namespace

void CANdb::NoTarget(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogAtLineV(LOG_ERROR, line, format, ap);
  va_end(ap);
  ++statementsWithoutTarget;
}

void CANdb::Unreadable(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogAtLineV(LOG_ERROR, line, format, ap);
  va_end(ap);
  ++badStatements;
}

int CANdb::ParseComment() {
  CdbTokenValue v;
  int tok = ReadToken(v);
  if (tok == DBC_TOK_STRING) {
    SetComment(tokenText);
    tok = ReadToken(v);
  } else if (tok == DBC_KW_BO) {
    tok = ReadToken(v);
    if (tok != DBC_TOK_INT) {
      Unreadable("Id expected for message comment");
    } else if (CANdbMessage* m = FindMessage(uint32_t(uint64_t(v.i)))) {
      tok = ReadToken(v);
      if (tok != DBC_TOK_STRING) {
        Unreadable("String expected for message comment");
      } else {
        StatementMessage(*this, m, "Comment", [](const CANdbMessage* x) { return x->comment != nullptr; })
            ->SetComment(tokenText);
        tok = ReadToken(v);
      }
    } else {
      NoTarget("No message found for comment line");
      tok = ReadToken(v);
    }
  } else if (tok == DBC_KW_SG) {
    tok = ReadToken(v);
    CANdbMessage* m = nullptr;
    CANdbSignal* s = nullptr;
    if (tok != DBC_TOK_INT) {
      Unreadable("Id expected for signal comment");
    } else if (!(m = FindMessage(uint32_t(uint64_t(v.i))))) {
      NoTarget("No message found for comment line");
      tok = ReadToken(v);
    } else if ((tok = ReadToken(v)) != DBC_TOK_IDENT) {
      Unreadable("Signal name expected for signal comment");
    } else if (!(s = StatementSignal(*this, m, tokenText, "Comment",
                                     [](const CANdbSignal* x) { return x->comment != nullptr; }))) {
      NoTarget("%s", SignalNotFound(*this, m, tokenText).c_str());
      tok = ReadToken(v);
    } else if ((tok = ReadToken(v)) != DBC_TOK_STRING) {
      Unreadable("String expected for signal comment");
    } else {
      s->SetComment(tokenText);
      tok = ReadToken(v);
    }
  }
  return SkipStatement(tok, v);
}

int CANdb::ParseSignalValueType() {
  CdbTokenValue v;
  int tok = ReadToken(v);
  if (tok != DBC_TOK_INT) {
    Unreadable("Id expected for signal type");
    return tok;
  }
  CANdbMessage* m = FindMessage(uint32_t(uint64_t(v.i)));
  if (!m) {
    NoTarget("Message (id=%lld) NOT found for type info", (long long)v.i);
    return tok;
  }
  tok = ReadToken(v);
  if (tok != DBC_TOK_IDENT) {
    Unreadable("Signal name expected for signal type");
    return tok;
  }
  CANdbSignal* s = StatementSignal(*this, m, tokenText, "Value type", [](const CANdbSignal* x) {
    return x->valueType == CDB_VT_FLOAT || x->valueType == CDB_VT_DOUBLE;
  });
  if (!s) {
    NoTarget("%s", SignalNotFound(*this, m, tokenText).c_str());
    return tok;
  }
  tok = ReadToken(v);
  if (tok != ':') {
    Unreadable("Expected ':'");
    return tok;
  }
  tok = ReadToken(v);
  if (!IsNumberToken(tok)) {
    Unreadable("Number expected for signal type");
  } else if (NumberValue(tok, v) != 0) {   // 0: an integer, as the signal is
    // The bits of a float or double are the IEEE number's: one of another length reads nonsense.
    const bool isDouble = NumberValue(tok, v) == 2 || s->length == 64;
    const int32_t needs = isDouble ? 64 : 32;
    if (s->length == needs) {
      s->valueType = isDouble ? CDB_VT_DOUBLE : CDB_VT_FLOAT;
    } else {
      const char* message = s->message && s->message->name ? s->message->name : "";
      Warning("Value type %s of signal '%s' of message '%s' refused: a %s has %d bits, the signal %d; it stays %s integer",
              isDouble ? "DOUBLE" : "FLOAT", s->name ? s->name : "", message, isDouble ? "double" : "float", int(needs),
              int(s->length), s->valueType == CDB_VT_SIGNED ? "a signed" : "an unsigned");
      ++badValueTypes;
    }
  }
  tok = ReadToken(v);
  if (tok == ';') tok = ReadToken(v);
  return tok;
}

int CANdb::ParseValueDescriptions() {
  CdbTokenValue v;
  int tok = ReadToken(v);
  if (tok != DBC_TOK_INT) return SkipStatement(tok, v);   // environment variables
  CANdbMessage* m = FindMessage(uint32_t(uint64_t(v.i)));
  if (!m) {
    NoTarget("Message (id=%lld) NOT found for type info", (long long)v.i);
    return tok;
  }
  tok = ReadToken(v);
  if (tok != DBC_TOK_IDENT) {
    Unreadable("Signal name expected for signal value");
    return tok;
  }
  CANdbSignal* s = StatementSignal(*this, m, tokenText, "Value descriptions",
                                   [](const CANdbSignal* x) { return x->firstValue != nullptr; });
  if (!s) {
    NoTarget("%s", SignalNotFound(*this, m, tokenText).c_str());
    return tok;
  }
  tok = ReadToken(v);
  for (;;) {
    if (!IsNumberToken(tok)) {
      if (!EndsWithoutSemicolon(tok)) Unreadable("Number expected for signal value");
      return tok;
    }
    int64_t value = 0;
    bool beyondInt64 = false;
    const bool whole = DescribedValue(tok, v, tokenText, &value, &beyondInt64);
    const std::string written = whole ? std::string() : std::string(tokenText);
    tok = ReadToken(v);
    if (tok != DBC_TOK_STRING) {
      Unreadable("String expected for signal value");
      return tok;
    }
    if (whole) {
      s->AddValueDescription(value, tokenText, beyondInt64);
    } else {
      // A raw value is a whole number of at most 64 bits, written as one (the tokenizer reads 1e3
      // as a floating number); the other pairs of the statement stay.
      Warning("Value description %s \"%s\" of signal '%s' left out: %s", written.c_str(), tokenText,
              s->name ? s->name : "", NoRawValueReason(written.c_str()));
      ++badValueDescriptions;
    }
    tok = ReadToken(v);
    if (tok == ';') return ReadToken(v);
  }
}

// SG_MUL_VAL_ identifier signal multiplexor ranges ';' (ranges: from '-' to, separated by ','):
// which of several multiplexors of a message selects the signal, and at which values.
int CANdb::ParseMultiplexorValues() {
  CdbTokenValue v;
  if (ReadToken(v) != DBC_TOK_INT) {
    Error("Id expected for multiplexor values");
    return -1;
  }
  const int64_t id = v.i;
  CANdbMessage* m = FindMessage(uint32_t(uint64_t(id)));
  if (ReadToken(v) != DBC_TOK_IDENT) {
    Error("Signal name expected for multiplexor values");
    return -1;
  }
  CANdbSignal* s = m ? StatementSignal(*this, m, tokenText, "Multiplexor values",
                                       [](const CANdbSignal* x) { return x->muxer != nullptr; })
                     : nullptr;
  const std::string signalName = tokenText;
  if (ReadToken(v) != DBC_TOK_IDENT) {
    Error("Multiplexor name expected for multiplexor values");
    return -1;
  }
  CANdbMessage* owner = s ? s->message : m;
  CANdbSignal* muxer = owner ? owner->FindSignal(tokenText) : nullptr;
  const std::string muxerName = tokenText;
  std::string ranges;
  int tok = ReadToken(v);
  for (;;) {
    if (tok != DBC_TOK_INT) {
      Error("Value range expected for multiplexor values");
      return -1;
    }
    const int64_t from = v.i;
    int64_t to;
    tok = ReadToken(v);
    if (tok == DBC_TOK_INT && tokenText[0] == '-' && v.i != INT64_MIN) {   // "2-5" reads as 2 and -5
      to = -v.i;
    } else if (tok == '-' && ReadToken(v) == DBC_TOK_INT) {
      to = v.i;
    } else {
      Error("Value range expected for multiplexor values");
      return -1;
    }
    if (to < from) {
      Error("Malformed value range %lld-%lld for multiplexor values: its end lies below its start", (long long)from,
            (long long)to);
      return -1;
    }
    if (!ranges.empty()) ranges += ',';
    ranges += std::to_string(from) + "-" + std::to_string(to);
    tok = ReadToken(v);
    if (tok != ',') break;
    tok = ReadToken(v);
  }
  const bool semicolon = tok == ';';
  if (!semicolon && !EndsWithoutSemicolon(tok)) {
    Error("';' expected (multiplexor values)");
    return -1;
  }
  if (!m) {
    NoTarget("Message (id=%lld) NOT found for multiplexor values", (long long)id);
  } else if (!s || !muxer) {
    NoTarget("Signal '%s' not found for multiplexor values", (s ? muxerName : signalName).c_str());
  } else if (!muxer->multiplexor) {
    Unreadable("Signal '%s' is no multiplexor", muxerName.c_str());
  } else if (s->multiplexValue == -1) {
    Unreadable("Signal '%s' has multiplexor values but no multiplex indicator", signalName.c_str());
  } else {
    s->muxer = muxer;
    const std::string single = std::to_string(s->multiplexValue) + "-" + std::to_string(s->multiplexValue);
    CdbFreeText(s->muxRanges);
    if (ranges != single) s->muxRanges = CdbNewText(ranges.c_str());
  }
  return semicolon ? ReadToken(v) : tok;
}

int CANdb::ParseAttributeDefinition() {
  CdbTokenValue v;
  uint8_t kind = CDB_OBJ_DATABASE;
  int tok = ReadToken(v);
  if (tok == DBC_KW_BU) kind = CDB_OBJ_NODE;
  else if (tok == DBC_KW_BO) kind = CDB_OBJ_MESSAGE;
  else if (tok == DBC_KW_SG) kind = CDB_OBJ_SIGNAL;
  else if (tok == DBC_KW_EV) kind = CDB_OBJ_ENVVAR;
  if (kind != CDB_OBJ_DATABASE) tok = ReadToken(v);
  if (tok != DBC_TOK_STRING) {
    Error("Attribute name expected");
    return -1;
  }
  CANdbAttributeDefinition* def = new CANdbAttributeDefinition;
  def->objectKind = kind;
  def->SetName(tokenText);
  auto fail = [&](const char* error) {
    Error("%s", error);
    delete def;
    return -1;
  };
  if (ReadToken(v) != DBC_TOK_IDENT) return fail("Attribute type expected");
  uint8_t type = CDB_ATTR_NONE;
  if (std::strcmp(tokenText, "INT") == 0) type = CDB_ATTR_INT;
  else if (std::strcmp(tokenText, "HEX") == 0) type = CDB_ATTR_HEX;
  else if (std::strcmp(tokenText, "FLOAT") == 0) type = CDB_ATTR_FLOAT;
  else if (std::strcmp(tokenText, "ENUM") == 0) type = CDB_ATTR_ENUM;
  else if (std::strcmp(tokenText, "STRING") == 0) type = CDB_ATTR_STRING;
  def->SetType(type);
  switch (type) {
    case CDB_ATTR_INT:
    case CDB_ATTR_HEX:
    case CDB_ATTR_FLOAT: {
      // Minimum and maximum. INT and HEX limits written as floating numbers (0 1e+09) are common in
      // files from the field.
      static const char* const kErrors[2][2] = {{"Attribute min value expected", "Attribute max value expected"},
                                                {"Attributes min value expected", "Attributes max value expected"}};
      const bool floating = type == CDB_ATTR_FLOAT;
      for (int k = 0; k < 2; ++k) {
        tok = ReadToken(v);
        if (!IsNumberToken(tok)) return fail(kErrors[floating][k]);
        if (floating) (k ? def->floatMax : def->floatMin) = NumberValue(tok, v);
        else (k ? def->intMax : def->intMin) = AttributeInt(tok, v);
      }
      tok = ReadToken(v);
      break;
    }
    case CDB_ATTR_ENUM: {
      int32_t index = 0;
      for (tok = ReadToken(v); tok != ';' && tok != DBC_TOK_END && !EndsWithoutSemicolon(tok); tok = ReadToken(v))
        if (tok == DBC_TOK_STRING) def->AddEnumText(tokenText, index++);
      break;
    }
    case CDB_ATTR_STRING:
      tok = ReadToken(v);
      if (tok != ';' && !EndsWithoutSemicolon(tok)) return fail("';' expected (String Attribute)");
      break;
    default: tok = ReadToken(v); break;
  }
  if (tok == ';') tok = ReadToken(v);
  AddAttributeDefinition(def);
  return tok;
}

int CANdb::ParseAttributeDefault() {
  CdbTokenValue v;
  if (ReadToken(v) != DBC_TOK_STRING) {
    Error("Attribute name expected");
    return -1;
  }
  CANdbAttributeDefinition* def = FindAttributeDefinition(tokenText);
  if (!def) {
    Error("Attribute '%s' not found", tokenText);
    return -1;
  }
  int tok = ReadToken(v);
  switch (def->valueType) {
    case CDB_ATTR_STRING:
      if (tok != DBC_TOK_STRING) {
        Error("String expected");
        return -1;
      }
      def->SetDefaultText(tokenText);
      break;
    case CDB_ATTR_ENUM:
      if (tok != DBC_TOK_STRING) {
        Error("String expected");
        return -1;
      }
      def->enumDefault = def->EnumIndex(tokenText);
      break;
    case CDB_ATTR_INT:
    case CDB_ATTR_HEX:
      if (tok != DBC_TOK_INT) {
        Error("Integer value expected");
        return -1;
      }
      def->intDefault = int32_t(uint32_t(uint64_t(v.i)));
      break;
    case CDB_ATTR_FLOAT:
      if (!IsNumberToken(tok)) {
        Error("Float value expected");
        return -1;
      }
      def->floatDefault = NumberValue(tok, v);
      break;
    default: break;
  }
  tok = ReadToken(v);
  if (tok != ';') {
    if (EndsWithoutSemicolon(tok)) return tok;
    Error("';' expected (attribute default value)");
    return -1;
  }
  return ReadToken(v);
}

int CANdb::ParseAttributeValue() {
  CdbTokenValue v;
  if (ReadToken(v) != DBC_TOK_STRING) {
    Error("Attribute name expected");
    return -1;
  }
  CANdbAttributeDefinition* def = FindAttributeDefinition(tokenText);
  if (!def) Error("Attribute '%s' not found", tokenText);
  CANdbAttributeList* list = nullptr;
  int tok = ReadToken(v);
  if (tok == DBC_KW_BU) {
    if (ReadToken(v) != DBC_TOK_IDENT) {
      Error("Node name expected");
      return -1;
    }
    if (CANdbNode* node = FindNode(tokenText)) list = &node->attributes;
    tok = ReadToken(v);
  } else if (tok == DBC_KW_BO) {
    if (ReadToken(v) != DBC_TOK_INT) {
      Error("Message Id expected");
      return -1;
    }
    uint32_t id = uint32_t(uint64_t(v.i));
    if (CANdbMessage* m = FindMessage(id)) {
      // An attribute without definition is not kept: no message need be chosen for it.
      if (def)
        m = StatementMessage(
            *this, m, "Attribute", [def](const CANdbMessage* x) { return HasAttribute(x->attributes, def); }, def->name);
      list = &m->attributes;
    } else {
      Warning("Message %d not found", int32_t(id));
    }
    tok = ReadToken(v);
  } else if (tok == DBC_KW_SG) {
    if (ReadToken(v) != DBC_TOK_INT) {
      Error("Message Id expected");
      return -1;
    }
    CANdbMessage* m = FindMessage(uint32_t(uint64_t(v.i)));
    if (ReadToken(v) != DBC_TOK_IDENT) {
      Error("Signal name expected");
      return -1;
    }
    if (m && def) {
      CANdbSignal* s = StatementSignal(
          *this, m, tokenText, "Attribute", [def](const CANdbSignal* x) { return HasAttribute(x->attributes, def); },
          def->name);
      list = s ? &s->attributes : &m->attributes;
    }
    tok = ReadToken(v);
  } else {
    list = &attributes;
  }
  CANdbAttribute* attr = nullptr;
  if (def) {
    attr = new CANdbAttribute(def);
    const char* error = nullptr;
    switch (def->valueType) {
      case CDB_ATTR_STRING:
        if (tok == DBC_TOK_STRING) attr->SetText(tokenText);
        else error = "String expected";
        break;
      case CDB_ATTR_INT:
      case CDB_ATTR_HEX:
      case CDB_ATTR_ENUM:
        if (tok == DBC_TOK_INT) attr->intValue = int32_t(uint32_t(uint64_t(v.i)));
        else error = "Integer value expected";
        break;
      case CDB_ATTR_FLOAT:
        if (IsNumberToken(tok)) attr->floatValue = NumberValue(tok, v);
        else error = "Float value expected";
        break;
      default: break;
    }
    if (error) {
      Error("%s", error);
      delete attr;
      return -1;
    }
  }
  tok = ReadToken(v);
  if (tok != ';' && !EndsWithoutSemicolon(tok)) {
    Error("';' expected (attribute value)");
    delete attr;
    return -1;
  }
  if (tok == ';') tok = ReadToken(v);
  if (attr) {
    if (list) list->Append(attr);
    else delete attr;
  }
  return tok;
}
