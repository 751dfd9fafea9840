// A virtual machine over the class library itself, for the library's
// tests: a movie-like heap, string manager, names, collector and a
// captured host log.
#ifndef AMBREL_TESTS_AS3_LIB_LIBRARYVM_H
#define AMBREL_TESTS_AS3_LIB_LIBRARYVM_H

#include <string>
#include <utility>
#include <vector>

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/vm/CycleCollector.h"
#include "as3/vm/VirtualMachine.h"
#include "tests/as3/vm/VmHost.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// A raised error: its class name and errorID.
typedef std::pair<std::string, SInt32> Error;
inline const Error kNoError("", 0);

class LibraryVm {
 public:
  enum E4X { kWithE4X, kWithoutE4X };
  explicit LibraryVm(E4X e4x = kWithE4X);
  // Over another library (the player's).
  explicit LibraryVm(const CoreLibrary* library);
  ~LibraryVm();

  VirtualMachine* operator->() const { return mpVM; }
  VirtualMachine* Get() const { return mpVM; }
  // Deletes the VM now; the heap and strings stay.
  void DestroyVm();

  ScriptString Str(const char* text) const { return mpVM->Intern(text); }
  CountedValue StringValue(const char* text) const {
    CountedValue v;
    v.AssignString(Str(text));
    return v;
  }
  static std::string Text(const Value& v);
  static std::string Text(const ScriptString& s) { return std::string(s.ToCStr(), s.GetSize()); }
  Multiname Public(const char* name) const { return Multiname(mpVM->GetPublicNamespace(), Str(name)); }
  // The class object of a qualified name in the default domain.
  ClassObject* Class(const char* name) const;
  // The pending exception's class name and its errorID (0 when it has
  // none); ("", 0) when nothing is pending. Clears it.
  Error TakeError();
  // Calls the public property of receiver; false when it failed.
  bool CallMethod(const Value& receiver, const char* name, Value* result, UInt32 argc = 0, Value* argv = nullptr);
  // The text of the value's string conversion ("" when it failed).
  std::string ToText(const Value& v);

  CountedValue Bytes(const std::string& bytes) const {
    CountedValue v;
    v.AssignString(mpVM->Intern(bytes.data(), bytes.size()));
    return v;
  }
  // The text a test's throwing object throws.
  static constexpr char kThrownText[] = "thrown";
  // The elements' texts joined by ","; a hole shows as "_".
  std::string ElementTexts(const Value& array);

  CapturedLog Log;

 private:
  VmHost mHost;
  VirtualMachine* mpVM;
};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_LIB_LIBRARYVM_H
