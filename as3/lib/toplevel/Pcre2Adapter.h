// A thin layer over PCRE2 (8-bit code units) for RegExp: compiling with
// UTF-8 always on, matching with a match, depth and heap limit, a group
// vector of 33 pairs (99 integers: the whole match and 32 groups) and the
// named-group table. Memory comes from the heap the pattern is made in.
// UTF-8 checks of subject texts are done once per string node and kept
// on the node. Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_PCRE2ADAPTER_H
#define AMBREL_AS3_LIB_TOPLEVEL_PCRE2ADAPTER_H

#include "kernel/Heap.h"
#include "kernel/ScriptString.h"

namespace Ambrel {
namespace AS3 {

// Two of the caller bits of a string node: the text has been checked,
// and the check found it well-formed UTF-8.
constexpr UInt32 kStringFlag_Utf8Checked = 0x20000000;
constexpr UInt32 kStringFlag_Utf8Valid = 0x40000000;
static_assert(((kStringFlag_Utf8Checked | kStringFlag_Utf8Valid) & ~ScriptStringNode::kFlag_UserMask) == 0,
              "the UTF-8 flags must be caller bits of the node");

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF): a text of one byte per character always
// is, others are checked at their first use.
bool IsValidUtf8Node(ScriptStringNode* node);
bool IsValidUtf8(const char* text, UPInt size);

// The group vector: byte offsets, kUnset for a group that did not take
// part.
struct Pcre2Groups {
  static constexpr UInt32 kMaxPairs = 33;
  static constexpr UPInt kUnset = ~UPInt(0);
  // The whole match and every group of the pattern (kMaxPairs when it
  // has more), also those after the last group that took part.
  UInt32 PairCount = 0;
  UPInt Start[kMaxPairs];
  UPInt End[kMaxPairs];
};

// One entry of the named-group table.
struct Pcre2Name {
  UInt32 Group;
  const char* Name;  // zero-terminated, in the compiled pattern
};

class Pcre2Pattern {
 public:
  // Option bits as RegExp stores them.
  static constexpr UInt32 kCaseless = 0x1;
  static constexpr UInt32 kMultiline = 0x2;
  static constexpr UInt32 kDotAll = 0x4;
  static constexpr UInt32 kExtended = 0x8;

  // Limits of one match.
  static constexpr UInt32 kMatchLimit = 10000000;
  static constexpr UInt32 kDepthLimit = 250000;
  static constexpr UInt32 kHeapLimitKiB = 64 * 1024;

  // A pattern is compiled to machine code by its kJitAfter-th match, so
  // that expressions made for one search do not pay for it. The machine
  // stack grows up to kJitStackMax; a match that needs more runs again
  // without machine code.
  static constexpr UInt32 kJitAfter = 8;
  static constexpr UPInt kJitStackStart = 32 * 1024;
  static constexpr UPInt kJitStackMax = 1024 * 1024;

  // Results of Match besides the pair count.
  static constexpr int kNoMatch = -1;
  static constexpr int kBadSubject = -2;

  // Compiles size bytes of pattern with the options; null when the pattern
  // does not compile (no error is kept) or memory ran out.
  static Pcre2Pattern* Compile(Heap* heap, const char* pattern, UPInt size, UInt32 options);
  static void Destroy(Pcre2Pattern* pattern);

  // Searches size bytes of subject from byte start. The subject must be
  // valid UTF-8 (the caller checks) and start a character boundary. The
  // number of pairs filled (> 0: one more than the pattern's groups, at
  // most kMaxPairs) on a match; kNoMatch, or another negative code
  // (limits reached, bad offset) otherwise.
  int Match(const char* subject, UPInt size, UPInt start, Pcre2Groups* groups);

  // The named-group table; count 0 when there is none.
  UInt32 GetNameCount() const;
  bool GetName(UInt32 index, Pcre2Name* out) const;

 private:
  Pcre2Pattern() {}
  ~Pcre2Pattern() {}
  Pcre2Pattern(const Pcre2Pattern&) = delete;
  Pcre2Pattern& operator=(const Pcre2Pattern&) = delete;

  void* mpGeneral = nullptr;    // pcre2_general_context_8
  void* mpCode = nullptr;       // pcre2_code_8
  void* mpMatchData = nullptr;  // pcre2_match_data_8, kMaxPairs pairs
  void* mpContext = nullptr;    // pcre2_match_context_8 with the limits
  void* mpJitStack = nullptr;   // pcre2_jit_stack_8 once compiled to machine code
  Heap* mpHeap = nullptr;
  UInt32 mPairCount = 1;  // the whole match and the pattern's groups, at most kMaxPairs
  UInt32 mMatchCount = 0;
  bool mJitTried = false;
  bool mJitReady = false;

  void TryJit();
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_PCRE2ADAPTER_H
