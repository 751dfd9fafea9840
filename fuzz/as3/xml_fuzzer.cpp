// The E4X parser under untrusted text: new XML(text) and new XMLList(text).
// The first byte picks the settings (bit 0 ignoreComments, bit 1
// ignoreProcessingInstructions, bit 2 ignoreWhitespace, bit 3 also
// writes the results back as XML text); the rest is the text. Each
// construction must answer without a crash, an overread or a hang: an
// XML node or list, or a TypeError. Parsed trees are checked for
// consistent parent links and the depth limit, then collected.
#include <string>
#include <vector>

#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "tests/as3/lib/LibraryVm.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr size_t kMaxInput = 1 << 14;

// Every child names its element as parent; no element is nested deeper
// than the parser allows.
void CheckTree(XMLNode* root) {
  struct Entry {
    XMLNode* node;
    UInt32 depth;
  };
  std::vector<Entry> pending{{root, 0}};
  while (!pending.empty()) {
    const Entry e = pending.back();
    pending.pop_back();
    XMLElementNode* element = e.node->AsElement();
    if (!element) continue;
    FUZZ_CHECK(e.depth < kMaxXMLDepth);
    for (UInt32 i = 0; i < element->GetAttributeCount(); ++i)
      FUZZ_CHECK(element->GetAttribute(i)->GetParent() == element);
    for (UInt32 i = 0; i < element->GetChildCount(); ++i) {
      XMLNode* child = element->GetChild(i);
      FUZZ_CHECK(child && child->GetParent() == element);
      pending.push_back({child, e.depth + 1});
    }
  }
}

// An error left by a construction must be a TypeError (a MemoryError
// only when out of memory, which the fuzzer's limits allow).
void TakeError(Test::LibraryVm* vm) {
  if (!(*vm)->IsExceptionPending()) return;
  const Test::Error error = vm->TakeError();
  FUZZ_CHECK(error.first == "TypeError" || error.first == "MemoryError");
}

void Construct(Test::LibraryVm* vm, const char* className, const Value& text, bool write) {
  ClassObject* cls = vm->Class(className);
  FUZZ_CHECK(cls);
  CountedValue arg(text);
  CountedValue out;
  cls->Construct(&out, 1, &arg, false);
  if ((*vm)->IsExceptionPending()) {
    TakeError(vm);
    return;
  }
  if (XMLNode* node = AsXMLNode(out)) {
    FUZZ_CHECK(std::string(className) == "XML");
    CheckTree(node);
    if (write) node->GetXMLString();
  } else {
    XMLListObject* list = AsXMLList(out);
    FUZZ_CHECK(list && std::string(className) == "XMLList");
    for (UInt32 i = 0; i < list->GetCount(); ++i) CheckTree(list->GetItem(i));
    if (write) list->GetXMLString();
  }
  TakeError(vm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  static Test::LibraryVm* sVm = new Test::LibraryVm();
  if (size == 0 || size > kMaxInput) return 0;
  Test::LibraryVm* vm = sVm;

  XMLSettings& settings = GetXMLSettings(vm->Get());
  settings = XMLSettings();
  settings.IgnoreComments = (data[0] & 1) != 0;
  settings.IgnoreProcessingInstructions = (data[0] & 2) != 0;
  settings.IgnoreWhitespace = (data[0] & 4) != 0;
  const bool write = (data[0] & 8) != 0;

  const CountedValue text = vm->Bytes(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  Construct(vm, "XML", text, write);
  Construct(vm, "XMLList", text, write);
  FUZZ_CHECK(!(*vm)->IsExceptionPending());
  (*vm)->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
  return 0;
}
