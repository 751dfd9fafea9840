// StringPatterns - the String methods that search with a RegExp: match,
// replace, search and split by an expression.
//
// Every search here goes through RegExpObject::MatchFrom, which changes
// no state of the expression: the walks keep their own position (in
// characters and bytes), so a replacement function that uses the same
// expression cannot disturb them, and each walk ends because every step
// moves forward at least one character.
#include "as3/lib/toplevel/RegExpClass.h"
#include "as3/lib/toplevel/StringClass.h"
#include "as3/vm/Conversions.h"
#include "kernel/Utf8.h"

namespace Ambrel {
namespace AS3 {

namespace {

bool IsAbsentPattern(const Value& v) { return v.IsUndefined() || IsNullArgument(v); }

// The expression a pattern argument of match and search stands for: a
// RegExp itself, else a new RegExp compiled from its text. Null with
// nothing pending when there is none or the text does not compile; null
// with an exception pending when converting the argument raised one.
// holder keeps a new expression alive.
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

// A position in a text, in characters and in bytes.
struct TextPosition {
  SInt32 Char;
  UPInt Byte;
};

// The position one character after at (at is before the end).
TextPosition NextCharacter(const ScriptString& text, TextPosition at) {
  const char* p = text.ToCStr() + at.Byte;
  Utf8::DecodeNextChar(&p, text.ToCStr() + text.GetSize());
  return TextPosition{at.Char + 1, UPInt(p - text.ToCStr())};
}

// Where a global walk goes on after a match: its end, or one character
// further after an empty match.
TextPosition AfterMatch(const ScriptString& text, const RegExpMatch& m) {
  const TextPosition end{m.End[0], m.EndByte[0]};
  if (m.End[0] > m.Start[0]) return end;
  // Past the end, which ends the walk.
  if (end.Byte >= text.GetSize()) return TextPosition{end.Char + 1, end.Byte};
  return NextCharacter(text, end);
}

// Bytes [start, end) of text as an interned string; false when out of
// memory (raised).
bool TextOf(VirtualMachine* vm, const ScriptString& text, UPInt start, UPInt end, Value* out) {
  const ScriptString s = start < end ? vm->Intern(text.ToCStr() + start, end - start) : vm->GetEmptyString();
  if (!s.IsValid()) {
    vm->ThrowOutOfMemory();
    return false;
  }
  out->AssignString(s);
  return true;
}

// Group i of a match: its text, or undefined when it did not take part.
bool GroupOf(VirtualMachine* vm, const ScriptString& text, const RegExpMatch& m, UInt32 i, Value* out) {
  if (m.StartByte[i] == RegExpMatch::kUnsetByte) {
    out->SetUndefined();
    return true;
  }
  return TextOf(vm, text, m.StartByte[i], m.EndByte[i], out);
}

bool AppendRange(GrowingTextBuffer* out, const ScriptString& text, UPInt start, UPInt end) {
  return start >= end || out->Append(text.ToCStr() + start, end - start);
}

// The result string of a buffer; false when out of memory (raised).
bool AssignBuffer(VirtualMachine* vm, const GrowingTextBuffer& buffer, Value* result) {
  const ScriptString s = vm->Intern(buffer.GetData(), buffer.GetSize());
  if (!s.IsValid()) {
    vm->ThrowOutOfMemory();
    return false;
  }
  result->AssignString(s);
  return true;
}

// replace

// What one replace inserts for each match: the expansion of a text's
// dollar sequences, or the text of a function's result. The function is
// called with the match, its groups, the match position and the whole
// text.
class Replacement {
 public:
  Replacement(VirtualMachine* vm, const ScriptString& text) : mpVM(vm), mText(text) {}

  // false with an exception pending.
  bool Init(const Value& replacement) {
    if (IsCallableValue(replacement)) {
      mFunction.Assign(replacement);
      return true;
    }
    return StringPatternText(mpVM, replacement, &mTemplate);
  }

  // Appends what replaces match m; false with an exception pending.
  bool Append(const RegExpMatch& m, GrowingTextBuffer* out) const {
    const bool ok = mFunction.IsUndefined() ? Expand(m, out) : AppendCallResult(m, out);
    if (!ok && !mpVM->IsExceptionPending()) mpVM->ThrowOutOfMemory();
    return ok;
  }

