// The escaping of text for E4X markup: element content escapes & < >;
// attribute values escape & < " and the white-space characters tab,
// line feed and carriage return as character references. Bytes pass
// through unchanged otherwise (UTF-8 stays UTF-8).
#ifndef AMBREL_AS3_VM_EXEC_XMLESCAPE_H
#define AMBREL_AS3_VM_EXEC_XMLESCAPE_H

#include "kernel/ScriptString.h"

namespace Ambrel {

class StringBuffer;

namespace AS3 {

class VirtualMachine;

// Appends size bytes of text to out, escaped; false when out of memory.
bool AppendEscapedXmlElementText(StringBuffer* out, const char* text, UPInt size);
bool AppendEscapedXmlAttributeText(StringBuffer* out, const char* text, UPInt size);

// The escaped text interned by vm (text itself when nothing needs
// escaping); an invalid handle when out of memory.
ScriptString EscapeXmlElementText(VirtualMachine* vm, const ScriptString& text);
ScriptString EscapeXmlAttributeText(VirtualMachine* vm, const ScriptString& text);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_XMLESCAPE_H
