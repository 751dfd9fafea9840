// The class library as the VM sees it: the builders of the core classes,
// the global traits and object, and (BuiltinClasses.h) the master table
// of the classes made on first lookup.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_TOPLEVELLIBRARY_H
#define AMBREL_AS3_LIB_TOPLEVEL_TOPLEVELLIBRARY_H

#include "as3/lib/toplevel/BuiltinClasses.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

// The table of factories a VM is constructed with; its master table is
// kTopLevelClassTable.
const CoreLibrary* GetCoreLibrary();

// Core class builders (one count for the VM), by the classes' own units.
StaticTraits* BuildClassClass(VirtualMachine* vm);         // ObjectClass.cpp
StaticTraits* BuildObjectClass(VirtualMachine* vm);        // ObjectClass.cpp
StaticTraits* BuildCatchClass(VirtualMachine* vm);         // ObjectClass.cpp
StaticTraits* BuildNamespaceClass(VirtualMachine* vm);     // NamespaceClass.cpp
StaticTraits* BuildQNameClass(VirtualMachine* vm);         // QNameClass.cpp
StaticTraits* BuildFunctionClass(VirtualMachine* vm);      // as3/lib/function
InstanceTraits* MakeMethodClosureTraits(VirtualMachine* vm);  // as3/lib/function
// Boolean, Number, int, uint, String, Array, the Vector classes,
// ApplicationDomain and Domain: their classes with the coercions and
// constants; their members come with their own units.
StaticTraits* BuildBooleanClass(VirtualMachine* vm);
StaticTraits* BuildNumberClass(VirtualMachine* vm);
StaticTraits* BuildIntClass(VirtualMachine* vm);
StaticTraits* BuildUIntClass(VirtualMachine* vm);
StaticTraits* BuildStringClass(VirtualMachine* vm);
StaticTraits* BuildArrayClass(VirtualMachine* vm);
StaticTraits* BuildVectorClass(VirtualMachine* vm);
StaticTraits* BuildVectorIntClass(VirtualMachine* vm);
StaticTraits* BuildVectorUIntClass(VirtualMachine* vm);
StaticTraits* BuildVectorDoubleClass(VirtualMachine* vm);
StaticTraits* BuildVectorStringClass(VirtualMachine* vm);
StaticTraits* BuildApplicationDomainClass(VirtualMachine* vm);
StaticTraits* BuildDomainClass(VirtualMachine* vm);
// A new ApplicationDomain wrapping domain into out (assigned); false with
// an exception pending.
bool MakeApplicationDomain(VirtualMachine* vm, ClassDomain* domain, Value* out);
// The class domain that an ApplicationDomain value wraps; null for any
// other value.
ClassDomain* GetApplicationDomainOf(VirtualMachine* vm, const Value& v);
// XML and XMLList (e4x/), which the E4X support builds.
StaticTraits* BuildXMLClass(VirtualMachine* vm);
StaticTraits* BuildXMLListClass(VirtualMachine* vm);
XmlSupport* MakeE4XSupport(VirtualMachine* vm);
// The global traits and the library global object.
TypeTraits* MakeGlobalTraits(VirtualMachine* vm);
GlobalObject* MakeGlobalObject(VirtualMachine* vm, TypeTraits* globalTraits);

extern const NativeTypeRecord kDateType;

// Core records used by other units.
extern const NativeTypeRecord kClassType;
extern const NativeTypeRecord kFunctionType;
extern const NativeTypeRecord kBooleanType;
extern const NativeTypeRecord kNumberType;
extern const NativeTypeRecord kIntType;
extern const NativeTypeRecord kUIntType;
extern const NativeTypeRecord kStringType;
extern const NativeTypeRecord kArrayType;
extern const NativeTypeRecord kNamespaceType;
extern const NativeTypeRecord kQNameType;
extern const NativeTypeRecord kXMLType;
extern const NativeTypeRecord kXMLListType;
extern const NativeClassRecord kObjectClassRecord;
// isPrototypeOf, hasOwnProperty and propertyIsEnumerable of Object.
extern const NativeMethodRecord kObjectInstanceMethods[3];

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_TOPLEVELLIBRARY_H
