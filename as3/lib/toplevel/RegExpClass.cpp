// RegExpClass - the RegExp instance and its traits, the search, the
// members, the class object and the records.
#include "as3/lib/toplevel/RegExpClass.h"

#include "as3/lib/toplevel/Pcre2Adapter.h"
#include "as3/lib/toplevel/StringClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Runs regular expressions over script strings and presents the results in script terms.
// SetPattern compiles the source into mpPattern; the match methods all go through Search, which
// checks the text, turns the character start into a byte offset, calls the pattern and turns the
// byte groups back into character positions. Exec and Execute share ExecuteGroups, which reads and
// moves lastIndex, while MatchAt, MatchFrom and MatchArrayAt are const and leave it alone.
// MakeMatchArray builds the array a script sees. Finding no match is an ordinary result, not an
// error.
constexpr UInt32 kPublic = 0;

// Search copies pairs by index from the groups into the match, unset marker included, so both
// types need the same capacity and the same marker.
static_assert(RegExpMatch::kMaxPairs == Pcre2Groups::kMaxPairs && RegExpMatch::kUnsetByte == Pcre2Groups::kUnset,
              "one pair per group of the vector");
// SetPattern hands mOptions to Compile as it is, with no mapping of bits in between.
static_assert(RegExpObject::kOption_Caseless == Pcre2Pattern::kCaseless &&
                  RegExpObject::kOption_Multiline == Pcre2Pattern::kMultiline &&
                  RegExpObject::kOption_DotAll == Pcre2Pattern::kDotAll &&
                  RegExpObject::kOption_Extended == Pcre2Pattern::kExtended,
              "the adapter reads the stored option bits");

// Positions

bool IsAsciiText(const ScriptStringNode* node) { return !node || node->IsOneBytePerChar(); }

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character. 0xA9 & 0xC0
// is 0x80, so it continues one; 0xC3 & 0xC0 is 0xC0, so it leads.
bool IsLeadByte(char c) { return (UInt8(c) & 0xC0) != 0x80; }

// The byte offset of character index in a valid UTF-8 text (index at most
// the length).
UPInt ByteOfChar(const ScriptStringNode* node, UPInt index) {
  if (IsAsciiText(node)) return index;
  const char* p = node->pData;
  const UPInt size = node->Size;
  UPInt byte = 0;
  for (UPInt seen = 0; byte < size; ++byte) {
    // seen counts the lead bytes passed. For the bytes C3 A9 61 and index 1, byte 0 raises seen to
    // 1, byte 1 is skipped and 2 is returned. An index equal to the length runs off the loop and
    // gives the size.
    if (IsLeadByte(p[byte]) && seen++ == index) return byte;
  }
  return size;
}

// The character index of byte offset target, counted from a known pair
// (byte, character) of the same text.
UPInt CharOfByte(const ScriptStringNode* node, UPInt knownByte, UPInt knownChar, UPInt target) {
  if (IsAsciiText(node)) return target;
  const char* p = node->pData;
  // The scan only runs forward, so a target before the known pair starts again from the beginning
  // of the text.
  if (target < knownByte) {
    knownByte = 0;
    knownChar = 0;
  }
  UPInt chars = knownChar;
  // Counts the lead bytes from knownByte up to but not including target: from (0, 0) to byte 2 of
  // C3 A9 61 there is one, so the character index is 1.
  for (UPInt b = knownByte; b < target; ++b)
    if (IsLeadByte(p[b])) ++chars;
  return chars;
}

// Match positions are 32-bit signed; larger values are held at 0x7FFFFFFF instead of turning
// negative.
SInt32 ToSInt32(UPInt v) { return v > UPInt(0x7FFFFFFF) ? SInt32(0x7FFFFFFF) : SInt32(v); }

// Zero is a real offset, so the marker is the largest UPInt.
constexpr UPInt kUnknownByte = ~UPInt(0);

