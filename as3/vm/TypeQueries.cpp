// Type queries of the virtual machine: the traits and the class of a
// Value, the type test of the instructions and the translator's test on
// its model of a Value.
#include <cmath>

#include "as3/vm/Conversions.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Both ends are included. NaN fails both comparisons and is therefore in no range.
bool IsNumberInRange(double d, double low, double high) { return d >= low && d <= high; }

}  // namespace

TypeTraits* VirtualMachine::GetObjectTraits(const Value& v) const {
  // Stays null for undefined and for the kinds without a case, and also when a core type has no
  // traits to give. The last line then answers with the void traits.
  InstanceTraits* found = nullptr;
  switch (v.GetKind()) {
    case ValueKind::Boolean:
      found = GetCoreInstanceTraits(kCore_Boolean);
      break;
    case ValueKind::Int:
      found = GetCoreInstanceTraits(kCore_Int);
      break;
    case ValueKind::UInt:
      found = GetCoreInstanceTraits(kCore_UInt);
      break;
    case ValueKind::Number:
      found = GetCoreInstanceTraits(kCore_Number);
      break;
    case ValueKind::Thunk:
    case ValueKind::ThunkClosure:
      // The closure traits are preferred; as long as they are not set, a native closure counts as
      // a plain Function. The method closures below work the same way.
      found = mpThunkClosureTraits ? mpThunkClosureTraits : GetCoreInstanceTraits(kCore_Function);
      break;
    case ValueKind::VTableInd:
    case ValueKind::VTableIndClosure:
      found = mpMethodClosureTraits ? mpMethodClosureTraits : GetCoreInstanceTraits(kCore_Function);
      break;
    case ValueKind::ObjectTraitsRef:
    case ValueKind::StaticTraitsRef:
      // A traits reference answers with the traits it holds, class side or instance side, and not
      // with the type of the reference itself.
      if (v.GetTraits()) return v.GetTraits();
      break;
    case ValueKind::String:
      // A null String has no string to describe and is treated as Object, like the object kinds
      // below when they hold no object.
      found = GetCoreInstanceTraits(IsNullStringValue(v) ? kCore_Object : kCore_String);
      break;
    case ValueKind::Namespace:
      found = GetCoreInstanceTraits(kCore_Namespace);
      break;
    case ValueKind::Object:
    case ValueKind::Class:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
      // The object's own traits are returned, so a class object gives class-side traits here.
      // GetInstanceSideTraits builds on that.
      if (ScriptObject* object = GetScriptObject(v)) return object->GetTraits();
      found = GetCoreInstanceTraits(kCore_Object);
      break;
    default:
      break;
  }
  return found ? found : mpVoidTraits;
}

// Has an answer for every value: whatever does not lead to instance traits, such as a class
// without them, becomes the void traits.
InstanceTraits* VirtualMachine::GetInstanceSideTraits(const Value& v) const {
  TypeTraits* traits = GetObjectTraits(v);
  // A class (class object or class reference) stands for its instances.
  if (StaticTraits* cls = AsStaticTraits(traits)) traits = cls->GetInstanceTraits();
  InstanceTraits* instance = AsInstanceTraits(traits);
  return instance ? instance : mpVoidTraits;
}

StaticTraits* VirtualMachine::GetStaticTraits(const Value& v) const {
  // The answer for undefined, for object traits references and for values whose object or class is
  // missing.
  StaticTraits* objectClass = GetObjectClassTraits();
  switch (v.GetKind()) {
    case ValueKind::Boolean:
      return mpCoreTraits[kCore_Boolean];
    case ValueKind::Int:
      return mpCoreTraits[kCore_Int];
    case ValueKind::UInt:
      return mpCoreTraits[kCore_UInt];
    case ValueKind::Number:
      return mpCoreTraits[kCore_Number];
    case ValueKind::Thunk:
    case ValueKind::VTableInd:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      return mpCoreTraits[kCore_Function];
    case ValueKind::StaticTraitsRef: {
      // A reference to a class gives that class itself. The Class case below does the same for a
      // class object, through the traits of the object.
      StaticTraits* held = AsStaticTraits(v.GetTraits());
      return held ? held : objectClass;
    }
    case ValueKind::String:
      return IsNullStringValue(v) ? objectClass : mpCoreTraits[kCore_String];
    case ValueKind::Namespace:
      return mpCoreTraits[kCore_Namespace];
    case ValueKind::Class: {
      ScriptObject* object = GetScriptObject(v);
      StaticTraits* held = object ? AsStaticTraits(object->GetTraits()) : nullptr;
      return held ? held : objectClass;
    }
    case ValueKind::Object: {
      // The class of the object: its traits' class object, made on first
      // request.
      ScriptObject* object = GetScriptObject(v);
      // Instances differ from class objects: the object's traits are not class-side ones, so the
      // way to the class leads through the class object. No object or no class object gives
      // Object.
      ClassObject* cls = object ? object->GetTraits()->GetClassObject() : nullptr;
      return cls ? cls->GetStaticTraits() : objectClass;
    }
    default:
      return objectClass;
  }
}

