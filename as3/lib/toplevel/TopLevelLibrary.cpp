// TopLevelLibrary - the table of factories a VM over this library is
// constructed with, in the VM's order of the core classes.
#include "as3/lib/toplevel/TopLevelLibrary.h"

#include "as3/lib/function/ScriptFunction.h"

namespace Ambrel {
namespace AS3 {

namespace {

const CoreLibrary kCoreLibrary = {
    {
        BuildClassClass,
        BuildObjectClass,
        BuildNamespaceClass,
        BuildFunctionClass,
        BuildBooleanClass,
        BuildNumberClass,
        BuildIntClass,
        BuildUIntClass,
        BuildStringClass,
        BuildArrayClass,
        BuildQNameClass,
        BuildCatchClass,
        BuildVectorClass,
        BuildVectorIntClass,
        BuildVectorUIntClass,
        BuildVectorDoubleClass,
        BuildVectorStringClass,
        BuildApplicationDomainClass,
        BuildDomainClass,
    },
    MakeMethodClosureTraits,
    MakeGlobalTraits,
    MakeGlobalObject,
    MakeE4XSupport,
    kObjectInstanceMethods,
    &kObjectClassRecord,
    MakeScriptFunction,
    kTopLevelClassTable,
};

}  // namespace

const CoreLibrary* GetCoreLibrary() { return &kCoreLibrary; }

}  // namespace AS3
}  // namespace Ambrel
