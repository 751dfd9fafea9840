// The frame in which the player's library classes (flash.events,
// flash.geom, flash.display, ...) bind to the VM: argument readers that
// convert a native member's arguments in order and stop at the first
// pending exception, the result holder of members that answer a library
// object, the receiver test, the not-implemented convention and the
// build of enumeration classes (constants kept in the class object).
// Class and instance traits are built with Registration.h's BuildClass.
// Every reader returns false when an exception is pending afterwards; a
// missing argument keeps the caller's default. Main thread only.
#ifndef AMBREL_AS3_LIB_LIBRARYBINDING_H
#define AMBREL_AS3_LIB_LIBRARYBINDING_H

#include <type_traits>

#include "as3/lib/toplevel/Registration.h"

namespace Ambrel {
namespace AS3 {

// Library Binding - argument conversions

// ToBoolean; never raises.
inline void ReadBooleanArg(UInt32 argc, const Value* argv, UInt32 index, bool* out) {
  if (index < argc) *out = argv[index].ToBoolean();
}
// ToInt32 (read as signed) and ToUint32.
bool ReadIntArg(UInt32 argc, const Value* argv, UInt32 index, SInt32* out);
bool ReadUIntArg(UInt32 argc, const Value* argv, UInt32 index, UInt32* out);
// ToNumber.
bool ReadNumberArg(UInt32 argc, const Value* argv, UInt32 index, double* out);
// A null object (any script-object kind) gives the null string, whose
// text is empty; anything else goes through ToString (undefined gives
// "undefined").
bool ReadStringArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, ScriptString* out);
// The value coerced to the library class of type (looked up in the
// current class domain); a value of another kind or class, or any value
// when the class is not found, is copied unchanged. Never raises by
// itself.
void ReadCoercedArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, const NativeTypeRecord* type,
                    Value* out);

// The native object of v when v holds an instance of the class that
// record describes or of a subclass (script subclasses included); null
// for anything else, class objects included.
ScriptObject* InstanceOfRecord(const Value& v, const NativeClassRecord* record);
// The same as T, the native class of record; an instance whose traits
// are too small for a T (made by a maker that is not T's) is refused.
template <typename T>
T* NativeInstanceOf(const Value& v, const NativeClassRecord* record) {
  ScriptObject* object = InstanceOfRecord(v, record);
  return object && object->GetTraits()->GetInstanceSize() >= sizeof(T) ? static_cast<T*>(object) : nullptr;
}
// The class object of the class that record describes, found along the
// traits of object (an instance of it or of a subclass); null when the
// object is none of these.
ClassObject* ClassOfRecordIn(const ScriptObject* object, const NativeClassRecord* record);
// The receiver as T, else TypeError kError_NullPointer (null) or
// kError_CoercionFailed and null.
template <typename T>
T* NativeThis(VirtualMachine* vm, const Value& thisValue, const NativeClassRecord* record) {
  T* self = NativeInstanceOf<T>(thisValue, record);
  if (!self)
    vm->ThrowTypeError(IsNullArgument(thisValue) || thisValue.IsUndefined() ? kError_NullPointer
                                                                            : kError_CoercionFailed);
  return self;
}

// The public property name of object (fixed, dynamic or inherited;
// getters run) into out; false when there is none or its read raised
// (the exception then stays pending).
bool ReadPublicProperty(ScriptObject* object, const char* name, CountedValue* out);

// Library Binding - shared argument lists

// addEventListener(type, listener, useCapture, priority, useWeakReference).
struct AddEventListenerArgs {
  ScriptString Type;
  CountedValue Listener;  // undefined when absent; stored unchanged
  bool UseCapture = false;
  SInt32 Priority = 0;
  bool UseWeakReference = false;
  bool Read(VirtualMachine* vm, UInt32 argc, const Value* argv);
};

// removeEventListener(type, listener, useCapture).
struct RemoveEventListenerArgs {
  ScriptString Type;
  CountedValue Listener;
  bool UseCapture = false;
  bool Read(VirtualMachine* vm, UInt32 argc, const Value* argv);
};

