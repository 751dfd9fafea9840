// StringClass - String: its coercion, construction and members.
#include "as3/lib/toplevel/PrimitiveClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kAlways = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Final;

bool IsNullValue(const Value& v) { return v.IsKind(ValueKind::String) ? IsNullStringValue(v) : v.IsNull(); }

// Undefined and null become null, anything else its text.
class StringClassTraits : public StaticTraits {
 public:
  StringClassTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm, record) {}
  bool Coerce(const Value& v, Value* out) override {
    if (v.IsUndefined() || IsNullValue(v)) {
      out->SetNull();
      return true;
    }
    ScriptString text = GetVM()->GetEmptyString();
    if (!v.ToString(GetVM(), &text)) return false;
    out->AssignString(text);
    return true;
  }
};

// Construction gives the text of the argument (null included); only the
// coercion keeps null.
class StringClass : public ConvertingClass {
 public:
  explicit StringClass(StaticTraits* traits) : ConvertingClass(traits) {}

 protected:
  void SetDefault(Value* out) override { out->AssignString(GetVM()->GetEmptyString()); }
  bool Convert(const Value& v, Value* out) override {
    ScriptString text = GetVM()->GetEmptyString();
    if (!v.ToString(GetVM(), &text)) return false;
    out->AssignString(text);
    return true;
  }
};

}  // namespace

const NativeTypeRecord kStringType = {kAlways | kFinal, "String", "", &kObjectType, kNoInterfaces};

namespace {

VYX_PLAIN_RECORD(kStringClassRecord, kStringType, BuildStringClass);

}  // namespace

StaticTraits* BuildStringClass(VirtualMachine* vm) {
  return BuildClass<StringClassTraits, ValueClassInstanceTraits, StringClass>(vm, &kStringClassRecord,
                                                                             kTypeCode_String);
}

}  // namespace AS3
}  // namespace Ambrel
