// The RegExp class: a pattern compiled by PCRE2 and the state of the last
// search. Every search (exec, test and the pattern methods of String)
// goes through RegExpObject. Positions that scripts see (match position,
// match length, lastIndex, "index") are character indices of the text;
// the translation to the byte offsets PCRE works with is done here.
// Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_REGEXPCLASS_H
#define AMBREL_AS3_LIB_TOPLEVEL_REGEXPCLASS_H

#include "as3/lib/toplevel/Registration.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

class Pcre2Pattern;
struct Pcre2Groups;

// The spans of one match, in characters and in bytes of the searched
// text: pair 0 is the whole match, pair i group i, one pair per group of
// the pattern (the first 32). A group that did not take part has start
// and end -1 (bytes: kUnsetByte).
struct RegExpMatch {
  static constexpr UInt32 kMaxPairs = 33;
  static constexpr UPInt kUnsetByte = ~UPInt(0);
  UInt32 PairCount = 0;
  SInt32 Start[kMaxPairs];
  SInt32 End[kMaxPairs];
  UPInt StartByte[kMaxPairs];
  UPInt EndByte[kMaxPairs];
};

class RegExpObject : public ScriptInstance {
 public:
  // Compile options, as the flag letters add them.
  static constexpr UInt32 kOption_Utf8 = 0x800;
  static constexpr UInt32 kOption_Caseless = 0x1;
  static constexpr UInt32 kOption_Multiline = 0x2;
  static constexpr UInt32 kOption_DotAll = 0x4;
  static constexpr UInt32 kOption_Extended = 0x8;

  // Empty source, no compiled pattern, match position -1, lastIndex 0.
  explicit RegExpObject(TypeTraits* traits);
  ~RegExpObject() override;

  // The constructor body: (pattern, flags). false with an exception
  // pending.
  void InitInstance(UInt32 argc, Value* argv) override;
  bool Init(UInt32 argc, const Value* argv);

  // The object of v when it is a RegExp instance; else null.
  static RegExpObject* FromValue(VirtualMachine* vm, const Value& v);
  // Constructs a new RegExp through the class object (new RegExp(argv...));
  // out receives it. false with an exception pending.
  static bool Construct(VirtualMachine* vm, UInt32 argc, Value* argv, Value* out);

  // exec: out becomes the match array or null; lastIndex, match position
  // and length move as exec moves them. false with an exception pending.
  bool Exec(const ScriptString& text, Value* out);
  // The same search and state changes as Exec, without making the
  // array: true and match filled when it matched.
  bool Execute(const ScriptString& text, RegExpMatch* match);
  // A search from character start of text that changes no state. false
  // for no match (also for an uncompiled pattern, malformed UTF-8, a
  // start outside the text or a match/depth limit reached).
  bool MatchAt(const ScriptString& text, SInt32 start, RegExpMatch* match) const;
  // MatchAt for a caller that knows startByte, the byte offset of
  // character start, so that a walk over a long text stays linear.
  bool MatchFrom(const ScriptString& text, SInt32 start, UPInt startByte, RegExpMatch* match) const;
  // The match array exec would make for a search from character start,
  // changing no state: out becomes the array or null. false with an
  // exception pending.
  bool MatchArrayAt(const ScriptString& text, SInt32 start, Value* out) const;

  // Match position and length of the last Exec/Execute; the position is
  // negative after a failed search.
  SInt32 GetMatchPosition() const { return mMatchPosition; }
  SInt32 GetMatchLength() const { return mMatchLength; }
  SInt32 GetLastIndex() const { return mLastIndex; }
  void SetLastIndex(SInt32 index) { mLastIndex = index; }
  bool IsGlobal() const { return mGlobal != 0; }
  void SetGlobal(bool global) { mGlobal = global ? 1 : 0; }
  UInt32 GetOptions() const { return mOptions; }
  bool HasNamedGroups() const { return mHasNamedGroups != 0; }
  bool IsCompiled() const { return mpPattern != nullptr; }
  const ScriptString& GetSource() const { return mSource; }

  // "g", "i", "m", "s", "x" for the flags set, in that order.
  ScriptString GetFlagText() const;
  // "/" + source + "/" + flag text; invalid when out of memory.
  ScriptString ToText() const;

 private:
  bool SetPattern(const ScriptString& source, const ScriptString& flags);
  // Execute, also giving the byte spans.
  bool ExecuteGroups(const ScriptString& text, Pcre2Groups* groups, RegExpMatch* match);
  // The match array of a match at character position; false with an
  // exception pending.
  bool MakeMatchArray(const ScriptString& text, const Pcre2Groups& groups, SInt32 position, Value* out) const;

  Pcre2Pattern* mpPattern = nullptr;
  SInt32 mMatchPosition = -1;
  SInt32 mMatchLength = 0;
  ScriptString mSource;
  UInt8 mGlobal = 0;
  SInt32 mLastIndex = 0;
  UInt32 mOptions = kOption_Utf8;
  UInt8 mHasNamedGroups = 0;
};

// Makes RegExpObject instances.
using RegExpObjectTraits = NativeObjectTraits<RegExpObject>;

extern const NativeTypeRecord kRegExpType;
extern const NativeClassRecord kRegExpClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_REGEXPCLASS_H
