// The host interface under untrusted paths and formats. Each input plays
// a fresh one-frame ActionScript 3 movie whose root clip holds n = 5, an
// object d and a host function f, then runs records separated by zero
// bytes: the first byte picks the call (GetVariable, IsAvailable,
// SetVariable in each mode, Invoke, InvokeFormat of "_root.f" with the
// record as its format), the rest is the path or format. No call may leave
// an exception pending or a value counted once the movie is gone (the
// leak check of the heaps).
//
// Formats are cut to kMaxFormat bytes, so that at most five items take
// arguments; the call hands six pointers and eight doubles, which the
// x86-64 calling convention passes in registers, so every item reads a
// valid argument: the pointers name a text that reads as UTF-8 and as
// 32-bit characters.
#include "as3/lib/PlayerLibrary.h"
#include "as3/root/HostValueArray.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/ScriptSupport.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "movie/display/HostValue.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieLoader.h"
#include "tests/movie/load/SwfWriter.h"

#include <string>

using namespace Ambrel;
using namespace Ambrel::AS3;
using Vyx::HostValue;

namespace {

constexpr size_t kMaxInput = 1 << 14;
constexpr size_t kMaxRecords = 64;
constexpr size_t kMaxFormat = 11;

const Char32 kText[] = {'t', 'x', 0};

class NullHandler : public Vyx::HostFunctionHandler {
 public:
  void Call(const Vyx::HostFunctionCall& call) override { *call.pResult = HostValue::MakeInt(SInt32(call.ArgCount)); }
};

class QuietLog : public MessageLog {
 public:
  void LogMessageVarg(UInt32, const char*, va_list) override {}
};

void RunRecord(Vyx::MovieImpl* movie, ScriptRoot* root, const std::string& record) {
  if (record.empty()) return;
  const std::string text = record.substr(1);
  const char* path = text.c_str();
  HostValue out;
  switch (UInt8(record[0]) % 7) {
    case 0: movie->GetVariable(&out, path); break;
    case 1: movie->IsAvailable(path); break;
    case 2: movie->SetVariable(path, HostValue::MakeString(path), Vyx::SetVariableMode::Immediate); break;
    case 3: movie->SetVariable(path, HostValue::MakeInt(3), Vyx::SetVariableMode::KeepIfUnset); break;
    case 4: movie->SetVariable(path, HostValue::MakeNumber(0.5), Vyx::SetVariableMode::KeepAlways); break;
    case 5: {
      HostValue args[2] = {HostValue::MakeString(path), HostValue::MakeStringW(kText)};
      movie->Invoke(path, &out, args, 2);
      break;
    }
    default: {
      const std::string format = text.substr(0, kMaxFormat);
      const void* p = kText;
      movie->InvokeFormat("_root.f", &out, format.c_str(), p, p, p, p, p, p, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5,
                          7.5);
      break;
    }
  }
  HostValueArray::ReleaseEntry(&out);
  FUZZ_CHECK(!root->GetVM() || !root->GetVM()->IsExceptionPending());
}

void RunInput(const uint8_t* data, size_t size) {
  using namespace Ambrel::Test;
  Ptr<ScriptSupport> support = Ptr<ScriptSupport>::Adopt(new ScriptSupport(GetPlayerServices()));
  Heap* heap = support->CreateMovieHeap("HostPathFuzz", nullptr, false);
  FUZZ_CHECK(heap);
  Vyx::MovieImpl* movie = support->CreateMovie(heap);
  heap->Release();
  FUZZ_CHECK(movie);
  ScriptRoot* root = GetAS3ScriptRoot(movie);
  FUZZ_CHECK(root);
  {
    Vyx::MovieLoader loader(nullptr, nullptr);
    const SwfWriter::Bytes file = SwfWriter::File("FWS", 10, Concat({FileAttributes(0x8), ShowFrame(), End()}));
    Ptr<Vyx::LoaderStateSet> states = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
    Vyx::MovieLoaderImpl* impl = loader.GetLoaderImpl();
    FUZZ_CHECK(states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib()));
    Ptr<Vyx::MovieDef> def = Ptr<Vyx::MovieDef>::Adopt(
        impl->CreateMovieFromMemory(states.Get(), file.data(), file.size(), Vyx::kLoad_Inline, nullptr, 0));
    FUZZ_CHECK(def && root->SetRootMovie(def.Get()));

    HostValue object, function;
    Ptr<NullHandler> handler = Ptr<NullHandler>::Adopt(new NullHandler);
    FUZZ_CHECK(movie->SetVariable("_root.n", HostValue::MakeInt(5), Vyx::SetVariableMode::Immediate));
    FUZZ_CHECK(movie->CreateObject(&object, nullptr, nullptr, 0));
    FUZZ_CHECK(movie->SetVariable("_root.d", object, Vyx::SetVariableMode::Immediate));
    FUZZ_CHECK(movie->CreateFunction(&function, handler.Get(), nullptr));
    FUZZ_CHECK(movie->SetVariable("_root.f", function, Vyx::SetVariableMode::Immediate));
    HostValueArray::ReleaseEntry(&object);
    HostValueArray::ReleaseEntry(&function);

    size_t records = 0;
    std::string record;
    for (size_t i = 0; i <= size && records < kMaxRecords; ++i) {
      if (i == size || data[i] == 0) {
        RunRecord(movie, root, record);
        record.clear();
        ++records;
      } else {
        record.push_back(char(data[i]));
      }
    }
    root->UnloadRootLevel();
  }
  movie->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  static QuietLog sLog;
  MessageLog* saved = MessageLog::GetGlobalLog();
  MessageLog::SetGlobalLog(&sLog);
  RunInput(data, size);
  MessageLog::SetGlobalLog(saved);
  return 0;
}