bool VirtualMachine::IsOfType(const Value& v, StaticTraits* type) const {
  if (!type) return false;
  // The primitive cases below compare type codes, so they test the value and not just its kind.
  // Leaving the switch by break leads to the final test for Object; returning false skips that
  // test, which is how null and undefined are of no type.
  const SInt32 code = type->GetTypeCode();
  switch (v.GetKind()) {
    case ValueKind::Boolean:
      if (code == kTypeCode_Boolean) return true;
      break;
    case ValueKind::Int: {
      const SInt32 i = v.GetInt();
      // Int 5 is an int, a uint and a Number; Int -1 is not a uint.
      if (code == kTypeCode_Int || code == kTypeCode_Number || (code == kTypeCode_UInt && i >= 0)) return true;
      break;
    }
    case ValueKind::UInt: {
      const UInt32 u = v.GetUInt();
      // A uint is also an int while it fits: 2147483647 does, 2147483648 does not.
      if (code == kTypeCode_UInt || code == kTypeCode_Number || (code == kTypeCode_Int && u < 0x80000000u))
        return true;
      break;
    }
    case ValueKind::Number: {
      const double d = v.GetNumber();
      // Number is accepted before the integral test, so NaN and fractions are Numbers too.
      if (code == kTypeCode_Number) return true;
      // NaN fails every comparison, so it is fractional here.
      const bool integral = d == std::floor(d);
      // 5.0 is both int and uint, 4000000000.0 is a uint only, and 2.5 is neither. Infinity equals
      // its own floor, but the range test turns it away. The limits are exact as doubles.
      if (integral && code == kTypeCode_Int && IsNumberInRange(d, -2147483648.0, 2147483647.0)) return true;
      if (integral && code == kTypeCode_UInt && IsNumberInRange(d, 0.0, 4294967295.0)) return true;
      break;
    }
    case ValueKind::String:
      // Returns instead of breaking, because a null String must not pass the final test for
      // Object.
      if (IsNullStringValue(v)) return false;
      if (code == kTypeCode_String) return true;
      break;
    case ValueKind::Object: {
      ScriptObject* object = GetScriptObject(v);
      if (!object) return false;
      TypeTraits* traits = object->GetTraits();
      // An object whose traits are class-side is itself a class, so it is tested against the class
      // of classes and not along the instance chain.
      if (traits->IsClassSide()) {
        ClassObject* classOfClasses = traits->GetClassObject();
        if (type->IsSubtypeOf(classOfClasses ? classOfClasses->GetStaticTraits() : GetClassTraits())) return true;
        break;
      }
      // The instance chain: classes made from byte code link their bases
      // there, not on the class side.
      const InstanceTraits* instance = AsInstanceTraits(traits);
      const InstanceTraits* target = type->GetInstanceTraits();
      // This also covers interfaces. Traits missing on either side are no match here, and the
      // final test for Object still applies.
      if (instance && target && instance->InheritsOrImplements(target)) return true;
      break;
    }
    case ValueKind::Class: {
      ScriptObject* object = GetScriptObject(v);
      if (!object) return false;
      // A class object is an instance of Class.
      ClassObject* classOfClasses = object->GetTraits()->GetClassObject();
      // GetClassTraits stands in when the traits have no class object of their own.
      if (type->IsSubtypeOf(classOfClasses ? classOfClasses->GetStaticTraits() : GetClassTraits())) return true;
      break;
    }
    case ValueKind::Namespace:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure:
      // A closure is a function whatever its receiver.
      if (!v.GetObject() && UInt32(v.GetKind()) <= UInt32(ValueKind::ThunkFunction)) return false;
      if (type->IsSubtypeOf(GetStaticTraits(v))) return true;
      break;
    default:
      return false;
  }
  // Every value that is not null or undefined is an Object.
  return type == GetObjectClassTraits();
}

// Here the model stands for a type rather than for a value at run time, so numbers are judged by
// their kind and not by their range, unlike in IsOfType.
bool VirtualMachine::IsOfTypeForModel(const Value& model, StaticTraits* type) const {
  if (!type) return false;
  const ValueKind kind = model.GetKind();
  // Set only when the model is a class. A traits reference to instance traits leaves it null and
  // is handled further down.
  TypeTraits* classSide = nullptr;
  if (kind == ValueKind::Class) {
    if (ScriptObject* object = GetScriptObject(model)) classSide = object->GetTraits();
  } else if (kind == ValueKind::StaticTraitsRef || kind == ValueKind::ObjectTraitsRef) {
    classSide = AsStaticTraits(model.GetTraits());
  }
  // The class-object branch above stores the traits unchecked, so they are tested for being
  // class-side here. If they are not, the model goes through the instance tests.
  if (StaticTraits* s = AsStaticTraits(classSide)) return type->IsSubtypeOf(s);

  InstanceTraits* instance;
  // The range relies on Object to ThunkFunction being neighbours in ValueKind. A model of these
  // kinds without an object is null and uses the null traits. This test has to come first, since
  // GetInstanceSideTraits would answer Object for a null object.
  const UInt32 k = UInt32(kind);
  if (k >= UInt32(ValueKind::Object) && k <= UInt32(ValueKind::ThunkFunction) && !model.GetObject())
    instance = mpNullTraits;
  else if (kind == ValueKind::ObjectTraitsRef)
    instance = AsInstanceTraits(model.GetTraits());
  else if (kind == ValueKind::Undefined)
    instance = GetCoreInstanceTraits(kCore_Class);
  else
    instance = GetInstanceSideTraits(model);
  // A type without instance traits matches nothing. There is no closing test for Object as in
  // IsOfType; the inheritance chain alone decides.
  const InstanceTraits* target = type->GetInstanceTraits();
  return instance && target && instance->InheritsOrImplements(target);
}

}  // namespace AS3
}  // namespace Ambrel