// One search from character start (at byte startByte, or kUnknownByte):
// the byte groups and their character spans. The PCRE code (or kNoMatch /
// kBadSubject) when it found nothing.
int Search(Pcre2Pattern* pattern, const ScriptString& text, SInt32 start, UPInt knownStartByte,
           Pcre2Groups* groups, RegExpMatch* match) {
  // Both counts are cleared before the first return, so a failed search leaves no earlier result
  // behind.
  groups->PairCount = 0;
  match->PairCount = 0;
  // An expression whose source did not compile has no pattern and ends here on every search.
  if (!pattern) return Pcre2Pattern::kBadSubject;
  ScriptStringNode* node = text.GetNode();
  const UPInt length = text.GetLength();
  // A start equal to the length is allowed, since an empty match at the end of the text is
  // possible.
  if (start < 0 || UPInt(start) > length) return Pcre2Pattern::kNoMatch;
  // Malformed text never matches.
  if (!IsValidUtf8Node(node)) return Pcre2Pattern::kBadSubject;
  // ByteOfChar needs valid UTF-8, so this follows the check. A caller that already knows the byte
  // offset saves the scan.
  const UPInt startByte = knownStartByte != kUnknownByte ? knownStartByte : ByteOfChar(node, UPInt(start));
  AMB_ASSERT(startByte <= text.GetSize() && (startByte == text.GetSize() || IsLeadByte(text.ToCStr()[startByte])));
  const int rc = pattern->Match(text.ToCStr(), text.GetSize(), startByte, groups);
  // Zero is folded into kNoMatch, so callers can take a positive result as a match and anything
  // else as none.
  if (rc <= 0) return rc < 0 ? rc : Pcre2Pattern::kNoMatch;
  if (groups->Start[0] == Pcre2Groups::kUnset) return Pcre2Pattern::kNoMatch;
  match->PairCount = groups->PairCount;
  // The whole match starts at or after the start; groups count from it
  // (or from the text start when a look-behind reached back).
  const UPInt matchStart = CharOfByte(node, startByte, UPInt(start), groups->Start[0]);
  for (UInt32 i = 0; i < groups->PairCount; ++i) {
    match->StartByte[i] = groups->Start[i];
    match->EndByte[i] = groups->End[i];
    if (groups->Start[i] == Pcre2Groups::kUnset) {
      match->Start[i] = -1;
      match->End[i] = -1;
      continue;
    }
    // Counting goes on from the start of the whole match instead of byte 0, which spares a rescan
    // of the text before it; the end then counts on from the group's own start.
    const UPInt s = CharOfByte(node, groups->Start[0], matchStart, groups->Start[i]);
    const UPInt e = CharOfByte(node, groups->Start[i], s, groups->End[i]);
    match->Start[i] = ToSInt32(s);
    match->End[i] = ToSInt32(e);
  }
  return rc;
}

// The text of a group, undefined for one that did not take part. false
// when out of memory.
bool GroupValue(VirtualMachine* vm, const ScriptString& text, const Pcre2Groups& groups, UInt32 i, Value* out) {
  // An unset group is undefined, while a group that matched zero characters has equal start and
  // end and gives the empty string.
  if (groups.Start[i] == Pcre2Groups::kUnset) {
    out->SetUndefined();
    return true;
  }
  const ScriptString part = vm->Intern(text.ToCStr() + groups.Start[i], groups.End[i] - groups.Start[i]);
  if (!part.IsValid()) return false;
  out->AssignString(part);
  return true;
}

// The text exec searches: a null is the null string, anything else its
// string conversion. false with an exception pending.
bool SubjectText(VirtualMachine* vm, UInt32 argc, const Value* argv, ScriptString* out) {
  if (argc == 0 || IsNullArgument(argv[0])) {
    *out = ScriptString(vm->GetStringManager()->GetNullNode());
    return true;
  }
  *out = vm->GetEmptyString();
  return argv[0].ToString(vm, out);
}

// An explicit undefined or null counts as no flags, so calling RegExp(re, null) answers re itself,
// just as RegExp(re) does.
bool IsGivenFlags(UInt32 argc, const Value* argv) {
  return argc > 1 && !argv[1].IsUndefined() && !IsNullArgument(argv[1]);
}

// One property per named group: the group's text, empty when it did not
// take part. false when out of memory.
bool AddNamedGroups(VirtualMachine* vm, const Pcre2Pattern* pattern, ScriptObject* array, const ScriptString& text,
                    const Pcre2Groups& groups) {
  const UInt32 count = pattern ? pattern->GetNameCount() : 0;
  for (UInt32 i = 0; i < count; ++i) {
    Pcre2Name entry;
    if (!pattern->GetName(i, &entry)) continue;
    const ScriptString name = vm->Intern(entry.Name);
    if (!name.IsValid()) return false;
    CountedValue v;
    const UInt32 g = entry.Group;
    // The group number is checked against PairCount before it indexes the vector, because only the
    // pairs below that count belong to this match. For an unset group the numbered array element
    // is undefined, but the named property is the empty string.
    if (g < groups.PairCount && groups.Start[g] != Pcre2Groups::kUnset) {
      if (!GroupValue(vm, text, groups, g, &v)) return false;
    } else {
      v.AssignString(vm->GetEmptyString());
    }
    if (!array->AddDynamicPropertyByString(name, v, 0)) return false;
  }
  return true;
}

