// Pcre2Adapter - compiling and matching through the PCRE2 8-bit API.
#include "as3/lib/toplevel/Pcre2Adapter.h"

// Turns a pattern into a reusable compiled object and runs searches with it, reporting groups as
// byte offsets. Compile builds the PCRE2 contexts, code and match data, or gives everything back
// through Destroy. Match reuses that one match data block for each search and switches to machine
// code once the pattern has proved busy. Because PCRE2 is told to skip its own check, a subject
// has to pass IsValidUtf8Node or IsValidUtf8 before Match. The width must be defined before
// pcre2.h is included, as it selects the 8-bit functions behind the generic names.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>

namespace Ambrel {
namespace AS3 {

namespace {

// PCRE2 takes null as out of memory, so a request for 0 bytes still asks the heap for one.
void* HeapMalloc(PCRE2_SIZE size, void* data) { return static_cast<Heap*>(data)->Alloc(size ? size : 1); }
void HeapFree(void* p, void* data) {
  if (p) static_cast<Heap*>(data)->Free(p);
}

// Bits other than the four known ones are ignored.
uint32_t CompileOptions(UInt32 options) {
  uint32_t out = PCRE2_UTF;
  if (options & Pcre2Pattern::kCaseless) out |= PCRE2_CASELESS;
  if (options & Pcre2Pattern::kMultiline) out |= PCRE2_MULTILINE;
  if (options & Pcre2Pattern::kDotAll) out |= PCRE2_DOTALL;
  if (options & Pcre2Pattern::kExtended) out |= PCRE2_EXTENDED;
  return out;
}

bool IsContinuation(UInt8 b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed sequence at p (at most end - p bytes), 0
// when it is malformed.
UPInt SequenceSize(const UInt8* p, const UInt8* end) {
  // The lead byte gives the length, the smallest code point allowed for it and the first payload
  // bits. E2 82 AC starts with 2, becomes 0x82 and then 0x20AC, which is above 0x800, so the size
  // is 3.
  const UInt8 b = p[0];
  if (b < 0x80) return 1;
  UPInt n;
  UInt32 min;
  UInt32 cp;
  if ((b & 0xE0) == 0xC0) {
    n = 2, min = 0x80, cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, min = 0x800, cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, cp = b & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a cut-off sequence.
  if (UPInt(end - p) < n) return 0;
  for (UPInt i = 1; i < n; ++i) {
    if (!IsContinuation(p[i])) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // C0 80 decodes to 0, below 0x80, and is refused as overlong; ED A0 80 decodes to the surrogate
  // 0xD800; F4 90 80 80 gives 0x110000, past the last code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

bool IsValidUtf8(const char* text, UPInt size) {
  const UInt8* p = reinterpret_cast<const UInt8*>(text);
  const UInt8* end = p + size;
  while (p < end) {
    // Runs of ASCII go fast.
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const UPInt n = SequenceSize(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

bool IsValidUtf8Node(ScriptStringNode* node) {
  if (!node) return true;
  if (node->IsOneBytePerChar()) return true;
  // The valid bit means something only together with the checked bit; a node without the latter
  // has not been looked at yet.
  if (node->HashFlags & kStringFlag_Utf8Checked) return (node->HashFlags & kStringFlag_Utf8Valid) != 0;
  const bool valid = IsValidUtf8(node->pData, node->Size);
  // The built-in nodes are shared and empty; their answer needs no cache.
  if (!(node->HashFlags & ScriptStringNode::kFlag_Builtin))
    node->HashFlags |= kStringFlag_Utf8Checked | (valid ? kStringFlag_Utf8Valid : 0);
  return valid;
}

Pcre2Pattern* Pcre2Pattern::Compile(Heap* heap, const char* pattern, UPInt size, UInt32 options) {
  void* memory = heap->Alloc(sizeof(Pcre2Pattern));
  if (!memory) return nullptr;
  Pcre2Pattern* self = new (memory) Pcre2Pattern();
  // Set before anything can fail, because Destroy returns the memory through this heap.
  self->mpHeap = heap;
  pcre2_general_context* general = pcre2_general_context_create(HeapMalloc, HeapFree, heap);
  self->mpGeneral = general;
  pcre2_compile_context* compileContext = general ? pcre2_compile_context_create(general) : nullptr;
  if (!compileContext) {
    Destroy(self);
    return nullptr;
  }
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  // An empty pattern may come without bytes.
  static const char kEmpty[1] = {0};
  // The pattern's own UTF-8 is still checked by PCRE2 here, so malformed bytes fail like a syntax
  // error.
  self->mpCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern ? pattern : kEmpty), size,
                               CompileOptions(options), &error, &errorOffset, compileContext);
  pcre2_compile_context_free(compileContext);
  pcre2_match_context* matchContext = self->mpCode ? pcre2_match_context_create(general) : nullptr;
  self->mpContext = matchContext;
  self->mpMatchData = matchContext ? pcre2_match_data_create(Pcre2Groups::kMaxPairs, general) : nullptr;
  // Each step above passes null on to the next, so this one test covers a bad pattern and every
  // failed allocation after it.
  if (!self->mpMatchData) {
    Destroy(self);
    return nullptr;
  }
  uint32_t groups = 0;
  // Two groups give 3 pairs; 40 groups would give 41 and are held to 33, the size of the group
  // arrays.
  if (pcre2_pattern_info(static_cast<pcre2_code*>(self->mpCode), PCRE2_INFO_CAPTURECOUNT, &groups) == 0)
    self->mPairCount = groups + 1 < Pcre2Groups::kMaxPairs ? UInt32(groups) + 1 : Pcre2Groups::kMaxPairs;
  pcre2_set_match_limit(matchContext, kMatchLimit);
  pcre2_set_depth_limit(matchContext, kDepthLimit);
  pcre2_set_heap_limit(matchContext, kHeapLimitKiB);
  return self;
}

// Also takes a half-built pattern: the members start as null, and the PCRE2 free functions accept
// null.
void Pcre2Pattern::Destroy(Pcre2Pattern* pattern) {
  if (!pattern) return;
  pcre2_jit_stack_free(static_cast<pcre2_jit_stack*>(pattern->mpJitStack));
  pcre2_match_data_free(static_cast<pcre2_match_data*>(pattern->mpMatchData));
  pcre2_match_context_free(static_cast<pcre2_match_context*>(pattern->mpContext));
  pcre2_code_free(static_cast<pcre2_code*>(pattern->mpCode));
  pcre2_general_context_free(static_cast<pcre2_general_context*>(pattern->mpGeneral));
  // Read out first, since the pattern's memory is gone once it has been freed.
  Heap* heap = pattern->mpHeap;
  pattern->~Pcre2Pattern();
  heap->Free(pattern);
}

void Pcre2Pattern::TryJit() {
  // Set before the attempt, so that a failure is not repeated at each later match; the pattern
  // then stays with the interpreter.
  mJitTried = true;
  pcre2_code* code = static_cast<pcre2_code*>(mpCode);
  if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) return;
  pcre2_jit_stack* stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax,
                                                  static_cast<pcre2_general_context*>(mpGeneral));
  // Machine code without its own stack is left unused: mJitReady stays false and Match keeps
  // passing PCRE2_NO_JIT.
  if (!stack) return;
  mpJitStack = stack;
  pcre2_jit_stack_assign(static_cast<pcre2_match_context*>(mpContext), nullptr, stack);
  mJitReady = true;
}

int Pcre2Pattern::Match(const char* subject, UPInt size, UPInt start, Pcre2Groups* groups) {
  // Cleared first, so a failed search shows no pairs from an earlier one. A start equal to size is
  // allowed and can still match an empty text at the end.
  groups->PairCount = 0;
  if (start > size) return kBadSubject;
  if (!mJitTried && ++mMatchCount >= kJitAfter) TryJit();
  static const char kEmpty[1] = {0};
  PCRE2_SPTR text = reinterpret_cast<PCRE2_SPTR>(subject ? subject : kEmpty);
  pcre2_code* code = static_cast<pcre2_code*>(mpCode);
  pcre2_match_data* data = static_cast<pcre2_match_data*>(mpMatchData);
  pcre2_match_context* context = static_cast<pcre2_match_context*>(mpContext);
  // The subject was checked once for its node; PCRE checks nothing again.
  const uint32_t options = PCRE2_NO_UTF_CHECK | (mJitReady ? 0u : uint32_t(PCRE2_NO_JIT));
  int rc = pcre2_match(code, text, size, start, options, data, context);
  // The second run starts over from the same offset. mJitReady stays set, so the next search tries
  // machine code again.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(code, text, size, start, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, data, context);
  if (rc < 0) return rc == PCRE2_ERROR_NOMATCH ? kNoMatch : rc;
  // PCRE reports the pairs up to the last group that took part (0: the
  // vector was too small and holds its first kMaxPairs pairs); the
  // groups after it did not take part.
  const UInt32 max = Pcre2Groups::kMaxPairs;
  const UInt32 reported = rc == 0 || UInt32(rc) > max ? max : UInt32(rc);
  // For (a)|(b) on "a", PCRE2 reports 2 pairs and the pattern has 3, so pair 2 is filled in as
  // unset and 3 is returned.
  const UInt32 pairs = reported > mPairCount ? reported : mPairCount;
  const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
  for (UInt32 i = reported; i < pairs; ++i) {
    groups->Start[i] = Pcre2Groups::kUnset;
    groups->End[i] = Pcre2Groups::kUnset;
  }
  for (UInt32 i = 0; i < reported; ++i) {
    const PCRE2_SIZE s = vector[2 * i];
    const PCRE2_SIZE e = vector[2 * i + 1];
    // A group skipped before the last one that matched comes as PCRE2_UNSET. An end before its
    // start, which \K in a lookaround can cause, is treated the same way, so callers can subtract
    // offsets.
    const bool unset = s == PCRE2_UNSET || e == PCRE2_UNSET || s > size || e > size || e < s;
    groups->Start[i] = unset ? Pcre2Groups::kUnset : UPInt(s);
    groups->End[i] = unset ? Pcre2Groups::kUnset : UPInt(e);
  }
  groups->PairCount = pairs;
  return int(pairs);
}

UInt32 Pcre2Pattern::GetNameCount() const {
  uint32_t count = 0;
  if (pcre2_pattern_info(static_cast<const pcre2_code*>(mpCode), PCRE2_INFO_NAMECOUNT, &count) != 0) return 0;
  return count;
}

bool Pcre2Pattern::GetName(UInt32 index, Pcre2Name* out) const {
  const pcre2_code* code = static_cast<const pcre2_code*>(mpCode);
  uint32_t count = 0;
  uint32_t entrySize = 0;
  PCRE2_SPTR table = nullptr;
  if (pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count) != 0 || index >= count) return false;
  // An entry needs at least 3 bytes: two for the number and one for the name's terminating zero.
  if (pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize) != 0 || entrySize < 3) return false;
  if (pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table) != 0 || !table) return false;
  // Each entry: the group number (two bytes, high first), then the name.
  const UInt8* entry = table + UPInt(index) * entrySize;
  // Bytes 0x01 0x2C give group 300. The name is not copied and lives only as long as the pattern.
  out->Group = (UInt32(entry[0]) << 8) | entry[1];
  out->Name = reinterpret_cast<const char*>(entry + 2);
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
