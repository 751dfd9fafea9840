// The class library's text parsers under untrusted text: Date texts, the
// URI and escape decoders, and regular expressions (the first line of the
// input is the pattern with its flags after a final '/', the rest is the
// subject, matched globally to its end, then split, replaced with group
// references and matched by the String methods). Each must answer without
// a crash, an overread or a hang; decoded text of well-formed input is
// always well-formed UTF-8.
#include <cstring>

#include "as3/lib/toplevel/DateClass.h"
#include "as3/lib/toplevel/Pcre2Adapter.h"
#include "as3/lib/toplevel/RegExpClass.h"
#include "as3/lib/toplevel/StringClass.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/StringBuffer.h"
#include "kernel/TextCodecs.h"
#include "tests/as3/lib/LibraryVm.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr size_t kMaxInput = 1 << 14;

void DecodeAll(const char* text, UPInt size) {
  const UriDecoding kinds[] = {kUriDecode_Bytes, kUriDecode_CodePoints};
  for (UriDecoding kind : kinds) {
    StringBuffer out;
    UriDecode(text, size, kind, &out);
  }
  // unescape's form: escapes that are not well formed are kept.
  StringBuffer kept;
  FUZZ_CHECK(UriDecode(text, size, kUriDecode_CodePoints, &kept, kUriMalformed_Keep) == kUriDecode_Done);
  if (IsValidUtf8(text, size)) FUZZ_CHECK(IsValidUtf8(kept.ToCStr(), kept.GetSize()));
  StringBuffer unescaped;
  FUZZ_CHECK(UriDecode(text, size, kUriDecode_PlainBytes, &unescaped, kUriMalformed_Drop) == kUriDecode_Done);
  StringBuffer clean;
  FUZZ_CHECK(AppendWellFormedUtf8(text, size, &clean));
  // Encoding gives ASCII. The %u forms decode back to the well-formed
  // text; the component form writes U+0080 to U+00FF as one code-point
  // escape that its byte decoder does not read back as that character.
  const UriEncoding encodings[] = {kUriEncode_Component, kUriEncode_Uri, kUriEncode_Escape};
  for (UriEncoding encoding : encodings) {
    StringBuffer encoded;
    FUZZ_CHECK(UriEncode(clean.ToCStr(), clean.GetSize(), encoding, &encoded));
    for (UPInt k = 0; k < encoded.GetSize(); ++k) FUZZ_CHECK(static_cast<unsigned char>(encoded.ToCStr()[k]) < 0x80);
    if (encoding == kUriEncode_Component) continue;
    StringBuffer decoded;
    FUZZ_CHECK(UriDecode(encoded.ToCStr(), encoded.GetSize(), kUriDecode_CodePoints, &decoded) == kUriDecode_Done);
    FUZZ_CHECK(decoded.GetSize() == clean.GetSize() &&
               std::memcmp(decoded.ToCStr(), clean.ToCStr(), clean.GetSize()) == 0);
  }
  // Byte escapes give the bytes back exactly.
  StringBuffer bytes;
  FUZZ_CHECK(EscapeBytes(text, size, &bytes));
  StringBuffer original;
  FUZZ_CHECK(UriDecode(bytes.ToCStr(), bytes.GetSize(), kUriDecode_PlainBytes, &original) == kUriDecode_Done);
  FUZZ_CHECK(original.GetSize() == size && std::memcmp(original.ToCStr(), text, size) == 0);
}

void MatchAll(Test::LibraryVm* vm, const char* text, UPInt size) {
  const char* newline = static_cast<const char*>(std::memchr(text, '\n', size));
  const UPInt patternEnd = newline ? UPInt(newline - text) : size;
  const char* slash = nullptr;
  for (UPInt i = patternEnd; i > 0; --i) {
    if (text[i - 1] == '/') {
      slash = text + i - 1;
      break;
    }
  }
  const UPInt sourceSize = slash ? UPInt(slash - text) : patternEnd;
  CountedValue args[2];
  args[0].AssignString((*vm)->Intern(text, sourceSize));
  args[1].AssignString(slash ? (*vm)->Intern(slash + 1, patternEnd - sourceSize - 1) : (*vm)->GetEmptyString());
  CountedValue made;
  if (!RegExpObject::Construct(vm->Get(), 2, args, &made)) {
    (*vm)->ClearException();
    return;
  }
  RegExpObject* re = RegExpObject::FromValue(vm->Get(), made);
  FUZZ_CHECK(re);
  const ScriptString subject = newline ? (*vm)->Intern(newline + 1, size - patternEnd - 1) : (*vm)->GetEmptyString();
  // A global search moves on at every match; the subject bounds the loop.
  for (UPInt step = 0; step <= subject.GetSize() + 1; ++step) {
    CountedValue result;
    if (!re->Exec(subject, &result)) {
      (*vm)->ClearException();
      break;
    }
    if (result.IsNull() || !re->IsGlobal()) break;
  }
  // The String methods walk the subject on their own.
  CountedValue array;
  if (MakeStringResultArray(vm->Get(), &array)) {
    bool emptySource = false;
    StringSplitByRegExp(vm->Get(), subject, made, 0xFFFFFFFFu, &array, &emptySource);
  }
  (*vm)->ClearException();
  CountedValue replacement;
  replacement.AssignString((*vm)->Intern("<$1$&$`$'$$$01$10>"));
  CountedValue out;
  StringReplace(vm->Get(), subject, made, replacement, &out);
  (*vm)->ClearException();
  StringMatch(vm->Get(), subject, made, &out);
  (*vm)->ClearException();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  DateMath::ParseText(text, size, 0.0);
  DecodeAll(text, size);
  Test::LibraryVm vm;
  MatchAll(&vm, text, size);
  FUZZ_CHECK(!vm->IsExceptionPending());
  return 0;
}
