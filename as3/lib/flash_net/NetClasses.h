// The flash.net classes that exist only so that byte code naming them
// links: NetConnection (whose members convert their arguments, log that
// they are not implemented and answer fixed values), XMLSocket,
// URLStream, LocalConnection, FileReference, FileReferenceList,
// FileFilter, Responder, ObjectEncoding (constants) and the interfaces
// IDynamicPropertyOutput and IDynamicPropertyWriter, whose members are
// the VM's shared not-implemented stub. Instances are plain objects or
// plain event dispatchers with no state of their own. Constant data;
// main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_NET_NETCLASSES_H
#define AMBREL_AS3_LIB_FLASH_NET_NETCLASSES_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kNetConnectionType;
extern const NativeClassRecord kNetConnectionClassRecord;
extern const NativeTypeRecord kXMLSocketType;
extern const NativeClassRecord kXMLSocketClassRecord;
extern const NativeTypeRecord kURLStreamType;
extern const NativeClassRecord kURLStreamClassRecord;
extern const NativeTypeRecord kLocalConnectionType;
extern const NativeClassRecord kLocalConnectionClassRecord;
extern const NativeTypeRecord kFileReferenceType;
extern const NativeClassRecord kFileReferenceClassRecord;
extern const NativeTypeRecord kFileReferenceListType;
extern const NativeClassRecord kFileReferenceListClassRecord;
extern const NativeTypeRecord kFileFilterType;
extern const NativeClassRecord kFileFilterClassRecord;
extern const NativeTypeRecord kResponderType;
extern const NativeClassRecord kResponderClassRecord;
extern const NativeTypeRecord kObjectEncodingType;
extern const NativeClassRecord kObjectEncodingClassRecord;
extern const NativeTypeRecord kIDynamicPropertyOutputType;
extern const NativeClassRecord kIDynamicPropertyOutputClassRecord;
extern const NativeTypeRecord kIDynamicPropertyWriterType;
extern const NativeClassRecord kIDynamicPropertyWriterClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_NET_NETCLASSES_H
