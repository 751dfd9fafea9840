// flash.security.XMLSignatureValidator: the class exists so that byte code
// naming it links; it verifies nothing. Its instances are plain event
// dispatchers, and every member is the VM's shared not-implemented stub,
// which logs "The method <name>() is not implemented" once per call and
// answers nothing. Constant data; main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_SECURITY_XMLSIGNATUREVALIDATOR_H
#define AMBREL_AS3_LIB_FLASH_SECURITY_XMLSIGNATUREVALIDATOR_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kXMLSignatureValidatorType;
extern const NativeClassRecord kXMLSignatureValidatorClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_SECURITY_XMLSIGNATUREVALIDATOR_H
