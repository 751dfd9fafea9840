// ProxyClass - the method declarations and class record of
// flash.utils.Proxy.
#include "as3/lib/toplevel/ProxyClass.h"

#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

// Publishes the Proxy class as constant tables: the class record names the type record, the
// builder and the method table, and the builder passes that record back to BuildClass. Instances
// get PlainObjectTraits, and every method entry points at NotImplementedThunk, so no entry has
// behaviour of its own.
const char kProxyNamespaceUri[] = "http://www.adobe.com/2006/actionscript/flash/proxy";

namespace {

constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }

// Each entry carries the namespace URI, so none of these names is declared as a plain public
// member. callProperty takes any argument count; the others take exactly one, except setProperty
// with two.
const NativeMethodRecord kProxyMethods[] = {
    {NotImplementedThunk, nullptr, "callProperty", kProxyNamespaceUri, Method(0, kMethod_AnyCount)},
    {NotImplementedThunk, &kBooleanType, "deleteProperty", kProxyNamespaceUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "getDescendants", kProxyNamespaceUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "getProperty", kProxyNamespaceUri, Method(1, 1)},
    {NotImplementedThunk, &kBooleanType, "hasProperty", kProxyNamespaceUri, Method(1, 1)},
    {NotImplementedThunk, &kBooleanType, "isAttribute", kProxyNamespaceUri, Method(1, 1)},
    {NotImplementedThunk, &kStringType, "nextName", kProxyNamespaceUri, Method(1, 1)},
    {NotImplementedThunk, &kIntType, "nextNameIndex", kProxyNamespaceUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "nextValue", kProxyNamespaceUri, Method(1, 1)},
    {NotImplementedThunk, nullptr, "setProperty", kProxyNamespaceUri, Method(2, 2)},
};

StaticTraits* BuildProxyClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kProxyClassRecord, kTypeCode_None);
}

const NativeTypeRecord kProxyType = {NativeTypeRecord::kFlag_Always, "Proxy", "flash.utils", &kObjectType,
                                     kNoInterfaces};

}  // namespace

// The method count is computed from the table, so a new row needs no second edit.
const NativeClassRecord kProxyClassRecord = {&kProxyType, BuildProxyClass, 0, 0,
                                             UInt8(sizeof(kProxyMethods) / sizeof(kProxyMethods[0])), 0, nullptr,
                                             nullptr, kProxyMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
