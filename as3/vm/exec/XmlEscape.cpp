// E4X text escaping for element content and attribute values.
#include "as3/vm/exec/XmlEscape.h"

#include "as3/vm/VirtualMachine.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The replacement of one byte; null when it stays.
typedef const char* (*EscapeRule)(char c);

const char* ElementEscape(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

const char* AttributeEscape(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '"': return "&quot;";
    case '\t': return "&#x9;";
    case '\n': return "&#xA;";
    case '\r': return "&#xD;";
    default: return nullptr;
  }
}

bool AppendEscaped(StringBuffer* out, const char* text, UPInt size, EscapeRule rule) {
  UPInt run = 0;  // start of the bytes that pass unchanged
  for (UPInt i = 0; i < size; ++i) {
    const char* replacement = rule(text[i]);
    if (!replacement) continue;
    if (i > run && !out->Append(text + run, SPInt(i - run))) return false;
    if (!out->Append(replacement)) return false;
    run = i + 1;
  }
  return size <= run || out->Append(text + run, SPInt(size - run));
}

bool NeedsEscape(const char* text, UPInt size, EscapeRule rule) {
  for (UPInt i = 0; i < size; ++i)
    if (rule(text[i])) return true;
  return false;
}

ScriptString EscapeText(VirtualMachine* vm, const ScriptString& text, EscapeRule rule) {
  if (!NeedsEscape(text.ToCStr(), text.GetSize(), rule)) return text.IsValid() ? text : vm->GetEmptyString();
  StringBuffer buffer(vm->GetHeap());
  if (!AppendEscaped(&buffer, text.ToCStr(), text.GetSize(), rule)) return ScriptString();
  return vm->Intern(buffer.ToCStr(), buffer.GetSize());
}

}  // namespace

bool AppendEscapedXmlElementText(StringBuffer* out, const char* text, UPInt size) {
  return AppendEscaped(out, text, size, ElementEscape);
}

bool AppendEscapedXmlAttributeText(StringBuffer* out, const char* text, UPInt size) {
  return AppendEscaped(out, text, size, AttributeEscape);
}

ScriptString EscapeXmlElementText(VirtualMachine* vm, const ScriptString& text) {
  return EscapeText(vm, text, ElementEscape);
}

ScriptString EscapeXmlAttributeText(VirtualMachine* vm, const ScriptString& text) {
  return EscapeText(vm, text, AttributeEscape);
}

}  // namespace AS3
}  // namespace Ambrel
