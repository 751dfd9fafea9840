// String members over 1 MB texts: concat of a short tail (a new 1 MB
// string each time), building 1 MB from 64 KB pieces, and indexOf of a
// text found only at the end. BM_NodeReference runs the same work in
// node (when /usr/bin/node exists) and reports its times per operation
// as counters, for the ratios.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "as3/lib/toplevel/StringClass.h"
#include "tests/as3/lib/LibraryVm.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr size_t kMegabyte = 1 << 20;
constexpr size_t kPiece = 64 << 10;
const char kNeedle[] = "needle!";

const NativeMethodRecord* Record(const char* name) {
  for (const NativeMethodRecord& r : kStringInstanceMethods)
    if (std::strcmp(r.Name, name) == 0) return &r;
  return nullptr;
}

// Lowercase letters in turn, size bytes.
std::string Letters(size_t size) {
  std::string s(size, 'a');
  for (size_t i = 0; i < size; ++i) s[i] = char('a' + i % 26);
  return s;
}

CountedValue Text(Test::LibraryVm& vm, const std::string& s) {
  CountedValue v;
  v.AssignString(vm->Intern(s.data(), s.size()));
  return v;
}

void Call(Test::LibraryVm& vm, const NativeMethodRecord* r, Value* self, Value* result, UInt32 argc, Value* argv) {
  r->Thunk(r, vm.Get(), self, result, argc, argv);
}

void BM_ConcatTailTo1MB(benchmark::State& state) {
  Test::LibraryVm vm;
  const NativeMethodRecord* concat = Record("concat");
  CountedValue text = Text(vm, Letters(kMegabyte));
  CountedValue tail = vm.StringValue("tail");
  for (auto _ : state) {
    CountedValue result;
    Call(vm, concat, &text, &result, 1, &tail);
    benchmark::DoNotOptimize(result.GetStringNode());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMegabyte));
}
BENCHMARK(BM_ConcatTailTo1MB);

void BM_Build1MBFrom64KBPieces(benchmark::State& state) {
  Test::LibraryVm vm;
  const NativeMethodRecord* concat = Record("concat");
  CountedValue piece = Text(vm, Letters(kPiece));
  for (auto _ : state) {
    CountedValue text = vm.StringValue("");
    for (size_t size = 0; size < kMegabyte; size += kPiece) {
      CountedValue result;
      Call(vm, concat, &text, &result, 1, &piece);
      text.Assign(result);
    }
    benchmark::DoNotOptimize(text.GetStringNode());
  }
}
BENCHMARK(BM_Build1MBFrom64KBPieces)->Unit(benchmark::kMillisecond);

void BM_IndexOfAtEndOf1MB(benchmark::State& state) {
  Test::LibraryVm vm;
  const NativeMethodRecord* indexOf = Record("indexOf");
  CountedValue text = Text(vm, Letters(kMegabyte) + kNeedle);
  CountedValue needle = vm.StringValue(kNeedle);
  for (auto _ : state) {
    CountedValue result;
    Call(vm, indexOf, &text, &result, 1, &needle);
    benchmark::DoNotOptimize(result.GetKind());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMegabyte));
}
BENCHMARK(BM_IndexOfAtEndOf1MB);

// The same three workloads in node; ns per operation.
const char kNodeScript[] =
    "const letters = (n) => { let a = []; for (let i = 0; i < n; ++i) a.push(String.fromCharCode(97 + i % 26));"
    " return a.join(''); };\n"
    "const time = (n, f) => { f(); const t = process.hrtime.bigint(); for (let i = 0; i < n; ++i) f();"
    " return Number(process.hrtime.bigint() - t) / n; };\n"
    "const mb = letters(1 << 20), piece = letters(64 << 10), hay = mb + 'needle!';\n"
    "let sink = 0;\n"
    "const concat = time(200, () => { const t = mb.concat('tail'); %FlattenString(t); sink += t.length; });\n"
    "const build = time(50, () => { let t = ''; for (let s = 0; s < (1 << 20); s += (64 << 10)) t = t.concat(piece);"
    " %FlattenString(t); sink += t.length; });\n"
    "const search = time(200, () => { sink += hay.indexOf('needle!'); });\n"
    "console.log(concat, build, search, sink > 0 ? '' : '-');\n";

void BM_NodeReference(benchmark::State& state) {
  const char* const kNode = "/usr/bin/node";
  if (access(kNode, X_OK) != 0) {
    state.SkipWithError("node is not installed");
    return;
  }
  double concat = 0, build = 0, search = 0;
  for (auto _ : state) {
    char path[] = "/tmp/vyx_bench_string_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) break;
    FILE* file = fdopen(fd, "w");
    if (!file) break;
    std::fputs(kNodeScript, file);
    std::fclose(file);
    FILE* pipe = popen((std::string(kNode) + " --allow-natives-syntax " + path).c_str(), "r");
    if (pipe) {
      if (std::fscanf(pipe, "%lf %lf %lf", &concat, &build, &search) != 3) concat = build = search = 0;
      pclose(pipe);
    }
    std::remove(path);
  }
  state.counters["node_concat_ns"] = concat;
  state.counters["node_build_ms"] = build / 1e6;
  state.counters["node_indexOf_ns"] = search;
}
BENCHMARK(BM_NodeReference)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