// Members

RegExpObject* Receiver(VirtualMachine* vm, const Value& thisValue) {
  RegExpObject* re = RegExpObject::FromValue(vm, thisValue);
  // The class lookup in FromValue can itself raise an exception; that one is kept instead of being
  // replaced by the receiver error.
  if (!re && !vm->IsExceptionPending()) vm->ThrowTypeError(kError_IncompatibleReceiver);
  return re;
}

void SourceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (vm->IsExceptionPending()) return;
  if (RegExpObject* re = Receiver(vm, *thisValue))
    result->AssignString(re->GetSource().IsValid() ? re->GetSource() : vm->GetEmptyString());
}

void GlobalThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (vm->IsExceptionPending()) return;
  if (RegExpObject* re = Receiver(vm, *thisValue)) result->SetBool(re->IsGlobal());
}

// One body serves the four option getters; each instantiation tests its own bit.
template <UInt32 Option>
void OptionThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (vm->IsExceptionPending()) return;
  if (RegExpObject* re = Receiver(vm, *thisValue)) result->SetBool((re->GetOptions() & Option) != 0);
}

void GetLastIndexThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                       Value*) {
  if (vm->IsExceptionPending()) return;
  if (RegExpObject* re = Receiver(vm, *thisValue)) result->SetInt(re->GetLastIndex());
}

// Stores whatever int the conversion gives, negative ones included; ExecuteGroups turns away a
// start outside the text when a global search runs. A failed conversion leaves lastIndex as it
// was.
void SetLastIndexThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  if (vm->IsExceptionPending()) return;
  RegExpObject* re = Receiver(vm, *thisValue);
  if (!re) return;
  SInt32 index = 0;
  if (argc > 0 && !argv[0].ToInt32(&index)) return;
  re->SetLastIndex(index);
}

void ExecThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
               Value* argv) {
  RegExpObject* re = Receiver(vm, *thisValue);
  if (!re) return;
  ScriptString text;
  if (!SubjectText(vm, argc, argv, &text)) return;
  CountedValue found;
  // false means an exception is pending. A search without a match succeeds, and its value is null.
  if (!re->Exec(text, &found)) return;
  result->Assign(found);
}

void TestThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
               Value* argv) {
  RegExpObject* re = Receiver(vm, *thisValue);
  if (!re) return;
  ScriptString text;
  if (!SubjectText(vm, argc, argv, &text)) return;
  RegExpMatch match;
  // This is the same stateful search as exec, so test moves lastIndex too; only the array is not
  // built.
  result->SetBool(re->Execute(text, &match));
}

void ToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  RegExpObject* re = Receiver(vm, *thisValue);
  if (!re) return;
  const ScriptString text = re->ToText();
  if (!text.IsValid()) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(text);
}

constexpr UInt32 Getter() { return PackMethod(kPublic, kMember_Getter, 0, 0); }

const NativeMethodRecord kRegExpInstanceMethods[10] = {
    {SourceThunk, &kStringType, "source", nullptr, Getter()},
    {GlobalThunk, &kBooleanType, "global", nullptr, Getter()},
    {OptionThunk<RegExpObject::kOption_Caseless>, &kBooleanType, "ignoreCase", nullptr, Getter()},
    {OptionThunk<RegExpObject::kOption_Multiline>, &kBooleanType, "multiline", nullptr, Getter()},
    {OptionThunk<RegExpObject::kOption_DotAll>, &kBooleanType, "dotall", nullptr, Getter()},
    {OptionThunk<RegExpObject::kOption_Extended>, &kBooleanType, "extended", nullptr, Getter()},
    {GetLastIndexThunk, &kIntType, "lastIndex", nullptr, Getter()},
    {SetLastIndexThunk, nullptr, "lastIndex", nullptr, PackMethod(kPublic, kMember_Setter, 1, 1)},
    {ExecThunk, &kObjectType, "exec", kAS3NamespaceUri, PackMethod(kPublic, kMember_Method, 0, 1)},
    {TestThunk, &kBooleanType, "test", kAS3NamespaceUri, PackMethod(kPublic, kMember_Method, 0, 1)},
};

