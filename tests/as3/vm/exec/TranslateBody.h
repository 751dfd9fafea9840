// Test support: translating one method body of a loaded file the way a
// call's first frame does, with a hand-made frame record.
#ifndef AMBREL_TESTS_AS3_VM_EXEC_TRANSLATEBODY_H
#define AMBREL_TESTS_AS3_VM_EXEC_TRANSLATEBODY_H

#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/InterpreterFrame.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// The body's code (empty with the error pending when translation failed;
// null for a body past the file's table).
inline LoadedAbcFile::CodeWords* TranslateBody(VirtualMachine* vm, LoadedAbcFile* file, UInt32 body,
                                               TypeTraits* declaring, const ValueArray* outerScope) {
  const AbcFile* abc = file->GetAbcFile();
  if (body >= abc->MethodBodies.GetSize()) return nullptr;
  InterpreterFrame frame;
  frame.pVM = vm;
  frame.pFile = file;
  frame.pDomain = file->GetClassDomain();
  frame.MethodIndex = UInt32(abc->MethodBodies[body]->Method);
  frame.BodyIndex = body;
  frame.pDeclaringTraits = declaring;
  frame.pOuterScope = outerScope;
  return file->GetMethodCode(body, frame);
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_EXEC_TRANSLATEBODY_H