 private:
  // $$ is "$", $& the match, $` the text before it, $' the text after it,
  // $n and $nn (10 to 99) a group (empty when it did not take part). A
  // two-digit number names a group only when the pattern has that many,
  // else its first digit does. $0n is group n followed by the digit n
  // again (not group n alone). Any other "$" is kept as it is.
  bool Expand(const RegExpMatch& m, GrowingTextBuffer* out) const {
    const char* t = mTemplate.ToCStr();
    const UPInt size = mTemplate.GetSize();
    UPInt run = 0;  // the start of the literal text not yet copied
    for (UPInt i = 0; i + 1 < size;) {
      const char* piece;
      UPInt pieceSize;
      UPInt used;
      if (t[i] != '$' || !Substitution(t + i, size - i, m, &piece, &pieceSize, &used)) {
        ++i;
        continue;
      }
      if (!out->Append(t + run, i - run) || (pieceSize > 0 && !out->Append(piece, pieceSize))) return false;
      run = i += used;
    }
    return out->Append(t + run, size - run);
  }

  // The text of the dollar sequence at t (at least two bytes, the first
  // "$") and the bytes it takes; false when it stands for itself.
  bool Substitution(const char* t, UPInt size, const RegExpMatch& m, const char** piece, UPInt* pieceSize,
                    UPInt* used) const {
    const char* text = mText.ToCStr();
    UPInt from = 0;
    UPInt to = 0;
    *used = 2;
    switch (t[1]) {
      case '$':
        *piece = t;
        *pieceSize = 1;
        return true;
      case '&':
        from = m.StartByte[0];
        to = m.EndByte[0];
        break;
      case '`':
        to = m.StartByte[0];
        break;
      case '\'':
        from = m.EndByte[0];
        to = mText.GetSize();
        break;
      default: {
        if (t[1] < '0' || t[1] > '9') return false;
        const UInt32 groups = m.PairCount > 0 ? m.PairCount - 1 : 0;
        UInt32 n = UInt32(t[1] - '0');
        if (size > 2 && t[2] >= '0' && t[2] <= '9') {
          const UInt32 nn = n * 10 + UInt32(t[2] - '0');
          if (n == 0) {
            n = nn;
          } else if (nn <= groups) {
            n = nn;
            *used = 3;
          }
        }
        if (n < 1 || n > groups) return false;
        if (m.StartByte[n] != RegExpMatch::kUnsetByte) {
          from = m.StartByte[n];
          to = m.EndByte[n];
        }
        break;
      }
    }
    *piece = text + from;
    *pieceSize = to > from ? to - from : 0;
    return true;
  }

  bool AppendCallResult(const RegExpMatch& m, GrowingTextBuffer* out) const {
    CountedValue args[RegExpMatch::kMaxPairs + 2];
    UInt32 argc = 0;
    for (UInt32 i = 0; i < m.PairCount; ++i)
      if (!GroupOf(mpVM, mText, m, i, &args[argc++])) return false;
    args[argc++].SetInt(m.Start[0]);
    args[argc++].AssignString(mText);
    CountedValue result;
    mpVM->ExecuteValue(mFunction, Value::GetUndefinedConst(), &result, argc, args, false);
    if (mpVM->IsExceptionPending()) return false;
    ScriptString inserted = mpVM->GetEmptyString();
    if (!result.ToString(mpVM, &inserted)) return false;
    return out->Append(inserted.ToCStr(), inserted.GetSize());
  }

