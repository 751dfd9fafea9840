// URLVariables - name=value pairs of a text as dynamic properties.
#include "as3/lib/flash_net/URLVariables.h"

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/TextCodecs.h"
#include "kernel/Utf8.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The pair decoder's two buffers; each pair is handed on as well-formed
// text.
class PairBuffers {
 public:
  // Where the next decoded byte goes: the name until StartValue, then the value until Emit starts
  // a new pair.
  StringBuffer* Current() { return mInValue ? &mValue : &mName; }
  bool InValue() const { return mInValue; }
  void StartValue() { mInValue = true; }
  bool HasName() const { return mName.GetSize() != 0; }
  // Cleaning waits for the whole pair because escapes arrive byte by byte: in "%C3%A9" the byte C3
  // is malformed alone and valid only with A9 after it. The buffers are reset before the sink
  // runs, and the sink's pointers hold only until the next Emit. false means out of memory or a
  // refusal by the sink.
  bool Emit(UrlVariablesSink* sink) {
    mCleanName.Clear();
    mCleanValue.Clear();
    if (!AppendWellFormedUtf8(mName.ToCStr(), mName.GetSize(), &mCleanName) ||
        !AppendWellFormedUtf8(mValue.ToCStr(), mValue.GetSize(), &mCleanValue))
      return false;
    mName.Clear();
    mValue.Clear();
    mInValue = false;
    return sink->OnVariable(mCleanName.ToCStr(), mCleanName.GetSize(), mCleanValue.ToCStr(), mCleanValue.GetSize());
  }

 private:
  StringBuffer mName;
  StringBuffer mValue;
  StringBuffer mCleanName;
  StringBuffer mCleanValue;
  bool mInValue = false;
};

}  // namespace

// Hands on one pair at each '&' and one at the end: "a=1&b=x+y" gives a with "1" and b with "x y".
// A name without '=' gets an empty value, and an empty stretch, as in "a=1&&b=2", is handed on as
// a pair with an empty name.
bool DecodeUrlVariables(const char* text, UPInt size, UrlVariablesSink* sink) {
  PairBuffers pair;
  const char* p = text;
  const char* end = text + size;
  while (p < end) {
    const char* start = p;
    Char32 ch = Utf8::DecodeNextChar(&p, end);
    // Takes up to two hex digits and appends the byte directly, past the separator tests below, so
    // "%26" puts a literal '&' into the text and does not end the pair. "%4z" gives the byte 4,
    // and the z is then read as usual.
    if (ch == '%') {
      int value = 0;
      int digits = 0;
      for (; digits < 2 && p < end; ++digits) {
        const int d = HexDigitValue(*p);
        if (d < 0) break;
        value = value * 16 + d;
        ++p;
      }
      // Without a digit, or with the value 0, nothing is appended and the next character is lost
      // too: "%zz" leaves one z. A '%' is spared, so "%%41" still gives A.
      if (digits > 0 && value != 0) {
        const char byte = char(value);
        if (!pair.Current()->Append(&byte, 1)) return false;
      } else if (p < end && *p != '%') {
        // A zero escape swallows the character after it.
        Utf8::DecodeNextChar(&p, end);
      }
      continue;
    }
    // Each carriage return becomes a newline by itself, so "\r\n" ends up as two newlines.
    if (ch == '\r') ch = '\n';
    if (ch == '+') ch = ' ';
    // Only the first '=' of a pair separates; "a=1=2" gives a the value "1=2".
    if (ch == '=' && !pair.InValue()) {
      pair.StartValue();
    } else if (ch == '&') {
      if (!pair.Emit(sink)) return false;
    } else {
      // Well-formed characters are copied as they are, others as U+FFFD.
      const bool ok = ch == Utf8::kReplacementChar || ch == '\n' || ch == ' ' ? pair.Current()->AppendChar(ch)
                                                                 : pair.Current()->Append(start, SPInt(p - start));
      if (!ok) return false;
    }
  }
  // The last pair has no '&' to end it. After a closing '&' there is neither a name nor a '=', so
  // "a=1&" gives one pair and not two.
  return !(pair.HasName() || pair.InValue()) || pair.Emit(sink);
}

// Adding b and "2" to "a=1" gives "a=1&b=2". On failure out may already hold part of the pair, so
// the caller must discard it.
bool AppendUrlVariable(StringBuffer* out, const char* name, UPInt nameSize, const char* value, UPInt valueSize) {
  if (out->GetSize() && !out->Append("&", 1)) return false;
  return UriEncode(name, nameSize, kUriEncode_Component, out) && out->Append("=", 1) &&
         UriEncode(value, valueSize, kUriEncode_Variable, out);
}

// URLVariables - instance

