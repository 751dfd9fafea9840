// The translator under untrusted method bodies. The input is an ABC block;
// when it reads, it is loaded into a VM over the class library and the
// player classes' stand-ins (only made a loaded file when its classes do
// not bind), and every method body is translated, twice. A translation
// either fails with its error pending and no code, or gives code that
// walks instruction by instruction to its end, whose branches and
// handlers land on instruction starts and whose register and constant
// operands stay inside the frame and the file. Each body's method is also
// read by the String conversion recogniser, whose answer is kept.
#include "as3/vm/ClassDomain.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcParser.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "as3/vm/exec/Instructions.h"
#include "as3/vm/exec/StringConversionCalls.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/exec/TranslateBody.h"
#include "tests/as3/lib/StandInClasses.h"

#include <vector>

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr size_t kMaxInput = 1 << 16;

bool IsBranch(UInt32 op) {
  return (op >= Op_ifnlt && op <= Op_ifstrictne) || op == Op_iftrue_bool || op == Op_iffalse_bool ||
         (op >= Op_ifnlt_int && op <= Op_ifge_int) || (op >= Op_ifgt_int && op <= Op_ifne_int) ||
         (op >= Op_ifgt_num && op <= Op_ifne_num) || (op >= Op_ifnlt_num && op <= Op_ifge_num);
}

bool HasRegisterOperand(UInt32 op) {
  switch (op) {
    case Op_getlocal: case Op_setlocal: case Op_kill: case Op_inclocal_int: case Op_declocal_int:
    case Op_inclocal_uint: case Op_declocal_uint: case Op_inclocal: case Op_declocal: case Op_inclocal_i:
    case Op_declocal_i: case Op_hasnext2:
      return true;
    default:
      return false;
  }
}

// Checks the structure of translated code against the body it came from.
void CheckCode(LoadedAbcFile* file, const LoadedAbcFile::CodeWords& code, const AbcMethodBodyInfo& body,
               const VmArray<AbcExceptionInfo>& handlers) {
  const UPInt size = code.GetSize();
  std::vector<bool> starts(size + 1, false);
  UPInt at = 0;
  while (at < size) {
    starts[at] = true;
    const UInt32 op = code[at];
    FUZZ_CHECK(GetOpName(op) != nullptr);
    SInt32 operands = GetOperandWordCount(op);
    if (operands < 0) {
      FUZZ_CHECK(at + 2 < size);
      FUZZ_CHECK(code[at + 2] < size);
      operands = SInt32(code[at + 2]) + 3;
    }
    FUZZ_CHECK(at + 1 + UPInt(operands) <= size);
    if (HasRegisterOperand(op)) FUZZ_CHECK(code[at + 1] < body.LocalCount);
    if (op == Op_hasnext2) FUZZ_CHECK(code[at + 2] < body.LocalCount);
    if (op == Op_pushconstant)
      FUZZ_CHECK(code[at + 1] == LoadedAbcFile::kGlobalObjectConstant || code[at + 1] < file->GetCodeConstantCount());
    at += 1 + UPInt(operands);
  }
  FUZZ_CHECK(at == size);
  at = 0;
  while (at < size) {
    const UInt32 op = code[at];
    SInt32 operands = GetOperandWordCount(op);
    const SInt64 next = SInt64(at) + 1 + (operands < 0 ? SInt64(code[at + 2]) + 3 : operands);
    if (IsBranch(op) || op == Op_jump) {
      const SInt64 target = next + SInt32(code[at + 1]);
      FUZZ_CHECK(target >= 0 && target < SInt64(size) && starts[UPInt(target)]);
    } else if (op == Op_lookupswitch) {
      for (UPInt k = 0; k < UPInt(code[at + 2]) + 2; ++k) {
        const SInt64 target = SInt64(at) + SInt32(code[at + 1 + (k ? k + 1 : 0)]);
        FUZZ_CHECK(target >= 0 && target < SInt64(size) && starts[UPInt(target)]);
      }
    }
    at = UPInt(next);
  }
  FUZZ_CHECK(handlers.GetSize() == body.Exceptions.GetSize());
  for (const AbcExceptionInfo& e : handlers) {
    FUZZ_CHECK(e.From <= e.To && e.To <= size);
    FUZZ_CHECK(e.Target < size && starts[e.Target]);
  }
}

void TranslateAll(VirtualMachine* vm, LoadedAbcFile* file) {
  AbcFile* abc = file->GetAbcFile();
  TypeTraits* declaring = file->GetScriptGlobalCount() ? file->GetScriptGlobal(0)->GetTraits()
                                                       : vm->GetCoreInstanceTraits(kCore_Object);
  ValueArray outer(vm->GetHeap());
  for (UPInt b = 0; b < abc->MethodBodies.GetSize(); ++b) {
    const AbcMethodBodyInfo& body = *abc->MethodBodies[b];
    for (int call = 0; call < 2; ++call) {
      LoadedAbcFile::CodeWords* code = Test::TranslateBody(vm, file, UInt32(b), declaring, &outer);
      FUZZ_CHECK(code);
      // A failed translation leaves no code, unless script it ran called
      // the method and that call's own translation finished first: that
      // code is whole and is kept.
      if (vm->IsExceptionPending()) {
        vm->ClearException();
        if (code->GetSize() == 0) continue;
      }
      FUZZ_CHECK(code->GetSize() > 0);
      CheckCode(file, *code, body, file->GetExceptionTables()[b]);
    }
    if (const AbcFramePlan* plan = file->GetFramePlan(UInt32(b))) {
      const bool converts = IsStringConversionMethod(vm, plan, 1);
      FUZZ_CHECK(plan->StringConversion == (converts ? AbcFramePlan::kConversionYes : AbcFramePlan::kConversionNo));
      FUZZ_CHECK(IsStringConversionMethod(vm, plan, 1) == converts);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  AbcFile* abc = new AbcFile;
  AbcParser parser(data, UInt32(size));
  if (!parser.ReadFile(abc)) {
    abc->Release();
    return 0;
  }
  {
    Test::LibraryVm vm;
    FUZZ_CHECK(Test::RegisterStandInClasses(vm.Get()));
    LoadedAbcFile* file = vm->LoadAbcFile(abc, vm->GetDefaultDomain(), false);
    if (!file) {
      vm->ClearException();
      file = LoadedAbcFile::Create(vm.Get(), abc, vm->GetDefaultDomain());
    }
    if (file) {
      TranslateAll(vm.Get(), file);
      file->Release();
    }
    FUZZ_CHECK(!vm->IsExceptionPending());
  }
  abc->Release();
  return 0;
}