  VirtualMachine* mpVM;
  const ScriptString& mText;
  CountedValue mFunction;  // undefined when the replacement is a text
  ScriptString mTemplate;
};

// The match of the first occurrence of needle in text; false when there
// is none.
bool FindText(const ScriptString& text, const ScriptString& needle, RegExpMatch* m) {
  const char* hay = text.ToCStr();
  const UPInt size = text.GetSize();
  const UPInt n = needle.GetSize();
  if (n > size) return false;
  UPInt at = 0;
  if (n > 0) {
    const void* hit = memmem(hay, size, needle.ToCStr(), n);
    if (!hit) return false;
    at = UPInt(static_cast<const char*>(hit) - hay);
  }
  const bool oneByte = text.GetNode() && text.GetNode()->IsOneBytePerChar();
  m->PairCount = 1;
  m->StartByte[0] = at;
  m->EndByte[0] = at + n;
  m->Start[0] = oneByte ? SInt32(at) : SInt32(Utf8::GetLength(hay, SPInt(at)));
  m->End[0] = m->Start[0] + SInt32(needle.GetLength());
  return true;
}

// split

// Appends v to the result array at *count; false with an exception
// pending.
bool AddPiece(VirtualMachine* vm, Value* array, UInt32* count, const Value& v) {
  return SetStringResultElement(vm, *array, (*count)++, v);
}

bool AddTextPiece(VirtualMachine* vm, Value* array, UInt32* count, const ScriptString& text, UPInt start,
                  UPInt end) {
  CountedValue piece;
  return TextOf(vm, text, start, end, &piece) && AddPiece(vm, array, count, piece);
}

}  // namespace

// A non-global expression gives the match array of a search from the
// start; a global one the matched texts (an empty Array when there are
// none) and ends with lastIndex 0. A match that reaches the end of the
// text ends a global walk: no empty match is reported after it.
void StringMatch(VirtualMachine* vm, const ScriptString& text, const Value& pattern, Value* result) {
  CountedValue holder;
  RegExpObject* re = PatternOf(vm, pattern, &holder);
  if (!re) return;
  if (!re->IsGlobal()) {
    CountedValue match;
    if (re->MatchArrayAt(text, 0, &match)) result->Assign(match);
    return;
  }
  CountedValue array;
  if (!MakeStringResultArray(vm, &array)) return;
  UInt32 count = 0;
  const SInt32 length = SInt32(text.GetLength());
  for (TextPosition at{0, 0}; at.Char <= length;) {
    RegExpMatch m;
    if (!re->MatchFrom(text, at.Char, at.Byte, &m)) break;
    if (!AddTextPiece(vm, &array, &count, text, m.StartByte[0], m.EndByte[0])) return;
    if (m.End[0] >= length) break;
    at = AfterMatch(text, m);
  }
  re->SetLastIndex(0);
  result->Assign(array);
}

// A RegExp pattern replaces its first match, or every match when global,
// searching the original text from the start whatever lastIndex holds
// (which stays as it is); any other pattern is text (null "null",
// undefined "undefined") whose first occurrence is replaced.
void StringReplace(VirtualMachine* vm, const ScriptString& text, const Value& pattern, const Value& replacement,
                   Value* result) {
  RegExpObject* re = RegExpObject::FromValue(vm, pattern);
  ScriptString needle;
  if (!re && !StringPatternText(vm, pattern, &needle)) return;
  Replacement inserted(vm, text);
  if (!inserted.Init(replacement)) return;
  GrowingTextBuffer buffer(vm->GetHeap());
  UPInt copied = 0;
  const SInt32 length = SInt32(text.GetLength());
  bool ok = true;
  for (TextPosition at{0, 0}; ok && at.Char <= length;) {
    RegExpMatch m;
    if (re ? !re->MatchFrom(text, at.Char, at.Byte, &m) : !FindText(text, needle, &m)) break;
    ok = AppendRange(&buffer, text, copied, m.StartByte[0]);
    if (!ok) break;
    ok = inserted.Append(m, &buffer);
    copied = m.EndByte[0];
    if (!re || !re->IsGlobal()) break;
    at = AfterMatch(text, m);
  }
  if (vm->IsExceptionPending()) return;
  if (!ok || !AppendRange(&buffer, text, copied, text.GetSize())) {
    vm->ThrowOutOfMemory();
    return;
  }
  AssignBuffer(vm, buffer, result);
}

// The position of the first match from the start; lastIndex and the
// global flag play no part.
void StringSearch(VirtualMachine* vm, const ScriptString& text, const Value& pattern, Value* result) {
  CountedValue holder;
  RegExpObject* re = PatternOf(vm, pattern, &holder);
  if (!re) return;
  RegExpMatch m;
  if (re->MatchAt(text, 0, &m)) result->SetInt(m.Start[0]);
}

// The pieces between the matches, each followed by the match's groups
// (undefined for a group that did not take part), the limit counting
// both. An empty match where the previous piece ended (at the start, or
// right after a match) splits nothing, and no match starts at the end of
// the text; an empty text gives no piece when the expression matches it.
// The expression's lastIndex and flags are left alone.
bool StringSplitByRegExp(VirtualMachine* vm, const ScriptString& text, const Value& separator, UInt32 limit,
                         Value* result, bool* emptySource) {
  RegExpObject* re = RegExpObject::FromValue(vm, separator);
  *emptySource = re && re->GetSource().IsEmpty();
  if (!re || *emptySource) return false;
  UInt32 count = 0;
  const SInt32 length = SInt32(text.GetLength());
  RegExpMatch m;
  if (length == 0) {
    CountedValue whole;
    whole.AssignString(text);
    if (!re->MatchAt(text, 0, &m)) AddPiece(vm, result, &count, whole);
    return true;
  }
  TextPosition piece{0, 0};
  for (TextPosition at = piece; at.Char < length;) {
    if (!re->MatchFrom(text, at.Char, at.Byte, &m) || m.Start[0] >= length) break;
    if (m.End[0] == piece.Char) {
      at = NextCharacter(text, TextPosition{m.Start[0], m.StartByte[0]});
      continue;
    }
    if (!AddTextPiece(vm, result, &count, text, piece.Byte, m.StartByte[0]) || count >= limit) return true;
    for (UInt32 i = 1; i < m.PairCount; ++i) {
      CountedValue group;
      if (!GroupOf(vm, text, m, i, &group) || !AddPiece(vm, result, &count, group) || count >= limit) return true;
    }
    at = piece = TextPosition{m.End[0], m.EndByte[0]};
  }
  AddTextPiece(vm, result, &count, text, piece.Byte, text.GetSize());
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
