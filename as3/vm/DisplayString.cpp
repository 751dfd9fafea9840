// The display text of any Value: what the host and debug output show for
// a value whatever its kind. Calls no script code: objects show their
// class name, not their "toString".
#include "as3/vm/Conversions.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/StringBuffer.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

namespace {

// Adopt is handed the node that the manager returns, so the result owns it with no extra count
// taken here.
ScriptString Intern(ScriptStringManager* strings, const char* text) {
  return ScriptString::Adopt(strings->CreateFromCString(text));
}

// prefix, then text (size bytes), then suffix; invalid when out of memory.
ScriptString Join(ScriptStringManager* strings, const char* prefix, const char* text, UPInt size,
                  const char* suffix) {
  StringBuffer buffer(strings->GetHeap());
  // The size is passed for the middle part only, while prefix and suffix are read up to their
  // terminator. The first append that fails ends the chain, so a cut-off text is never returned.
  if (!buffer.Append(prefix) || !buffer.Append(text, SPInt(size)) || !buffer.Append(suffix)) return ScriptString();
  return ScriptString::Adopt(strings->CreateNode(buffer.ToCStr(), buffer.GetSize()));
}

// An empty URI gives the kind's word alone. Otherwise the single space is the middle part and the
// URI the suffix: the URI "flash.errors" gives the word, a space and "flash.errors".
ScriptString NamespaceText(ScriptStringManager* strings, const NamespaceObject* ns) {
  const char* word = NamespaceKindText(ns->GetKindBits());
  const ScriptString& uri = ns->GetUri();
  if (uri.IsEmpty()) return Intern(strings, word);
  return Join(strings, word, " ", 1, uri.ToCStr());
}

// "[object Name]" or "[class Name]"; "null" without an object.
ScriptString ObjectText(const BuiltinNames& names, const char* prefix, GcObject* object) {
  if (!object) return names[kName_null];
  // The cast is unchecked: callers may pass only the object of an Object or Class value.
  const ScriptString name = static_cast<ScriptObject*>(object)->GetTraits()->GetName();
  // With the prefix "[object " and the name "Array" this gives "[object Array]". The prefix brings
  // the opening bracket and the space.
  return Join(names.GetStringManager(), prefix, name.ToCStr(), name.GetSize(), "]");
}

}  // namespace

ScriptString ValueToDisplayString(const Value& v, const BuiltinNames& names) {
  ScriptStringManager* strings = names.GetStringManager();
  switch (v.GetKind()) {
    case ValueKind::Undefined:
    case ValueKind::Boolean:
    case ValueKind::Int:
    case ValueKind::UInt:
    case ValueKind::Number:
      return PrimitiveToString(strings, v);
    case ValueKind::String:
      // A String value may hold no node. It is script's null and shows as such, not as an empty
      // string.
      return v.GetStringNode() ? ScriptString(v.GetStringNode()) : names[kName_null];
    case ValueKind::Thunk:
      return Intern(strings, "thunk");
    // These kinds have no display text of their own and come out empty rather than as an error.
    case ValueKind::MethodInd:
    case ValueKind::ObjectTraitsRef:
    case ValueKind::StaticTraitsRef:
      return names[kName_Empty];
    case ValueKind::VTableInd: {
      // The index is written in base 10, so index 12 gives "VTable ind: 12".
      char digits[kNumberTextSize];
      UIntToString(v.GetIndex(), digits, sizeof digits, 10);
      return Join(strings, "VTable ind: ", digits, std::strlen(digits), "");
    }
    case ValueKind::Namespace: {
      const NamespaceObject* ns = static_cast<const NamespaceObject*>(v.GetObject());
      return ns ? NamespaceText(strings, ns) : names[kName_null];
    }
    case ValueKind::Object:
      return ObjectText(names, "[object ", v.GetObject());
    case ValueKind::Class:
      return ObjectText(names, "[class ", v.GetObject());
    case ValueKind::Function:
      return Intern(strings, "function Function() {}");
    case ValueKind::ThunkFunction:
      return Intern(strings, "thunk function");
    case ValueKind::ThunkClosure:
      return Intern(strings, "ThunkClosure");
    case ValueKind::VTableIndClosure:
      return Intern(strings, "VTableIndClosure");
  }
  // Reached only by a kind without a case above. The switch has no default, so a new kind that is
  // not added there shows as empty text.
  return names[kName_Empty];
}

}  // namespace AS3
}  // namespace Ambrel
