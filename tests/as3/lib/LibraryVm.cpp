// LibraryVm - a VM over the class library.
#include "tests/as3/lib/LibraryVm.h"

#include <cstring>

#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

namespace {

// The library without its E4X support.
const CoreLibrary* LibraryWithoutE4X() {
  // One static copy serves every caller and outlives their VMs, while the shared core library
  // keeps its XML support.
  static const CoreLibrary library = [] {
    CoreLibrary copy = *GetCoreLibrary();
    copy.MakeXmlSupport = nullptr;
    return copy;
  }();
  return &library;
}

}  // namespace

LibraryVm::LibraryVm(E4X e4x) : LibraryVm(e4x == kWithE4X ? GetCoreLibrary() : LibraryWithoutE4X()) {}

LibraryVm::LibraryVm(const CoreLibrary* library) : mHost("LibraryVm") {
  mpVM = new (mHost.pHeap) VirtualMachine(&Log, nullptr, mHost.pNames, mHost.pCollector, library);
}

// Nulling the pointer lets the destructor call this again after a test has already deleted the VM.
void LibraryVm::DestroyVm() {
  delete mpVM;
  mpVM = nullptr;
}

LibraryVm::~LibraryVm() { DestroyVm(); }

// Nothing is converted here: a value that is not a string gives "". The explicit size keeps
// embedded zero bytes.
std::string LibraryVm::Text(const Value& v) {
  if (v.GetKind() != ValueKind::String || !v.GetStringNode()) return "";
  return std::string(v.GetStringNode()->pData, v.GetStringNode()->Size);
}

ClassObject* LibraryVm::Class(const char* name) const {
  return mpVM->GetClassByName(name, std::strlen(name), mpVM->GetDefaultDomain());
}

Error LibraryVm::TakeError() {
  if (!mpVM->IsExceptionPending()) return {"", 0};
  // Holds its own counted reference, so the error outlives the clearing of the pending exception.
  // A thrown string "thrown" comes back as {"thrown", 0}.
  CountedValue error(mpVM->GetPendingException());
  mpVM->ClearException();
  ScriptObject* object = GetScriptObject(error);
  if (!object) return {ToText(error), 0};
  CountedValue id;
  SInt32 errorId = 0;
  if (mpVM->GetPropertyOfValue(error, Public("errorID"), &id)) id.ToInt32(&errorId);
  // Reading errorID can itself raise, and that exception must not leak into the test's next check.
  mpVM->ClearException();
  return {Text(object->GetClassName()), errorId};
}

bool LibraryVm::CallMethod(const Value& receiver, const char* name, Value* result, UInt32 argc, Value* argv) {
  return mpVM->CallPropertyOfValue(Public(name), receiver, result, argc, argv);
}

std::string LibraryVm::ElementTexts(const Value& v) {
  ArrayObject* array = AsArrayObject(v);
  if (!array) return "<no array>";
  std::string out;
  for (UInt32 i = 0; i < array->GetLength(); ++i) {
    if (i) out += ",";
    // Asking for presence first tells a hole from a stored undefined: 1, a hole and 3 give
    // "1,_,3".
    out += array->GetStorage().IsPresent(i) ? ToText(array->GetElement(i)) : "_";
  }
  return out;
}

std::string LibraryVm::ToText(const Value& v) {
  ScriptString s = mpVM->GetEmptyString();
  if (!v.ToString(mpVM, &s)) {
    // A conversion that throws leaves no exception pending, so callers see only "".
    mpVM->ClearException();
    return "";
  }
  return Text(s);
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