const NativeMethodRecord kRegExpPrototypeMethods[1] = {
    {ToStringThunk, &kStringType, "toString", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
};

// Construction runs the constructor body; calling the class constructs
// too. The prototype is a RegExp with the defaults and carries no
// "constructor".
class RegExpClass : public ClassObject {
 public:
  explicit RegExpClass(StaticTraits* traits) : ClassObject(traits) {}

  // A RegExp without flags is answered itself, anything else constructs.
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override {
    (void)thisValue;
    // A RegExp together with flags goes on to construction, where Init raises the TypeError.
    if (argc > 0 && !IsGivenFlags(argc, argv) && RegExpObject::FromValue(GetVM(), argv[0])) {
      out->Assign(argv[0]);
      return;
    }
    // Built in a local first, so out stays unwritten when construction raises.
    CountedValue made;
    Construct(&made, argc, argv, false);
    if (GetVM()->IsExceptionPending()) return;
    out->Assign(made);
  }

  void InitPrototype(ScriptObject* prototype) override {
    if (ClassObject* parent = GetParentClass()) parent->InitPrototype(prototype);
    AddPrototypeMethods(prototype);
    // The qualifier is needed: the member function called on the line above hides the free
    // function of the same name.
    AS3::AddPrototypeMethods(prototype, kRegExpPrototypeMethods, 1);
  }

  ScriptObject* MakePrototype() override {
    InstanceTraits* traits = GetInstanceTraits();
    if (!traits) return nullptr;
    // A plain Value and not a CountedValue, which would drop its count at the end of this scope
    // while the returned pointer still relies on it.
    Value made;
    traits->MakeInstance(&made);
    // The creation count goes to the caller.
    return GetScriptObject(made);
  }
};

StaticTraits* BuildRegExpClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, RegExpObjectTraits, RegExpClass>(vm, &kRegExpClassRecord, kTypeCode_None);
}

}  // namespace

// Records

const NativeTypeRecord kRegExpType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic, "RegExp", "",
                                      &kObjectType, kNoInterfaces};
// The 10 is the length of kRegExpInstanceMethods, where lastIndex takes two entries, a getter and
// a setter.
const NativeClassRecord kRegExpClassRecord = {&kRegExpType, BuildRegExpClass, 0, 0, 10, 0, nullptr, nullptr,
                                              kRegExpInstanceMethods, nullptr};

// RegExpObject

RegExpObject::RegExpObject(TypeTraits* traits) : ScriptInstance(traits) { mSource = GetVM()->GetEmptyString(); }

RegExpObject::~RegExpObject() {
  // The object owns its compiled pattern; the pointer can be null here after a source that did not
  // compile.
  Pcre2Pattern::Destroy(mpPattern);
  mpPattern = nullptr;
  mSource = ScriptString();
}

// The result of Init can be dropped because a failure also shows as the pending exception.
void RegExpObject::InitInstance(UInt32 argc, Value* argv) { Init(argc, argv); }

// No argument, undefined or null keeps the defaults and compiles nothing; a RegExp gives its
// source and flags; anything else is converted to text. false means an exception is pending, never
// that the pattern was bad.
bool RegExpObject::Init(UInt32 argc, const Value* argv) {
  if (argc == 0 || argv[0].IsUndefined() || IsNullArgument(argv[0])) return true;
  VirtualMachine* vm = GetVM();
  if (RegExpObject* other = FromValue(vm, argv[0])) {
    if (IsGivenFlags(argc, argv)) {
      vm->ThrowTypeError(kError_FlagsWithRegExp);
      return false;
    }
    // The flags are read before the source changes (other may be this).
    const ScriptString flags = other->GetFlagText();
    const ScriptString source = other->GetSource();
    return SetPattern(source, flags);
  }
  // A null from FromValue can also mean that its lookup failed, so this is tested before the
  // argument is treated as text.
  if (vm->IsExceptionPending()) return false;
  ScriptString source = vm->GetEmptyString();
  if (!argv[0].ToString(vm, &source)) return false;
  ScriptString flags = vm->GetEmptyString();
  if (IsGivenFlags(argc, argv) && !argv[1].ToString(vm, &flags)) return false;
  return SetPattern(source, flags);
}

