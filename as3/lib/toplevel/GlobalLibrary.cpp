// GlobalLibrary - the library's global object: the VM's global object over
// the master class table of the VM's library, with the core classes as slots, the
// package-level functions and the top-level constants.
#include "as3/lib/toplevel/GlobalFunctions.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/GlobalObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

// A function with its body.
#define VYX_PACKAGE_BODY(thunk, name, minArgs, maxArgs, result) \
  { thunk, result, name, nullptr, PackMethod(0, kMember_Method, minArgs, maxArgs) }

// As a maximum argument count this sets no upper limit, so the thunk behind such an entry has to
// cope with whatever argc it receives.
constexpr UInt32 kRest = kMethod_AnyCount;

// Names XML by name and package instead of pointing at that class's own record. Both describeType
// entries declare it as their result.
const NativeTypeRecord kXmlResultType = {
    NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic | NativeTypeRecord::kFlag_Final, "XML", "",
    &kObjectType, kNoInterfaces};

// Each entry ties a script name to its thunk with the least and greatest argument count. The
// minimum is 0 throughout, so a call such as isNaN() passes the count check and its thunk must
// handle argc 0. Two names may share a body, as trace and print do.
const NativeMethodRecord kTopLevelFunctions[] = {
    VYX_PACKAGE_BODY(DecodeUriThunk, "decodeURI", 0, 1, &kStringType),
    VYX_PACKAGE_BODY(DecodeUriComponentThunk, "decodeURIComponent", 0, 1, &kStringType),
    VYX_PACKAGE_BODY(EncodeUriThunk, "encodeURI", 0, 1, &kStringType),
    VYX_PACKAGE_BODY(EncodeUriComponentThunk, "encodeURIComponent", 0, 1, &kStringType),
    VYX_PACKAGE_BODY(IsNaNThunk, "isNaN", 0, 1, &kBooleanType),
    VYX_PACKAGE_BODY(IsFiniteThunk, "isFinite", 0, 1, &kBooleanType),
    VYX_PACKAGE_BODY(ParseIntThunk, "parseInt", 0, 2, &kNumberType),
    VYX_PACKAGE_BODY(ParseFloatThunk, "parseFloat", 0, 1, &kNumberType),
    VYX_PACKAGE_BODY(EscapeThunk, "escape", 0, 1, &kStringType),
    VYX_PACKAGE_BODY(UnescapeThunk, "unescape", 0, 1, &kStringType),
    VYX_PACKAGE_BODY(IsXmlNameThunk, "isXMLName", 0, 1, &kBooleanType),
    VYX_PACKAGE_BODY(TraceThunk, "trace", 0, kRest, nullptr),
    VYX_PACKAGE_BODY(TraceThunk, "print", 0, kRest, nullptr),
};

const NativeMethodRecord kFlashNetFunctions[] = {
    VYX_PACKAGE_BODY(NavigateToUrlThunk, "navigateToURL", 1, 2, nullptr),
};

const NativeMethodRecord kFlashSystemFunctions[] = {
    VYX_PACKAGE_BODY(FsCommandThunk, "fscommand", 0, kRest, nullptr),
};

// clearInterval and clearTimeout run the same thunk, so the two names are interchangeable. The
// setters accept any count from 0, which leaves a missing function or delay for their thunks to
// handle. A null result type declares none; it does not mean that the function returns nothing.
const NativeMethodRecord kFlashUtilsFunctions[] = {
    VYX_PACKAGE_BODY(ClearIntervalThunk, "clearInterval", 1, 1, nullptr),
    VYX_PACKAGE_BODY(ClearIntervalThunk, "clearTimeout", 1, 1, nullptr),
    VYX_PACKAGE_BODY(DescribeTypeThunk, "describeType", 1, 1, &kXmlResultType),
    VYX_PACKAGE_BODY(EscapeMultiByteThunk, "escapeMultiByte", 1, 1, &kStringType),
    VYX_PACKAGE_BODY(GetDefinitionByNameThunk, "getDefinitionByName", 1, 1, nullptr),
    VYX_PACKAGE_BODY(GetQualifiedClassNameThunk, "getQualifiedClassName", 1, 1, &kStringType),
    VYX_PACKAGE_BODY(GetQualifiedSuperclassNameThunk, "getQualifiedSuperclassName", 1, 1, nullptr),
    VYX_PACKAGE_BODY(GetTimerThunk, "getTimer", 0, 0, &kIntType),
    VYX_PACKAGE_BODY(SetIntervalThunk, "setInterval", 0, kRest, &kUIntType),
    VYX_PACKAGE_BODY(SetTimeoutThunk, "setTimeout", 0, kRest, &kUIntType),
    VYX_PACKAGE_BODY(UnescapeMultiByteThunk, "unescapeMultiByte", 1, 1, &kStringType),
};

