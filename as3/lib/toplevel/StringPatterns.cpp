// StringPatterns - the String methods that search with a RegExp: match,
// replace, search and split by an expression.
#include "as3/lib/toplevel/RegExpClass.h"
#include "as3/lib/toplevel/StringClass.h"
#include "kernel/Utf8.h"

namespace Ambrel {
namespace AS3 {

namespace {


bool IsAbsentPattern(const Value& v) { return v.IsUndefined() || IsNullArgument(v); }

// The expression a pattern argument stands for: a RegExp itself, else a
// new RegExp compiled from its text. Null with nothing pending when
// there is none or the text does not compile; null with an exception
// pending when converting the argument raised one. holder keeps a new
// expression alive.
RegExpObject* PatternOf(VirtualMachine* vm, const Value& pattern, CountedValue* holder) {
  if (IsAbsentPattern(pattern)) return nullptr;
  if (RegExpObject* re = RegExpObject::FromValue(vm, pattern)) return re;
  ScriptString source = vm->GetEmptyString();
  if (!pattern.ToString(vm, &source)) return nullptr;
  CountedValue sourceValue;
  sourceValue.AssignString(source);
  if (!RegExpObject::Construct(vm, 1, &sourceValue, holder)) {
    vm->ClearException();
    return nullptr;
  }
  return RegExpObject::FromValue(vm, *holder);
}

// After a match at lastIndex start, a global search that did not move
// forward (an empty match) moves one character on.
void StepPastEmptyMatch(RegExpObject* re, SInt32 start) {
  if (re->GetLastIndex() <= start && start < SInt32(0x7FFFFFFF)) re->SetLastIndex(start + 1);
}

// Walks a text forward from character to character, keeping the byte
// offset, so that copying the pieces between matches stays linear.
class CharacterCursor {
 public:
  explicit CharacterCursor(const ScriptString& text)
      : mText(text.ToCStr()), mEnd(text.ToCStr() + text.GetSize()),
        mOneByte(text.GetNode() && text.GetNode()->IsOneBytePerChar()) {}
  // The byte position of character index (not before the last one asked).
  const char* MoveTo(SInt32 index) {
    if (mOneByte) {
      const UPInt size = UPInt(mEnd - mText);
      return mText + (UPInt(index) < size ? UPInt(index) : size);
    }
    while (mIndex < index && mpAt < mEnd) {
      Utf8::DecodeNextChar(&mpAt, mEnd);
      ++mIndex;
    }
    return mpAt;
  }

 private:
  const char* mText;
  const char* mEnd;
  const char* mpAt = mText;
  SInt32 mIndex = 0;
  bool mOneByte;
};

}  // namespace

void StringMatch(VirtualMachine* vm, const ScriptString& text, const Value& pattern, Value* result) {
  CountedValue holder;
  RegExpObject* re = PatternOf(vm, pattern, &holder);
  if (!re) return;
  if (!re->IsGlobal()) {
    CountedValue match;
    if (re->Exec(text, &match)) result->Assign(match);
    return;
  }
  CountedValue array;
  if (!MakeStringResultArray(vm, &array)) return;
  const SInt32 length = SInt32(text.GetLength());
  for (UInt32 count = 0;; ++count) {
    const SInt32 start = re->GetLastIndex();
    if (SInt64(count) > SInt64(length) + 1) break;
    CountedValue match;
    if (!re->Exec(text, &match)) return;
    if (IsNullArgument(match) || match.IsUndefined()) break;
    if (!SetStringResultElement(vm, array, count, match)) return;
    StepPastEmptyMatch(re, start);
  }
  result->Assign(array);
}

// Every search runs on the original text, so a replacement that the
// expression matches again is not searched.
void StringReplace(VirtualMachine* vm, const ScriptString& text, const Value& pattern, const Value& replacement,
                   Value* result) {
  if (IsAbsentPattern(replacement)) return;
  CountedValue holder;
  RegExpObject* re = PatternOf(vm, pattern, &holder);
  if (!re) return;
  ScriptString inserted = vm->GetEmptyString();
  if (!replacement.ToString(vm, &inserted)) return;
  GrowingTextBuffer buffer(vm->GetHeap());
  const SInt32 length = SInt32(text.GetLength());
  CharacterCursor cursor(text);
  SInt32 copied = 0;
  bool ok = true;
  for (SInt64 step = 0; step <= SInt64(length) + 1; ++step) {
    const SInt32 start = re->GetLastIndex();
    RegExpMatch match;
    if (!re->Execute(text, &match)) break;
    const SInt32 at = re->GetMatchPosition();
    if (at < copied) break;
    const char* from = cursor.MoveTo(copied);
    const char* to = cursor.MoveTo(at);
    ok = buffer.Append(from, UPInt(to - from)) && buffer.Append(inserted.ToCStr(), inserted.GetSize());
    if (!ok) break;
    copied = at + re->GetMatchLength();
    if (!re->IsGlobal()) break;
    StepPastEmptyMatch(re, start);
  }
  if (vm->IsExceptionPending()) return;
  if (ok) {
    const char* from = cursor.MoveTo(copied);
    ok = buffer.Append(from, UPInt(text.ToCStr() + text.GetSize() - from));
  }
  if (!ok) {
    vm->ThrowOutOfMemory();
    return;
  }
  const ScriptString replaced = vm->Intern(buffer.GetData(), buffer.GetSize());
  if (!replaced.IsValid()) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(replaced);
}

void StringSearch(VirtualMachine* vm, const ScriptString& text, const Value& pattern, Value* result) {
  CountedValue holder;
  RegExpObject* re = PatternOf(vm, pattern, &holder);
  if (!re) return;
  RegExpMatch match;
  if (re->Execute(text, &match)) result->SetInt(re->GetMatchPosition());
}

bool StringSplitByRegExp(VirtualMachine* vm, const ScriptString& text, const Value& separator, UInt32 limit,
                         Value* result, bool* emptySource) {
  RegExpObject* re = RegExpObject::FromValue(vm, separator);
  *emptySource = re && re->GetSource().IsEmpty();
  if (!re || *emptySource) return false;
  re->SetGlobal(true);
  const SInt32 length = SInt32(text.GetLength());
  UInt32 count = 0;
  SInt32 pieceStart = 0;
  for (SInt64 step = 0; step <= SInt64(length) + 1; ++step) {
    const SInt32 start = re->GetLastIndex();
    RegExpMatch match;
    if (!re->Execute(text, &match)) break;
    if (count >= limit) return true;
    const SInt32 at = re->GetMatchPosition();
    const ScriptString piece = at > pieceStart ? text.Substring(pieceStart, at) : vm->GetEmptyString();
    if (!SetStringResultElement(vm, *result, count++, piece)) return true;
    pieceStart = at + re->GetMatchLength();
    StepPastEmptyMatch(re, start);
  }
  if (vm->IsExceptionPending() || count >= limit) return true;
  const ScriptString rest = length > pieceStart ? text.Substring(pieceStart, length) : vm->GetEmptyString();
  SetStringResultElement(vm, *result, count, rest);
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