namespace {

// Sets each pair as a public String property of the object.
class PropertySink : public UrlVariablesSink {
 public:
  explicit PropertySink(ScriptObject* object) : mpObject(object) {}
  bool OnVariable(const char* name, UPInt nameSize, const char* value, UPInt valueSize) override {
    VirtualMachine* vm = mpObject->GetVM();
    const ScriptString key = vm->Intern(name, nameSize);
    const Multiname property(vm->GetPublicNamespace(), key);
    CountedValue text;
    text.AssignString(vm->Intern(value, valueSize));
    // For "a=1&a=2&a=3" the first pass stores "1", the second replaces it with an Array of "1" and
    // "2", and the third appends "3" to that Array. A held null or undefined is overwritten, not
    // collected.
    const Value* held = mpObject->FindDynamicValue(key);
    if (!held || held->IsUndefined() || IsNullArgument(*held)) {
      mpObject->SetProperty(property, text);
      return !vm->IsExceptionPending();
    }
    // A name that already holds a value collects its values in an Array.
    if (ArrayObject* values = AsArrayObject(*held)) return values->PushBack(text);
    // Copied before the Array is made, so the steps after it do not depend on a pointer into the
    // object's table.
    const CountedValue earlier(*held);
    GcRef<ScriptObject> made = GcRef<ScriptObject>::Adopt(vm->MakeArray());
    CountedValue list;
    if (made) list.AssignObject(made.Get());
    ArrayObject* values = made ? AsArrayObject(list) : nullptr;
    if (!values) {
      vm->ThrowOutOfMemory();
      return false;
    }
    // Both values go in before the Array is stored, so a failure here leaves the property with its
    // single earlier value.
    if (!values->PushBack(earlier) || !values->PushBack(text)) return false;
    mpObject->SetProperty(property, list);
    return !vm->IsExceptionPending();
  }

 private:
  // Not counted; Decode holds the object for as long as the sink is in use.
  ScriptObject* mpObject;
};

}  // namespace

void URLVariables::InitInstance(UInt32 argc, Value* argv) {
  if (argc < 1) return;
  VirtualMachine* vm = GetVM();
  const ScriptString text = vm->ValueToString(argv[0]);
  if (!vm->IsExceptionPending()) Decode(text);
}

// Adds to the properties already there: decoding "a=1" and later "a=2" leaves an Array under a.
// Pairs set before a failure stay.
void URLVariables::Decode(const ScriptString& text) {
  VirtualMachine* vm = GetVM();
  const GcRef<ScriptObject> hold(this);
  PropertySink sink(this);
  // A false result with no exception pending comes from a buffer or an Array that could not grow,
  // so the exception is raised here; one already pending is left alone.
  if (!DecodeUrlVariables(text.ToCStr(), text.GetSize(), &sink) && !vm->IsExceptionPending()) vm->ThrowOutOfMemory();
}

// The reverse of Decode: a property holding an Array of "1" and "2" gives "a=1&a=2". After an
// exception the result is a null string, so callers must test for the exception first.
ScriptString URLVariables::Encode() {
  VirtualMachine* vm = GetVM();
  const GcRef<ScriptObject> hold(this);
  StringBuffer out;
  // The for-in walk: a value's toString may change the table meanwhile.
  for (UPInt index = NextDynamicIndex(0); index != 0; index = NextDynamicIndex(index)) {
    CountedValue name;
    CountedValue value;
    // Name and value are copied out before any conversion runs, so script code that changes the
    // table cannot pull them away.
    GetDynamicNameAt(&name, index);
    GetDynamicValue(&value, index);
    const ScriptString nameText = vm->ValueToString(name);
    if (vm->IsExceptionPending()) return ScriptString();
    // An Array gives one pair per element.
    const ArrayObject* values = AsArrayObject(value);
    // Fixed before the loop: elements that a toString appends are not written, and an empty Array
    // gives no pair at all.
    const UInt32 count = values ? values->GetLength() : 1;
    for (UInt32 i = 0; i < count; ++i) {
      const CountedValue element(values ? values->GetElement(i) : static_cast<const Value&>(value));
      const ScriptString valueText = vm->ValueToString(element);
      if (vm->IsExceptionPending()) return ScriptString();
      if (!AppendUrlVariable(&out, nameText.ToCStr(), nameText.GetSize(), valueText.ToCStr(), valueText.GetSize())) {
        vm->ThrowOutOfMemory();
        return ScriptString();
      }
      // A toString may have shortened the Array.
      if (values && values->GetLength() < count) break;
    }
  }
  return vm->Intern(out.ToCStr(), out.GetSize());
}

namespace {

URLVariables* ThisVariables(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<URLVariables>(vm, *thisValue, &kURLVariablesClassRecord);
}

void DecodeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  URLVariables* self = ThisVariables(vm, thisValue);
  ScriptString text = vm->GetEmptyString();
  if (self && ReadStringArg(vm, argc, argv, 0, &text)) self->Decode(text);
}

void ToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  URLVariables* self = ThisVariables(vm, thisValue);
  if (!self) return;
  // Runs the toString of the stored values, so it can throw; the result is then left unset.
  const ScriptString text = self->Encode();
  if (!vm->IsExceptionPending()) result->AssignString(text);
}

constexpr UInt32 kPublic = 0;

const NativeMethodRecord kURLVariablesMethods[] = {
    {DecodeThunk, nullptr, "decode", nullptr, PackMethod(kPublic, kMember_Method, 1, 1)},
    {ToStringThunk, &kStringType, "toString", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
};

StaticTraits* BuildURLVariablesClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<URLVariables>>(vm, &kURLVariablesClassRecord, kTypeCode_None);
}

}  // namespace

// The decoded pairs are dynamic properties, which is what the dynamic flag allows on instances.
const NativeTypeRecord kURLVariablesType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic,
                                            "URLVariables", "flash.net", &kObjectType, kNoInterfaces};
const NativeClassRecord kURLVariablesClassRecord = {
    &kURLVariablesType, BuildURLVariablesClass, 0, 0,
    UInt8(sizeof kURLVariablesMethods / sizeof kURLVariablesMethods[0]), 0, nullptr, nullptr, kURLVariablesMethods,
    nullptr};

}  // namespace AS3
}  // namespace Ambrel
