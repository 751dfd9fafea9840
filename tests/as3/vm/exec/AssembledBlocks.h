// Test support: assembled ABC blocks loaded into a VM's default domain
// without running them, kept (the bytes, the parsed and the loaded file)
// until the holder goes.
#ifndef AMBREL_TESTS_AS3_VM_EXEC_ASSEMBLEDBLOCKS_H
#define AMBREL_TESTS_AS3_VM_EXEC_ASSEMBLEDBLOCKS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <vector>

#include "as3/vm/ScriptObject.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/ParsedAbc.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

class AssembledBlocks {
 public:
  AssembledBlocks() {}
  ~AssembledBlocks() { Clear(); }
  AssembledBlocks(const AssembledBlocks&) = delete;
  AssembledBlocks& operator=(const AssembledBlocks&) = delete;

  // The loaded file (borrowed), or null after a failed expectation.
  LoadedAbcFile* Load(LibraryVm& vm, const AbcAssembler& a) {
    mBlocks.push_back(a.Build());
    AbcFile* abc = ParseAbc(mBlocks.back());
    EXPECT_TRUE(abc) << "the block does not parse";
    if (!abc) return nullptr;
    mParsed.push_back(abc);
    LoadedAbcFile* file = vm->LoadAbcFile(abc, vm->GetDefaultDomain(), false);
    EXPECT_TRUE(file) << vm.TakeError().first;
    if (file) mLoaded.push_back(file);
    return file;
  }
  // The file loaded last; null before the first.
  LoadedAbcFile* Last() const { return mLoaded.empty() ? nullptr : mLoaded.back(); }
  // Releases the files, loaded ones first.
  void Clear() {
    for (LoadedAbcFile* f : mLoaded) f->Release();
    mLoaded.clear();
    for (AbcFile* a : mParsed) a->Release();
    mParsed.clear();
  }

 private:
  std::list<std::vector<uint8_t>> mBlocks;
  std::vector<AbcFile*> mParsed;
  std::vector<LoadedAbcFile*> mLoaded;
};

// Runs method body of file with its first script's global object as this
// and as the one outer scope; the result, or Undefined with the error in
// *error.
inline CountedValue RunWithScriptGlobal(LibraryVm& vm, LoadedAbcFile* file, uint32_t body, Error* error) {
  ScriptObject* global = file->GetScriptGlobal(0);
  CountedValue self;
  self.AssignObject(global);
  ValueArray outer(vm->GetHeap());
  EXPECT_TRUE(outer.PushBack(self));
  const UInt32 frames = vm->GetFrameCount();
  vm->PushCallFrame(Value::GetUndefinedConst(), file, body, self, 0, nullptr, false, &outer, global->GetTraits());
  CountedValue result;
  vm->RunTopFrameForResult(&result);
  EXPECT_EQ(vm->GetFrameCount(), frames) << "frames left behind";
  *error = vm.TakeError();
  return result;
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_EXEC_ASSEMBLEDBLOCKS_H
