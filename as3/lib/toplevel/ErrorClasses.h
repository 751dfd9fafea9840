// The error classes: Error, its eleven top-level subclasses and the seven
// classes of flash.errors. Every one of them has ErrorObject instances
// (message, name, error id and stack-trace text behind the script
// instance), made by ErrorObjectTraits; classes that scripts derive from
// them keep that layout. The VM raises errors through these classes by
// type record (message "Error #<id>", the id). Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_ERRORCLASSES_H
#define AMBREL_AS3_LIB_TOPLEVEL_ERRORCLASSES_H

#include "as3/lib/toplevel/Registration.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

// The instance of every error class. The strings are counted interned
// nodes at fixed offsets, read and written as String fields; a null
// message reads as null.
class ErrorObject : public ScriptInstance {
 public:
  // message and stack trace empty, id 0, name the traits' class name.
  explicit ErrorObject(TypeTraits* traits);
  ~ErrorObject() override;

  // The constructor body: (message, id). A conversion that raises ends it
  // with the exception pending.
  void InitInstance(UInt32 argc, Value* argv) override;

  // The object of v when it is an instance of an error class; else null.
  static ErrorObject* FromValue(VirtualMachine* vm, const Value& v);

  const ScriptString& GetMessage() const { return mMessage; }
  const ScriptString& GetErrorName() const { return mName; }
  SInt32 GetErrorId() const { return mErrorId; }
  // Empty until call frames record where the error was made.
  const ScriptString& GetStackTrace() const { return mStackTrace; }

  // Offsets of the native fields.
  static constexpr UInt32 MessageOffset();
  static constexpr UInt32 NameOffset();

 private:
  ScriptString mMessage;
  ScriptString mName;
  SInt32 mErrorId = 0;
  ScriptString mStackTrace;
};

// The instance traits of every error class: instances are ErrorObjects.
using ErrorObjectTraits = NativeObjectTraits<ErrorObject>;

// Type records of the error classes that the VM core does not name.
extern const NativeTypeRecord kDefinitionErrorType;
extern const NativeTypeRecord kSecurityErrorType;
extern const NativeTypeRecord kSyntaxErrorType;
extern const NativeTypeRecord kUninitializedErrorType;
extern const NativeTypeRecord kIllegalOperationErrorType;
extern const NativeTypeRecord kInvalidSWFErrorType;
extern const NativeTypeRecord kIOErrorType;
extern const NativeTypeRecord kStackOverflowErrorType;
extern const NativeTypeRecord kEOFErrorType;

constexpr UInt32 ErrorObject::MessageOffset() { return VYX_FIELD_OFFSET(ErrorObject, mMessage); }
constexpr UInt32 ErrorObject::NameOffset() { return VYX_FIELD_OFFSET(ErrorObject, mName); }

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_ERRORCLASSES_H
