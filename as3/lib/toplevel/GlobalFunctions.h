// GlobalFunctions - the bodies of the package-level functions.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_GLOBALFUNCTIONS_H
#define AMBREL_AS3_LIB_TOPLEVEL_GLOBALFUNCTIONS_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

VYX_NATIVE_THUNK(DecodeUriThunk);
VYX_NATIVE_THUNK(DecodeUriComponentThunk);
VYX_NATIVE_THUNK(EncodeUriThunk);
VYX_NATIVE_THUNK(EncodeUriComponentThunk);
VYX_NATIVE_THUNK(IsNaNThunk);
VYX_NATIVE_THUNK(IsFiniteThunk);
VYX_NATIVE_THUNK(ParseIntThunk);
VYX_NATIVE_THUNK(ParseFloatThunk);
VYX_NATIVE_THUNK(EscapeThunk);
VYX_NATIVE_THUNK(UnescapeThunk);
VYX_NATIVE_THUNK(IsXmlNameThunk);
VYX_NATIVE_THUNK(TraceThunk);
VYX_NATIVE_THUNK(EscapeMultiByteThunk);
VYX_NATIVE_THUNK(UnescapeMultiByteThunk);
VYX_NATIVE_THUNK(GetDefinitionByNameThunk);
VYX_NATIVE_THUNK(GetQualifiedClassNameThunk);
VYX_NATIVE_THUNK(GetQualifiedSuperclassNameThunk);
VYX_NATIVE_THUNK(SetIntervalThunk);
VYX_NATIVE_THUNK(SetTimeoutThunk);
VYX_NATIVE_THUNK(ClearIntervalThunk);
VYX_NATIVE_THUNK(GetTimerThunk);
VYX_NATIVE_THUNK(DescribeTypeThunk);
VYX_NATIVE_THUNK(FsCommandThunk);
VYX_NATIVE_THUNK(NavigateToUrlThunk);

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
