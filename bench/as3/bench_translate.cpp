// Translation speed. BM_TranslateMovies: code bytes translated per ms over
// every DoABC block of the conformance movies (blocks that do not parse
// are left out); each iteration translates
// every body of every block into fresh loaded files. BM_FirstCall: the
// time of the first GetMethodCode of one medium method of a Haxe block
// (the translatable body nearest 300 code bytes).
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcParser.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/SwfAbcBlocks.h"
#include "tests/as3/vm/exec/TranslateBody.h"
#include "tests/movie/load/ConformanceSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::AS3;
namespace AmbrelTest = Ambrel::Test;

namespace {

std::string RepoRoot() { return VYX_SOURCE_DIR; }

// What ReadWholeFile reports is not looked at; HaxeBlock takes an empty vector as the sign to go
// on to its next path.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  AmbrelTest::ReadWholeFile(path, &bytes);
  return bytes;
}

// Blocks can outnumber Files, because Parse drops the ones that fail. CodeBytes and Bodies are
// summed over Files alone.
struct Corpus {
  std::vector<std::vector<uint8_t>> Blocks;
  std::vector<AbcFile*> Files;  // parsed, kept for the whole run
  int64_t CodeBytes = 0;
  UPInt Bodies = 0;
};

// A block is counted only after it has parsed, so the totals describe exactly the files that
// BM_TranslateMovies loops over. A file that fails is released at once.
void Parse(Corpus* c) {
  for (const auto& b : c->Blocks) {
    AbcFile* file = new AbcFile;
    AbcParser parser(b.data(), UInt32(b.size()));
    if (!parser.ReadFile(file)) {
      file->Release();
      continue;
    }
    for (const AbcMethodBodyInfo* body : file->MethodBodies) c->CodeBytes += body->Code.GetLength();
    c->Bodies += file->MethodBodies.GetSize();
    c->Files.push_back(file);
  }
}

// The corpus is built on the first call and never freed. The benchmark library may enter
// BM_TranslateMovies several times while it settles the iteration count, and the later entries
// reuse the parsed files.
const Corpus& Movies() {
  static Corpus* sCorpus = [] {
    Corpus* c = new Corpus;
    std::string source, why;
    std::vector<std::string> movies;
    if (!AmbrelTest::FindConformanceMovies(&source, &movies, &why)) {
      // The list is emptied first so that nothing left by the failed search mixes with the movies
      // of the fallback folder.
      movies.clear();
      AmbrelTest::FindMovies(RepoRoot() + "/../shared/conformance", &movies);
    }
    for (const std::string& movie : movies)
      for (auto& block : AmbrelTest::SwfAbcBlocks(movie)) c->Blocks.push_back(std::move(block));
    Parse(c);
    return c;
  }();
  return *sCorpus;
}

// Translates one body as a method of Object; true when it translated.
bool TranslateBody(VirtualMachine* vm, LoadedAbcFile* file, UInt32 body, const ValueArray* outer) {
  // The full name is needed: Ambrel::Test and Ambrel::AS3::Test are both visible here through the
  // using directives.
  LoadedAbcFile::CodeWords* code =
      Ambrel::AS3::Test::TranslateBody(vm, file, body, vm->GetCoreInstanceTraits(kCore_Object), outer);
  // A pending exception makes the body count as failed whatever code came back, and it is cleared
  // so that it does not carry over into the next body on the same VM.
  if (vm->IsExceptionPending()) {
    vm->ClearException();
    return false;
  }
  return code && code->GetSize() > 0;
}

void BM_TranslateMovies(benchmark::State& state) {
  const Corpus& corpus = Movies();
  if (corpus.Files.empty()) return state.SkipWithError("no DoABC blocks found");
  AS3::Test::LibraryVm vm;
  ValueArray outer(vm->GetHeap());
  UPInt translated = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter shows the bodies of one pass and not a sum over all
    // iterations.
    translated = 0;
    for (AbcFile* abc : corpus.Files) {
      // A loaded file keeps its translated code by body, so each pass needs a new one to have the
      // work done again. Creating and releasing it is part of the measured time.
      LoadedAbcFile* file = LoadedAbcFile::Create(vm.Get(), abc, vm->GetDefaultDomain());
      for (UPInt b = 0; b < abc->MethodBodies.GetSize(); ++b) translated += TranslateBody(vm.Get(), file, UInt32(b), &outer);
      file->Release();
    }
  }
  state.counters["blocks"] = double(corpus.Files.size());
  // The gap between this and "translated" is the number of bodies that failed; their bytes are
  // still in CodeBytes.
  state.counters["bodies"] = double(corpus.Bodies);
  state.counters["translated"] = double(translated);
  // Thousands of bytes per second, that is bytes per ms (shown as "k/s").
  state.counters["bytes_per_ms"] =
      benchmark::Counter(double(corpus.CodeBytes) / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
  // This call wants the total over the run, hence the product; the counter above scales by
  // iterations itself. With 500000 code bytes and 0.25 s a pass, that counter is 500 / 0.25 =
  // 2000, which is 2000 bytes per ms.
  state.SetBytesProcessed(int64_t(state.iterations()) * corpus.CodeBytes);
}
BENCHMARK(BM_TranslateMovies)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A Haxe block, parsed.
struct Haxe {
  std::vector<uint8_t> Block;
  // Stays null when no path gave a block that parses; BM_FirstCall checks for it.
  AbcFile* File = nullptr;
};

