// The script error ids of ErrorIds.inc as the constants kError_<name>,
// and the message texts the table gives them. Constant data; any thread.
#ifndef AMBREL_AS3_VM_ERRORIDS_H
#define AMBREL_AS3_VM_ERRORIDS_H

#include "kernel/Types.h"

namespace Ambrel {
namespace AS3 {

enum ScriptErrorId : SInt32 {
#define VYX_SCRIPT_ERROR(name, id, text) kError_##name = id,
#include "as3/vm/ErrorIds.inc"
};

// The table's text of id: what follows "Error #<id>: ", printf directives
// unfilled; "" for an id the table gives no text or does not list.
const char* GetScriptErrorText(SInt32 id);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ERRORIDS_H