// These reuse the flash.utils thunks under different signatures: describeType takes any number of
// arguments here but exactly one there, and getQualifiedSuperclassName declares String here but no
// type there. A change to one of these thunks must suit both entries.
const NativeMethodRecord kAvmplusFunctions[] = {
    VYX_PACKAGE_BODY(DescribeTypeThunk, "describeType", 0, kRest, &kXmlResultType),
    VYX_PACKAGE_BODY(GetQualifiedClassNameThunk, "getQualifiedClassName", 1, 1, &kStringType),
    VYX_PACKAGE_BODY(GetQualifiedSuperclassNameThunk, "getQualifiedSuperclassName", 1, 1, &kStringType),
};

#undef VYX_PACKAGE_BODY

// A package: a type record without a class name; its functions are the
// record's instance methods.
#define VYX_PACKAGE(record, type, package, functions)                                                  \
  const NativeTypeRecord type = {NativeTypeRecord::kFlag_Always, "", package, nullptr, kNoInterfaces}; \
  const NativeClassRecord record = {                                                                   \
      &type, nullptr, 0, 0, UInt8(sizeof(functions) / sizeof(functions[0])), 0, nullptr, nullptr, functions, nullptr}

// The function count comes from the array itself, 13 for this package, so adding an entry needs no
// second edit. It is stored as a UInt8, which limits a package to 255 functions.
VYX_PACKAGE(kTopLevelPackage, kTopLevelPackageType, "", kTopLevelFunctions);
VYX_PACKAGE(kFlashNetPackage, kFlashNetPackageType, "flash.net", kFlashNetFunctions);
VYX_PACKAGE(kFlashSystemPackage, kFlashSystemPackageType, "flash.system", kFlashSystemFunctions);
VYX_PACKAGE(kFlashUtilsPackage, kFlashUtilsPackageType, "flash.utils", kFlashUtilsFunctions);
VYX_PACKAGE(kAvmplusPackage, kAvmplusPackageType, "avmplus", kAvmplusFunctions);

#undef VYX_PACKAGE

// Installed before the constants, in this order; avmplus after them.
const NativeClassRecord* const kPackagesBeforeConstants[] = {&kTopLevelPackage, &kFlashNetPackage,
                                                             &kFlashSystemPackage, &kFlashUtilsPackage};

// Stops at the first step that fails and answers false, with the global left partly filled.
// Nothing is undone here; the caller gives up the whole object.
bool AddLibraryMembers(GlobalObject* global) {
  if (!global->AddCoreClassSlots()) return false;
  for (const NativeClassRecord* package : kPackagesBeforeConstants)
    if (!global->AddPackageFunctions(package)) return false;
  // The short circuit keeps avmplus behind the constants and skips it when they fail.
  return global->AddConstantFields() && global->AddPackageFunctions(&kAvmplusPackage);
}

}  // namespace

// Returns null for missing traits, for failed allocation and for a failed member step. On success
// the caller receives the count the object was created with.
GlobalObject* MakeGlobalObject(VirtualMachine* vm, TypeTraits* globalTraits) {
  if (!globalTraits) return nullptr;
  // The traits may ask for more room than the C++ class occupies, so the block is sized at run
  // time and the object is built in it by placement new. The class size is the lower bound that
  // the constructor needs.
  void* memory = vm->GetHeap()->Alloc(AtLeast(globalTraits->GetInstanceSize(), sizeof(GlobalObject)));
  if (!memory) return nullptr;
  GlobalObject* global = new (memory) GlobalObject(globalTraits, vm->GetLibrary()->pClassTable);
  if (!AddLibraryMembers(global)) {
    // Once constructed, the object is given up through its reference count and not by freeing the
    // raw block.
    global->Release();
    return nullptr;
  }
  return global;
}

}  // namespace AS3
}  // namespace Ambrel