bool RegExpObject::SetPattern(const ScriptString& source, const ScriptString& flags) {
  VirtualMachine* vm = GetVM();
  mSource = source.IsValid() ? source : vm->GetEmptyString();
  const char* text = mSource.ToCStr();
  const UPInt size = mSource.GetSize();
  mHasNamedGroups = 0;
  // Writing i + 4 <= size keeps sources shorter than four bytes from wrapping an unsigned
  // subtraction. The mark only decides whether MakeMatchArray asks for group names; the names come
  // from the compiled pattern, so the literal text in "[(?P<]" sets the mark but adds no property.
  for (UPInt i = 0; i + 4 <= size; ++i)
    if (text[i] == '(' && text[i + 1] == '?' && text[i + 2] == 'P' && text[i + 3] == '<') mHasNamedGroups = 1;
  const char* f = flags.ToCStr();
  for (UPInt i = 0; i < flags.GetSize(); ++i) {
    // Letters are case-sensitive, unknown ones are ignored and repeated ones change nothing: "gig"
    // sets global and caseless.
    switch (f[i]) {
      case 'g': mGlobal = 1; break;
      case 'i': mOptions |= kOption_Caseless; break;
      case 'm': mOptions |= kOption_Multiline; break;
      case 's': mOptions |= kOption_DotAll; break;
      case 'x': mOptions |= kOption_Extended; break;
      default: break;
    }
  }
  // The old pattern is destroyed before its pointer is overwritten. Compiling has to follow the
  // flag loop, which completes mOptions.
  Pcre2Pattern::Destroy(mpPattern);
  // A pattern that does not compile leaves an expression that never
  // matches; no error is raised.
  mpPattern = Pcre2Pattern::Compile(vm->GetHeap(), text, size, mOptions);
  return true;
}

// Null for anything that is not an instance of RegExp or of a class derived from it; a null may
// come with an exception pending from the class lookup.
RegExpObject* RegExpObject::FromValue(VirtualMachine* vm, const Value& v) {
  if (!v.IsKind(ValueKind::Object)) return nullptr;
  ScriptObject* object = GetScriptObject(v);
  // A class object is no instance, so class-side traits are turned away before the walk that leads
  // to the cast.
  if (!object || object->GetTraits()->IsClassSide()) return nullptr;
  StaticTraits* regExpClass = vm->FindClassTraitsForTypeRecord(&kRegExpType, vm->GetSystemDomain());
  const TypeTraits* regExpTraits = regExpClass ? regExpClass->GetInstanceTraits() : nullptr;
  if (!regExpTraits) return nullptr;
  for (const TypeTraits* t = object->GetTraits(); t; t = t->GetParent())
    if (t == regExpTraits) return static_cast<RegExpObject*>(object);
  return nullptr;
}

bool RegExpObject::Construct(VirtualMachine* vm, UInt32 argc, Value* argv, Value* out) {
  // The class object belongs to the instance side; the class side's is
  // Class's.
  StaticTraits* regExpClass = vm->FindClassTraitsForTypeRecord(&kRegExpType, vm->GetSystemDomain());
  InstanceTraits* instances = regExpClass ? regExpClass->GetInstanceTraits() : nullptr;
  ClassObject* cls = instances ? instances->GetClassObject() : nullptr;
  if (!cls) {
    // Callers take false to mean that an exception is pending, so one is raised if the lookup left
    // none.
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return false;
  }
  CountedValue made;
  cls->Construct(&made, argc, argv, false);
  if (vm->IsExceptionPending()) return false;
  out->Assign(made);
  return true;
}

bool RegExpObject::Execute(const ScriptString& text, RegExpMatch* match) {
  Pcre2Groups groups;
  return ExecuteGroups(text, &groups, match);
}

// The stateful search: a global expression starts at lastIndex, any other at 0. For /a/g on
// "banana" with lastIndex 0, the match spans 1 to 2 and lastIndex becomes 2; the next call finds 3
// to 4 and sets 4. A failed search leaves lastIndex where it was.
bool RegExpObject::ExecuteGroups(const ScriptString& text, Pcre2Groups* groups, RegExpMatch* match) {
  mMatchPosition = 0;
  mMatchLength = 0;
  groups->PairCount = 0;
  match->PairCount = 0;
  const SInt32 before = mLastIndex;
  const SInt32 start = mGlobal ? mLastIndex : 0;
  if (start < 0 || UPInt(start) > text.GetLength()) return false;
  const int rc = Search(mpPattern, text, start, kUnknownByte, groups, match);
  if (rc <= 0) {
    // After a failed search mMatchPosition holds the negative code; a start outside the text has
    // already returned and leaves it 0.
    mMatchPosition = rc < 0 ? rc : Pcre2Pattern::kNoMatch;
    return false;
  }
  mMatchPosition = match->Start[0];
  mMatchLength = match->End[0] - match->Start[0];
  if (mGlobal) mLastIndex = mMatchPosition + mMatchLength;
  // An empty global match, and every non-global one, moves on by one.
  if (mLastIndex == before) mLastIndex = SInt32(UInt32(mLastIndex) + 1u);
  return true;
}