// Three Numbers from argument first on, each with the caller's default.
struct ThreeNumberArgs {
  double A;
  double B;
  double C;
  ThreeNumberArgs(double a, double b, double c) : A(a), B(b), C(c) {}
  bool Read(UInt32 argc, const Value* argv, UInt32 first = 0);
};

// Library Binding - results

// Holds the result object of a member; its destructor stores the object
// (or null) into the result as an Object unless an exception is
// pending, then drops its own reference. One per member call, on the
// stack.
template <typename T>
class ThunkResultHolder {
 public:
  ThunkResultHolder(VirtualMachine* vm, Value* result) : mpVM(vm), mpResult(result) {}
  ~ThunkResultHolder() {
    if (!mpVM->IsExceptionPending()) mpResult->AssignObject(mpObject);
    if (mpObject) mpObject->Release();
  }
  ThunkResultHolder(const ThunkResultHolder&) = delete;
  ThunkResultHolder& operator=(const ThunkResultHolder&) = delete;

  // Takes over the caller's reference.
  void Adopt(T* object) {
    if (mpObject) mpObject->Release();
    mpObject = object;
  }
  // Adds a reference.
  void Set(T* object) {
    if (object) object->AddRef();
    Adopt(object);
  }
  T* Get() const { return mpObject; }

 private:
  VirtualMachine* mpVM;
  Value* mpResult;
  T* mpObject = nullptr;
};

// Library Binding - members that are not implemented

// How a not-implemented member converts its arguments, one letter per
// argument: 'b' Boolean, 'i' int, 'u' uint, 'n' Number, 's' String, any
// other letter leaves the value as it is.
struct NotImplementedMember {
  const char* Qualifier;  // "", "class_::" (static members) or "instance::"
  const char* ClassName;  // without package
  const char* ArgKinds;
};

// Writes "The method <qualifier><class>::<name>[Get|Set]() is not
// implemented\n" to the host log (kind 2); the suffix follows the
// record's binding.
void LogNotImplemented(VirtualMachine* vm, const char* qualifier, const char* className,
                       const NativeMethodRecord* record);
// Converts the arguments, then (nothing pending) logs and stores the
// default of the record's result type: false, 0, the empty string or
// null; untyped members and setters store nothing.
void RunNotImplemented(const NotImplementedMember& member, const NativeMethodRecord* record, VirtualMachine* vm,
                       Value* result, UInt32 argc, Value* argv);
// The thunk of a member described by M.
template <const NotImplementedMember& M>
void NotImplementedMemberThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                               UInt32 argc, Value* argv) {
  (void)thisValue;
  RunNotImplemented(M, record, vm, result, argc, argv);
}

// Library Binding - classes with constants

// A class object that keeps N constants of its class: one word each, in
// field-record order (a pointer to constant text for String constants,
// the number for uint constants).
template <UInt32 N>
class ConstantClassObject : public ClassObject {
 public:
  static constexpr UInt32 kMaxConstants = N;
  explicit ConstantClassObject(StaticTraits* traits) : ClassObject(traits) {}

  UPInt mConstants[N] = {};
};

// Field records of the constant at index (the offset of mConstants does
// not depend on N).
constexpr UInt32 ClassConstantOffset(UInt32 index) {
  return VYX_FIELD_OFFSET(ConstantClassObject<1>, mConstants) + index * UInt32(sizeof(UPInt));
}
constexpr NativeFieldRecord TextConstant(const char* name, UInt32 index) {
  return {name, nullptr, PackField(ClassConstantOffset(index), 0, kField_Text, true)};
}
constexpr NativeFieldRecord UIntConstant(const char* name, UInt32 index) {
  return {name, nullptr, PackField(ClassConstantOffset(index), 0, kField_UInt, true)};
}

// Stores the values of the record's static constants into the constant
// words of the class object built for it: texts for String fields,
// numbers for uint fields (the other array may be null). false when a
// field lies outside the count words.
bool FillClassConstants(UPInt* words, UInt32 count, const NativeClassRecord* record, const char* const* texts,
                        const UInt32* numbers);

