// Texts of save files. Names and values go into XML attributes: the five
// markup characters and tab, line feed and carriage return become
// character references; anything XML 1.0 cannot carry at all (the other
// control characters, U+FFFE, U+FFFF, bytes that are not UTF-8) becomes
// one private-use character U+E000 + byte per byte, and a literal
// U+E000..U+E100 is written after the prefix U+E100. DecodeSaveText
// undoes the private-use mapping, so every byte string reads back.
#ifndef AMBREL_APP_SAVETEXT_H
#define AMBREL_APP_SAVETEXT_H

#include "app/SaveStore.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace App {

// Appends size bytes as escaped attribute text; false when out of memory.
bool AppendSaveAttributeText(StringBuffer* out, const char* bytes, UPInt size);
// The original bytes of an attribute value as the parser delivers it.
void DecodeSaveText(const char* text, UPInt size, String* out);
// "undefined", "null", "boolean", "int", "uint", "number", "string"; null
// for any other kind.
const char* GetSaveValueElementName(SInt32 kind);
// The kind whose element name is name; false for any other name.
bool FindSaveValueKind(const String& name, SaveValueKind* kindOut);

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_SAVETEXT_H
