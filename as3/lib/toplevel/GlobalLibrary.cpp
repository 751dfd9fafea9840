// GlobalLibrary - the library's global object: the VM's global object over
// the master class table, with the core classes as slots, the
// package-level functions and the top-level constants.
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/GlobalObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The functions' bodies are not part of this library yet: each one
// reports itself as not implemented.
#define VYX_PACKAGE_FUNCTION(name, minArgs, maxArgs, result) \
  { NotImplementedThunk, result, name, nullptr, PackMethod(0, kMember_Method, minArgs, maxArgs) }

constexpr UInt32 kRest = kMethod_AnyCount;

const NativeTypeRecord kXmlResultType = {
    NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic | NativeTypeRecord::kFlag_Final, "XML", "",
    &kObjectType, kNoInterfaces};

const NativeMethodRecord kTopLevelFunctions[] = {
    VYX_PACKAGE_FUNCTION("decodeURI", 0, 1, &kStringType),
    VYX_PACKAGE_FUNCTION("decodeURIComponent", 0, 1, &kStringType),
    VYX_PACKAGE_FUNCTION("encodeURI", 0, 1, &kStringType),
    VYX_PACKAGE_FUNCTION("encodeURIComponent", 0, 1, &kStringType),
    VYX_PACKAGE_FUNCTION("isNaN", 0, 1, &kBooleanType),
    VYX_PACKAGE_FUNCTION("isFinite", 0, 1, &kBooleanType),
    VYX_PACKAGE_FUNCTION("parseInt", 0, 2, &kNumberType),
    VYX_PACKAGE_FUNCTION("parseFloat", 0, 1, &kNumberType),
    VYX_PACKAGE_FUNCTION("escape", 0, 1, &kStringType),
    VYX_PACKAGE_FUNCTION("unescape", 0, 1, &kStringType),
    VYX_PACKAGE_FUNCTION("isXMLName", 0, 1, &kBooleanType),
    VYX_PACKAGE_FUNCTION("trace", 0, kRest, nullptr),
    VYX_PACKAGE_FUNCTION("print", 0, kRest, nullptr),
};

const NativeMethodRecord kFlashNetFunctions[] = {
    VYX_PACKAGE_FUNCTION("navigateToURL", 1, 2, nullptr),
};

const NativeMethodRecord kFlashSystemFunctions[] = {
    VYX_PACKAGE_FUNCTION("fscommand", 0, kRest, nullptr),
};

const NativeMethodRecord kFlashUtilsFunctions[] = {
    VYX_PACKAGE_FUNCTION("clearInterval", 1, 1, nullptr),
    VYX_PACKAGE_FUNCTION("clearTimeout", 1, 1, nullptr),
    VYX_PACKAGE_FUNCTION("describeType", 1, 1, &kXmlResultType),
    VYX_PACKAGE_FUNCTION("escapeMultiByte", 1, 1, &kStringType),
    VYX_PACKAGE_FUNCTION("getDefinitionByName", 1, 1, nullptr),
    VYX_PACKAGE_FUNCTION("getQualifiedClassName", 1, 1, &kStringType),
    VYX_PACKAGE_FUNCTION("getQualifiedSuperclassName", 1, 1, nullptr),
    VYX_PACKAGE_FUNCTION("getTimer", 0, 0, &kIntType),
    VYX_PACKAGE_FUNCTION("setInterval", 0, kRest, &kUIntType),
    VYX_PACKAGE_FUNCTION("setTimeout", 0, kRest, &kUIntType),
    VYX_PACKAGE_FUNCTION("unescapeMultiByte", 1, 1, &kStringType),
};

const NativeMethodRecord kAvmplusFunctions[] = {
    VYX_PACKAGE_FUNCTION("describeType", 0, kRest, &kXmlResultType),
    VYX_PACKAGE_FUNCTION("getQualifiedClassName", 1, 1, &kStringType),
    VYX_PACKAGE_FUNCTION("getQualifiedSuperclassName", 1, 1, &kStringType),
};

#undef VYX_PACKAGE_FUNCTION

// A package: a type record without a class name; its functions are the
// record's instance methods.
#define VYX_PACKAGE(record, type, package, functions)                                                  \
  const NativeTypeRecord type = {NativeTypeRecord::kFlag_Always, "", package, nullptr, kNoInterfaces}; \
  const NativeClassRecord record = {                                                                   \
      &type, nullptr, 0, 0, UInt8(sizeof(functions) / sizeof(functions[0])), 0, nullptr, nullptr, functions, nullptr}

VYX_PACKAGE(kTopLevelPackage, kTopLevelPackageType, "", kTopLevelFunctions);
VYX_PACKAGE(kFlashNetPackage, kFlashNetPackageType, "flash.net", kFlashNetFunctions);
VYX_PACKAGE(kFlashSystemPackage, kFlashSystemPackageType, "flash.system", kFlashSystemFunctions);
VYX_PACKAGE(kFlashUtilsPackage, kFlashUtilsPackageType, "flash.utils", kFlashUtilsFunctions);
VYX_PACKAGE(kAvmplusPackage, kAvmplusPackageType, "avmplus", kAvmplusFunctions);

#undef VYX_PACKAGE

// Installed before the constants, in this order; avmplus after them.
const NativeClassRecord* const kPackagesBeforeConstants[] = {&kTopLevelPackage, &kFlashNetPackage,
                                                             &kFlashSystemPackage, &kFlashUtilsPackage};

bool AddLibraryMembers(GlobalObject* global) {
  if (!global->AddCoreClassSlots()) return false;
  for (const NativeClassRecord* package : kPackagesBeforeConstants)
    if (!global->AddPackageFunctions(package)) return false;
  return global->AddConstantFields() && global->AddPackageFunctions(&kAvmplusPackage);
}

}  // namespace

GlobalObject* MakeGlobalObject(VirtualMachine* vm, TypeTraits* globalTraits) {
  if (!globalTraits) return nullptr;
  void* memory = vm->GetHeap()->Alloc(AtLeast(globalTraits->GetInstanceSize(), sizeof(GlobalObject)));
  if (!memory) return nullptr;
  GlobalObject* global = new (memory) GlobalObject(globalTraits, GetMasterClassTable());
  if (!AddLibraryMembers(global)) {
    global->Release();
    return nullptr;
  }
  return global;
}

}  // namespace AS3
}  // namespace Ambrel