// The standard class build with a class object of N constants filled
// from texts and numbers. The class traits with one count; null on
// failure.
template <typename InstanceTraitsT, UInt32 N>
StaticTraits* BuildConstantClass(VirtualMachine* vm, const NativeClassRecord* record, SInt32 typeCode,
                                 const char* const* texts, const UInt32* numbers) {
  typedef ConstantClassObject<N> ClassObjectT;
  StaticTraits* built = BuildClass<StaticTraits, InstanceTraitsT, ClassObjectT>(vm, record, typeCode);
  InstanceTraits* instance = built ? built->GetInstanceTraits() : nullptr;
  ClassObject* object = instance ? instance->PeekClassObject() : nullptr;
  if (object && !FillClassConstants(static_cast<ClassObjectT*>(object)->mConstants, N, record, texts, numbers)) {
    built->Release();
    return nullptr;
  }
  return built;
}

// The class factory of record R whose constants are the texts of the
// array Texts, one constant each, with InstanceTraitsT instances.
template <typename InstanceTraitsT, const NativeClassRecord* R, const auto& Texts>
StaticTraits* BuildTextConstantClass(VirtualMachine* vm) {
  constexpr UInt32 kCount = UInt32(std::extent_v<std::remove_reference_t<decltype(Texts)>>);
  return BuildConstantClass<InstanceTraitsT, kCount>(vm, R, kTypeCode_None, Texts, nullptr);
}

// An enumeration class: final, plain-object instances, up to 16
// constants.
inline StaticTraits* BuildEnumerationClass(VirtualMachine* vm, const NativeClassRecord* record,
                                           const char* const* texts, const UInt32* numbers) {
  return BuildConstantClass<PlainObjectTraits, 16>(vm, record, kTypeCode_None, texts, numbers);
}

// The class factory of the enumeration class of record R.
template <const NativeClassRecord* R, const char* const* Texts, const UInt32* Numbers>
StaticTraits* BuildEnumeration(VirtualMachine* vm) {
  return BuildEnumerationClass(vm, R, Texts, Numbers);
}

// The record of a class whose content is its N constants.
template <UInt32 N>
constexpr NativeClassRecord Enumeration(const NativeTypeRecord* type, ClassFactory factory,
                                        const NativeFieldRecord (&constants)[N]) {
  return {type, factory, 0, UInt8(N), 0, 0, nullptr, constants, nullptr, nullptr};
}

// Library Binding - classes of instance members

// The record of a class whose members are its instance methods, and its
// instance fields.
template <UInt32 M>
constexpr NativeClassRecord InstanceMembers(const NativeTypeRecord* type, ClassFactory factory,
                                            const NativeMethodRecord (&methods)[M]) {
  return {type, factory, 0, 0, UInt8(M), 0, nullptr, nullptr, methods, nullptr};
}
template <UInt32 M, UInt32 F>
constexpr NativeClassRecord InstanceMembers(const NativeTypeRecord* type, ClassFactory factory,
                                            const NativeMethodRecord (&methods)[M],
                                            const NativeFieldRecord (&fields)[F]) {
  return {type, factory, 0, 0, UInt8(M), UInt8(F), nullptr, nullptr, methods, fields};
}
// The record of a class whose members are its instance fields.
template <UInt32 F>
constexpr NativeClassRecord InstanceFields(const NativeTypeRecord* type, ClassFactory factory,
                                           const NativeFieldRecord (&fields)[F]) {
  return {type, factory, 0, 0, 0, UInt8(F), nullptr, nullptr, nullptr, fields};
}
// The record of a class with static and instance methods.
template <UInt32 S, UInt32 M>
constexpr NativeClassRecord StaticAndInstanceMembers(const NativeTypeRecord* type, ClassFactory factory,
                                                     const NativeMethodRecord (&statics)[S],
                                                     const NativeMethodRecord (&methods)[M]) {
  return {type, factory, UInt8(S), 0, UInt8(M), 0, statics, nullptr, methods, nullptr};
}

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_LIBRARYBINDING_H
