/*
 * Compiles and runs the Math functions. Math_Compile checks the argument count, emits the
 * arguments with the first one on top, then opcode 0xE0 and a byte with the function's code.
 * Math_Run decodes that byte and passes codes 0 to 8 to RunScalar, 9 to 12 to RunFft and 13 to
 * RunMagnitudes. Scalar functions replace their arguments by a result, while the array functions
 * write into the destination array and its header and push nothing. ScriptArrayOfCell turns a
 * stack cell into a checked array description for them.
 */
#include "terminal/script/script_math.h"

#include <cmath>
#include <cstring>

#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_fft.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_vm.h"

// The token column is the code the run side switches on. In the array rows, 0x300000 sets bits 20
// and 21, which Math_Compile shifts down to 3: the first two arguments go by reference, and the
// reference level of ComplexToMagnitudes stays a value.
const ScriptKeywordRow ScriptMathSubTable[] = {
    {"abs", 0, nullptr, nullptr, 1, 2, 0, nullptr, nullptr, 0x1000, 0, 0, "absolute value (x) or length of vector (x,y)"},
    {"atan2", 1, nullptr, nullptr, 1, 2, 0, nullptr, nullptr, 0x1000, 0, 0, "(y,x) four quadrant arctangent"},
    {"cos", 2, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "(x) : cosine of x (x in radians)"},
    {"fmod", 4, nullptr, nullptr, 1, 2, 0, nullptr, nullptr, 0x1000, 0, 0, "(x,y) : floating point remainder of x/y"},
    {"log10", 5, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "(x) : base 10 logarithm of x"},
    {"log", 6, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "(x) : natural logarithm of x"},
    {"pow", 7, nullptr, nullptr, 1, 2, 0, nullptr, nullptr, 0x1000, 0, 0, "(x,y) : returns x to the power of y"},
    {"sin", 3, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "(x) : sine of x (x in radians)"},
    {"sqrt", 8, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0x1000, 0, 0, "(x) : square root of x"},
    {"cfft", 9, nullptr, nullptr, 1, 2, 0, nullptr, nullptr, 0x300000, 0, 0, "forward complex FFT (src,dst)"},
    {"rfft", 10, nullptr, nullptr, 1, 2, 0, nullptr, nullptr, 0x300000, 0, 0, "forward real FFT (src,dst)"},
    {"icfft", 11, nullptr, nullptr, 1, 2, 0, nullptr, nullptr, 0x300000, 0, 0, "inverse complex FFT (src,dst)"},
    {"irfft", 12, nullptr, nullptr, 1, 2, 0, nullptr, nullptr, 0x300000, 0, 0, "inverse real FFT (src,dst)"},
    {"ComplexToMagnitudes", 13, nullptr, nullptr, 1, 3, 0, nullptr, nullptr, 0x300000, 0, 0, "(input,output,reference) : conv to dB"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

int Math_Compile(ParseContext* c, const ScriptKeywordRow*) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordRow* row = ScriptKwPath[1].row;
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  ScriptContext* ctx = c->script;
  int code = int(row->token & 0x7F);
  const char* starts[SCRIPT_MAX_CALL_ARGS];
  int lines[SCRIPT_MAX_CALL_ARGS];
  int count = 0;
  if (int err = CollectCallArguments(c, 0, SCRIPT_MAX_CALL_ARGS, &count, starts, lines)) return err;
  if (count > row->argCount) return 25;
  if (code == 0) {
    if (count < 1) return 3;
    if (count < 2) ScriptEmitPushInt(ctx, 0);   // abs(x) is the length of (x, 0)
  } else if (count < row->argCount) {
    return 3;
  }
  uint32_t byRef = (row->usage >> 20) & 7;
  const char* after = c->cursor;
  if (count && CompileCallArguments(c, count, byRef, nullptr, starts, lines)) return c->error;
  c->cursor = after;
  // In an assignment the right-hand side is compiled as well, so the source is consumed properly.
  // Math_Run then answers the write flag with error 91.
  if (mode == 1) {
    ScriptSkipBlanks(c);
    if (*c->cursor == '=') {
      ++c->cursor;
      if (CompileExpr(c, 0)) return c->error;
    }
  }
  ScriptEmitOpcode(ctx, 0xE0);
  ScriptEmitByte(ctx, code | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  return c->error;
}

// Fills the result in stages, so a caller can tell how far the cell led: referenced, then isArray,
// then the header, then the elements. An early return leaves the remaining fields zero.
ScriptArrayArg ScriptArrayOfCell(ScriptContext* ctx, const ScriptStackCell* cell) {
  ScriptArrayArg a{};
  if (!cell || (cell->value.type & ~STF_ENCODING) != STF_REF) return a;
  const ScriptValue* v = Script_ValueAt(cell->value.payload);
  if (!v || ScriptRt(ctx, cell->value.payload) == SMR_UNKNOWN) return a;
  a.referenced = 1;
  if (!(v->type & STF_ARRAY)) return a;
  a.isArray = 1;
  auto* h = static_cast<tArrayHeader*>(ScriptSpace_Span(v->payload, sizeof(tArrayHeader)));
  if (!v->payload || !h || !IsValidScriptPointer(v->payload)) return a;
  a.headerAt = v->payload;
  a.header = h;
  a.elementType = h->type & 0xFF;
  int32_t size = h->size[0] > 0 ? h->size[0] : 0;
  // A zero data field means that the elements follow the header directly.
  uint32_t data = h->data ? h->data : v->payload + uint32_t(sizeof(tArrayHeader));
  int32_t element = a.elementType == ST_BYTE || a.elementType == ST_CHAR ? 1 : 4;
  // Only the first dimension counts. When it is empty or its span is refused, size and elementType
  // both become 0, so a caller's test for ST_FLOAT also rules out null elements.
  a.elements = size ? ScriptSpace_Span(data, uint32_t(size) * uint32_t(element)) : nullptr;
  a.size = a.elements ? size : 0;
  if (!a.elements) a.elementType = 0;
  return a;
}

namespace {

constexpr uint32_t kFloatNoData = 0xFDB48E52u;

// Joins the two 32-bit halves, low half first. The step through uint32_t prevents sign extension:
// a low half of -1 with a high half of 0 gives 4294967295, not -1.
int64_t UnixTime(const tArrayHeader* h) { return int64_t(uint64_t(uint32_t(h->unix_time[0])) | (uint64_t(uint32_t(h->unix_time[1])) << 32)); }
void SetUnixTime(tArrayHeader* h, int64_t t) {
  h->unix_time[0] = int32_t(uint32_t(uint64_t(t)));
  h->unix_time[1] = int32_t(uint32_t(uint64_t(t) >> 32));
}

// Takes the first script argument from the top as x and, for the two-argument functions, the
// second as y. That is why atan2(x, y) below already matches the script's (y, x) order.
void RunScalar(ScriptContext* ctx, int code) {
  bool two = code == 0 || code == 1 || code == 4 || code == 7;
  ScriptStackCell* top = ScriptStack_Top(ctx, 0);
  ScriptStackCell* below = two ? ScriptStack_Top(ctx, 1) : nullptr;
  if (!top || (two && !below)) {
    ScriptRaiseError(ctx, 49);
    return;
  }
  // The operand types must be looked at before the pops remove the cells. One double among them is
  // enough for a double result.
  bool dbl = (top->value.type & 0xFF) == ST_DOUBLE || (below && (below->value.type & 0xFF) == ST_DOUBLE);
  double x = 0, y = 0;
  ScriptStack_PopDouble(ctx, &x);
  if (two) ScriptStack_PopDouble(ctx, &y);
  double r = 0;
  switch (code) {
    case 0: r = std::sqrt(x * x + y * y); break;
    case 1: r = std::atan2(x, y); break;
    case 2: r = std::cos(x); break;
    case 3: r = std::sin(x); break;
    case 4: r = std::fmod(x, y); break;
    case 5: case 6:
      // The negated test also catches NaN. The argument itself is pushed as a float in place of a
      // result before error 13 is raised.
      if (!(x > 0)) {
        ScriptStack_PushFloatValue(ctx, float(x));
        ScriptRaiseError(ctx, 13);
        return;
      }
      r = code == 5 ? std::log10(x) : std::log(x);
      break;
    case 7: r = std::pow(x, y); break;
    default: r = std::sqrt(x); break;
  }
  if (dbl) ScriptStack_PushDouble(ctx, r);
  else ScriptStack_PushFloatValue(ctx, float(r));
}

// Arrays of the call: error 49 without enough values, 110 for an argument that is not a reference.
bool TakeArrays(ScriptContext* ctx, int n, ScriptArrayArg* out) {
  if (int(ctx->depth) < n) {
    ScriptRaiseError(ctx, 49);
    return false;
  }
  for (int i = 0; i < n; ++i) {
    // The cells are only looked at, not popped, so the caller has to drop them when it is done.
    // Entry 0 is the first argument of the call.
    out[i] = ScriptArrayOfCell(ctx, ScriptStack_Top(ctx, i));
    if (!out[i].referenced) {
      ScriptRaiseError(ctx, 110);
      return false;
    }
  }
  return true;
}

// Copies the source into the destination and transforms it there. Arrays of another type or with
// fewer than four elements leave the destination untouched without an error, and the arguments are
// dropped all the same.
void RunFft(ScriptContext* ctx, int code) {
  ScriptArrayArg arr[2];
  if (!TakeArrays(ctx, 2, arr)) return;
  const ScriptArrayArg& src = arr[0];
  ScriptArrayArg& dst = arr[1];
  if (src.elementType == ST_FLOAT && dst.elementType == ST_FLOAT && src.size >= 4 && dst.size >= 4 && dst.isArray) {
    // The real transform stores two elements more than it reads, so room for them is set aside.
    // With 1024 elements on both sides the limit is 1022; a full 1024-point transform needs a
    // destination of 1026.
    int limit = code == 10 ? std::min(src.size, dst.size - 2) : std::min(src.size, dst.size);
    int n = FFT_Pow2Floor(limit);
    if (n >= 4) {
      auto* d = static_cast<float*>(dst.elements);
      // memmove, because source and destination may be the same array.
      std::memmove(d, src.elements, size_t(n) * 4);
      int r = n;
      switch (code) {
        case 9: FFT_ComplexTransform(n, 1, d); break;
        case 10:
          FFT_RealTransform(n, 1, d);
          // The two elements after the packed spectrum hold R[n/2] and its zero imaginary part, so
          // that the declared length n + 2 reads as n/2 + 1 plain pairs beyond the packing.
          d[n] = d[1];
          d[n + 1] = 0.0f;
          r = n + 2;
          break;
        case 11: FFT_ComplexTransform(n, -1, d); break;
        default: FFT_RealTransform(n, -1, d); break;
      }
      // Read before the destination header is changed, since both headers may be one and the same.
      float ts = src.header->t_sample;
      dst.header->len[0] = r;
      SetUnixTime(dst.header, UnixTime(src.header));
      if (code == 9 && float(r) * ts > 0) dst.header->t_sample = 1.0f / (float(r) * ts);
      // The sample interval becomes the frequency step 1 / (n * ts), where r - 2 is n again. For n
      // = 1024 and ts = 0.001 that is about 0.977. The test keeps a zero interval from being
      // divided by, and the inverse transforms leave t_sample alone.
      if (code == 10 && float(r - 2) * ts > 0) dst.header->t_sample = 1.0f / (float(r - 2) * ts);
    }
  }
  ScriptStack_DropN(ctx, 2);
}

// Turns pairs of real and imaginary parts into decibels relative to the reference. The depth is
// checked for three values first, because TakeArrays covers only the two arrays.
void RunMagnitudes(ScriptContext* ctx) {
  ScriptArrayArg arr[2];
  if (int(ctx->depth) < 3) {
    ScriptRaiseError(ctx, 49);
    return;
  }
  if (!TakeArrays(ctx, 2, arr)) return;
  float reference = 0;
  if (!ScriptStack_PeekFloat(ctx, 2, &reference)) reference = 0;
  const ScriptArrayArg& in = arr[0];
  ScriptArrayArg& out = arr[1];
  if (in.elementType == ST_FLOAT && out.elementType == ST_FLOAT && in.size >= 2 && out.size >= 1) {
    // Two input floats make one output value, so an input of 1026 floats gives at most 513
    // results.
    int count = std::min(out.size, in.size / 2);
    // A reference of 0 means no offset. The pair 3, 4 has power 25 and gives 13.98 dB; with
    // reference 5, c is 13.98 too and the result is 0 dB.
    float c = reference != 0 ? 20.0f * std::log10(std::fabs(reference)) : 0.0f;
    const auto* s = static_cast<const float*>(in.elements);
    auto* d = static_cast<float*>(out.elements);
    // Also works when input and output are the same array: each pair is read before d[i] is
    // written, and i lies before the pairs still to come.
    for (int i = 0; i < count; ++i) {
      float re = s[2 * i], im = s[2 * i + 1];
      float power = re * re + im * im;
      // The logarithm of zero power is not finite, so a fixed bit pattern is stored instead,
      // copied as bytes to keep it exact.
      if (power > 0) d[i] = 10.0f * std::log10(power) - c;
      else std::memcpy(&d[i], &kFloatNoData, 4);
    }
    out.header->len[0] = count;
    SetUnixTime(out.header, UnixTime(in.header));
    out.header->t_sample = in.header->t_sample;
  }
  ScriptStack_DropN(ctx, 3);
}

}  // namespace

void Math_Run(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  int byte = *ScriptVm_Operand(ctx);
  // The operand is stepped over before the checks, so codePtr is past the instruction on the error
  // paths below as well.
  ++ctx->codePtr;
  int code = byte & 0x7F;
  if (code > 13) {
    ScriptRaiseError(ctx, 103);
    return;
  }
  if (byte & SCRIPT_SUBTOKEN_WRITE) {
    ScriptRaiseError(ctx, 91);
    return;
  }
  if (code <= 8) RunScalar(ctx, code);
  else if (code <= 12) RunFft(ctx, code);
  else RunMagnitudes(ctx);
}