// Searches from a start the caller chooses, whether or not the expression is global, and changes
// no field of the object.
bool RegExpObject::MatchAt(const ScriptString& text, SInt32 start, RegExpMatch* match) const {
  Pcre2Groups groups;
  return Search(mpPattern, text, start, kUnknownByte, &groups, match) > 0;
}

// start and startByte must name the same place in text, one in characters and one in bytes; Search
// only asserts that the byte begins a character or is the end.
bool RegExpObject::MatchFrom(const ScriptString& text, SInt32 start, UPInt startByte, RegExpMatch* match) const {
  Pcre2Groups groups;
  return Search(mpPattern, text, start, startByte, &groups, match) > 0;
}

bool RegExpObject::MatchArrayAt(const ScriptString& text, SInt32 start, Value* out) const {
  out->SetNull();
  Pcre2Groups groups;
  RegExpMatch match;
  // No match is a success with out left null; false is kept for a failure while building the
  // array.
  if (Search(mpPattern, text, start, kUnknownByte, &groups, &match) <= 0) return true;
  return MakeMatchArray(text, groups, match.Start[0], out);
}

bool RegExpObject::Exec(const ScriptString& text, Value* out) {
  out->SetNull();
  Pcre2Groups groups;
  RegExpMatch match;
  if (!ExecuteGroups(text, &groups, &match)) return true;
  return MakeMatchArray(text, groups, mMatchPosition, out);
}

// Elements are the groups in order, then come the properties index, input and the named groups.
// /(x)?(b)/ on "ab" gives "b", undefined, "b", with index 1 and input "ab". out is assigned only
// when every step worked.
bool RegExpObject::MakeMatchArray(const ScriptString& text, const Pcre2Groups& groups, SInt32 position,
                                  Value* out) const {
  VirtualMachine* vm = GetVM();
  ScriptObject* array = vm->MakeArray();
  if (!array) {
    vm->ThrowOutOfMemory();
    return false;
  }
  CountedValue arrayValue;
  arrayValue.AdoptObject(array);
  bool ok = true;
  for (UInt32 i = 0; ok && i < groups.PairCount; ++i) {
    CountedValue element;
    ok = GroupValue(vm, text, groups, i, &element) && SetStringResultElement(vm, arrayValue, i, element);
  }
  if (ok) {
    CountedValue index;
    index.SetInt(position);
    CountedValue input;
    input.AssignString(text.IsValid() ? text : vm->GetEmptyString());
    ok = array->AddDynamicPropertyByString(vm->InternConst("index"), index, 0) &&
         array->AddDynamicPropertyByString(vm->InternConst("input"), input, 0);
  }
  if (ok && mHasNamedGroups) ok = AddNamedGroups(vm, mpPattern, array, text, groups);
  if (!ok) {
    // Some steps report failure without raising anything, so an exception is added here unless one
    // is already pending.
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return false;
  }
  out->Assign(arrayValue);
  return true;
}

// Letters come out in the fixed order g, i, m, s, x whatever order they were given in, so "xg"
// reads back as "gx". At most five are written, which fits the buffer.
ScriptString RegExpObject::GetFlagText() const {
  char letters[6];
  UPInt n = 0;
  if (mGlobal) letters[n++] = 'g';
  if (mOptions & kOption_Caseless) letters[n++] = 'i';
  if (mOptions & kOption_Multiline) letters[n++] = 'm';
  if (mOptions & kOption_DotAll) letters[n++] = 's';
  if (mOptions & kOption_Extended) letters[n++] = 'x';
  return GetVM()->Intern(letters, n);
}

// Source "ab" with flags "ig" gives "/ab/gi". Each step runs only on a valid string, so a failed
// one comes back invalid, and ToStringThunk raises the out-of-memory error.
ScriptString RegExpObject::ToText() const {
  VirtualMachine* vm = GetVM();
  const ScriptString slash = vm->InternConst("/");
  ScriptString text = ScriptString::Concat(slash, mSource.IsValid() ? mSource : vm->GetEmptyString());
  if (text.IsValid()) text = ScriptString::Concat(text, slash);
  if (text.IsValid()) text = ScriptString::Concat(text, GetFlagText());
  return text;
}

}  // namespace AS3
}  // namespace Ambrel
