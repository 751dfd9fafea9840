// GlobalFunctions - the bodies of the package-level functions.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_GLOBALFUNCTIONS_H
#define AMBREL_AS3_LIB_TOPLEVEL_GLOBALFUNCTIONS_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

#define VYX_GLOBAL_THUNK(name)                                                                                  \
  void name(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc, \
            Value* argv)

VYX_GLOBAL_THUNK(DecodeUriThunk);
VYX_GLOBAL_THUNK(DecodeUriComponentThunk);
VYX_GLOBAL_THUNK(EncodeUriThunk);
VYX_GLOBAL_THUNK(EncodeUriComponentThunk);
VYX_GLOBAL_THUNK(IsNaNThunk);
VYX_GLOBAL_THUNK(IsFiniteThunk);
VYX_GLOBAL_THUNK(ParseIntThunk);
VYX_GLOBAL_THUNK(ParseFloatThunk);
VYX_GLOBAL_THUNK(EscapeThunk);
VYX_GLOBAL_THUNK(UnescapeThunk);
VYX_GLOBAL_THUNK(IsXmlNameThunk);
VYX_GLOBAL_THUNK(TraceThunk);
VYX_GLOBAL_THUNK(EscapeMultiByteThunk);
VYX_GLOBAL_THUNK(UnescapeMultiByteThunk);
VYX_GLOBAL_THUNK(GetDefinitionByNameThunk);
VYX_GLOBAL_THUNK(GetQualifiedClassNameThunk);
VYX_GLOBAL_THUNK(GetQualifiedSuperclassNameThunk);
VYX_GLOBAL_THUNK(SetIntervalThunk);
VYX_GLOBAL_THUNK(SetTimeoutThunk);
VYX_GLOBAL_THUNK(ClearIntervalThunk);
VYX_GLOBAL_THUNK(GetTimerThunk);
VYX_GLOBAL_THUNK(DescribeTypeThunk);
VYX_GLOBAL_THUNK(FsCommandThunk);
VYX_GLOBAL_THUNK(NavigateToUrlThunk);

#undef VYX_GLOBAL_THUNK

// Text-level helpers, shared with the tests.
// parseInt of a UTF-8 text; radix 0 is 10 with the "0x" prefix allowed.
double ParseIntText(const char* text, UPInt size, SInt32 radix);
// parseFloat of a UTF-8 text.
double ParseFloatText(const char* text, UPInt size);
// isXMLName of a UTF-8 text.
bool IsXmlNameText(const char* text, UPInt size);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_GLOBALFUNCTIONS_H
