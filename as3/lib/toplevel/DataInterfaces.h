// flash.utils.IDataInput, IDataOutput and IExternalizable: declared
// interfaces whose members are the library's not-implemented stub, never
// reached through an implementing class (its public members answer under
// the interface names). ByteArray implements the first two.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_DATAINTERFACES_H
#define AMBREL_AS3_LIB_TOPLEVEL_DATAINTERFACES_H

#include "as3/lib/toplevel/Registration.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kIDataInputType;
extern const NativeTypeRecord kIDataOutputType;
extern const NativeClassRecord kIDataInputClassRecord;
extern const NativeClassRecord kIDataOutputClassRecord;
extern const NativeClassRecord kIExternalizableClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_DATAINTERFACES_H