// The paths are tried in order and the first that parses wins, so the test movies folder, when
// defined, goes before the fuzz corpus. The result is kept for the whole run.
const Haxe& HaxeBlock() {
  static Haxe* sHaxe = [] {
    Haxe* h = new Haxe;
    std::vector<std::string> paths;
#ifdef VYX_TEST_MOVIES_DIR
    paths.push_back(std::string(VYX_TEST_MOVIES_DIR) + "/TranslateObjects.abc");
#endif
    paths.push_back(RepoRoot() + "/fuzz/corpus/translate/TranslateObjects.abc");
    paths.push_back(RepoRoot() + "/fuzz/corpus/abc/AbcShapes.abc");
    for (const std::string& p : paths) {
      h->Block = ReadFile(p);
      if (h->Block.empty()) continue;
      AbcFile* file = new AbcFile;
      AbcParser parser(h->Block.data(), UInt32(h->Block.size()));
      if (parser.ReadFile(file)) {
        h->File = file;
        break;
      }
      file->Release();
    }
    return h;
  }();
  return *sHaxe;
}

// The body nearest 300 code bytes among those that translate.
bool PickMedium(VirtualMachine* vm, AbcFile* abc, const ValueArray* outer, UInt32* bodyOut) {
  std::vector<std::pair<UInt32, UInt32>> order;  // distance, body
  for (UPInt b = 0; b < abc->MethodBodies.GetSize(); ++b) {
    const UInt32 length = abc->MethodBodies[b]->Code.GetLength();
    // The larger number comes first in the subtraction because the type is unsigned: 260 - 300
    // would wrap to a huge distance. Lengths 260 and 340 both give 40.
    order.emplace_back(length > 300 ? length - 300 : 300 - length, UInt32(b));
  }
  // Pairs sort by distance and then by body index, so of two bodies equally near the lower index
  // is tried first.
  std::sort(order.begin(), order.end());
  for (const auto& candidate : order) {
    LoadedAbcFile* file = LoadedAbcFile::Create(vm, abc, vm->GetDefaultDomain());
    const bool ok = TranslateBody(vm, file, candidate.second, outer);
    file->Release();
    if (ok) {
      *bodyOut = candidate.second;
      return true;
    }
  }
  return false;
}

void BM_FirstCall(benchmark::State& state) {
  const Haxe& h = HaxeBlock();
  if (!h.File) return state.SkipWithError("no Haxe block");
  AS3::Test::LibraryVm vm;
  ValueArray outer(vm->GetHeap());
  UInt32 body = 0;
  if (!PickMedium(vm.Get(), h.File, &outer, &body)) return state.SkipWithError("no body translates");
  // The clock is read around the translation alone, leaving out the creation and release of the
  // loaded file. UseManualTime at the registration makes SetIterationTime the time that counts.
  for (auto _ : state) {
    LoadedAbcFile* file = LoadedAbcFile::Create(vm.Get(), h.File, vm->GetDefaultDomain());
    const auto start = std::chrono::steady_clock::now();
    const bool ok = TranslateBody(vm.Get(), file, body, &outer);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    file->Release();
    if (!ok) return state.SkipWithError("translation failed");
  }
  state.counters["code_bytes"] = double(h.File->MethodBodies[body]->Code.GetLength());
  state.counters["code_words"] = 0;
  // The timed files are already released, so one more untimed translation supplies the word count;
  // if it fails the counter stays 0.
  LoadedAbcFile* file = LoadedAbcFile::Create(vm.Get(), h.File, vm->GetDefaultDomain());
  if (TranslateBody(vm.Get(), file, body, &outer)) state.counters["code_words"] = double(file->GetTranslatedCode()[body].GetSize());
  file->Release();
}
BENCHMARK(BM_FirstCall)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
