// String members over 1 MB texts: concat of a short tail (a new 1 MB
// string each time), building 1 MB from 64 KB pieces, and indexOf of a
// text found only at the end. The pattern methods over a 10,000-item
// list ("key17=v17;..."): split by a RegExp and a global replace, each
// once without groups and once with groups (split: the separator; replace:
// two groups that the replacement swaps).
// Appends of three characters, 100,000 and 200,000 of them: through the
// VM (Haxe kernels of bench/as3/kernels: to a local, to a typed field,
// by concat) and into a kernel StringBuffer, the reference for linear
// growth; BM_AppendGrowth reports the ratios (200,000 against 100,000,
// and the VM against the buffer).
// BM_NodeReference runs the same work in node (when /usr/bin/node
// exists) and reports its times per operation as counters, for the
// ratios.
// Recorded (Release, one busy machine): split 2.3-2.9 ms (20,001 pieces)
// against node's 1.2-1.6 ms, with the group 3.9-5.1 ms (40,001 pieces)
// against 2.0-2.9 ms; replace 0.56-0.59 ms against 0.40-0.81 ms, with
// groups 0.9-1.5 ms against 1.9-2.3 ms. Interning the pieces takes most
// of a split.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "as3/lib/toplevel/RegExpClass.h"
#include "as3/lib/toplevel/StringClass.h"
#include "bench/as3/KernelsMovie.h"
#include "kernel/StringBuffer.h"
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

CountedValue Text(AS3::Test::LibraryVm& vm, const std::string& s) {
  CountedValue v;
  v.AssignString(vm->Intern(s.data(), s.size()));
  return v;
}

void Call(AS3::Test::LibraryVm& vm, const NativeMethodRecord* r, Value* self, Value* result, UInt32 argc, Value* argv) {
  r->Thunk(r, vm.Get(), self, result, argc, argv);
}

void BM_ConcatTailTo1MB(benchmark::State& state) {
  AS3::Test::LibraryVm vm;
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
  AS3::Test::LibraryVm vm;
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
  AS3::Test::LibraryVm vm;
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

// The pattern-method input: kItems items "key<i>=v<i>;".
constexpr int kItems = 10000;

std::string ItemList() {
  std::string s;
  for (int i = 0; i < kItems; ++i) s += "key" + std::to_string(i) + "=v" + std::to_string(i) + ";";
  return s;
}

CountedValue NewRegExp(AS3::Test::LibraryVm& vm, const char* source, const char* flags) {
  CountedValue args[2] = {vm.StringValue(source), vm.StringValue(flags)};
  CountedValue re;
  RegExpObject::Construct(vm.Get(), 2, args, &re);
  return re;
}

// split(new RegExp(source)) of the item list; the counter "pieces" is
// the result's length.
void SplitItems(benchmark::State& state, const char* source) {
  AS3::Test::LibraryVm vm;
  const NativeMethodRecord* split = Record("split");
  CountedValue text = Text(vm, ItemList());
  CountedValue re = NewRegExp(vm, source, "");
  double pieces = 0;
  for (auto _ : state) {
    CountedValue result;
    Call(vm, split, &text, &result, 1, &re);
    CountedValue length;
    vm->GetPropertyOfValue(result, vm.Public("length"), &length);
    if (!length.ToNumber(&pieces)) pieces = 0;
  }
  state.counters["pieces"] = pieces;
}

void BM_SplitByRegExp(benchmark::State& state) { SplitItems(state, "[=;]"); }
BENCHMARK(BM_SplitByRegExp)->Unit(benchmark::kMicrosecond);

void BM_SplitByRegExpWithGroups(benchmark::State& state) { SplitItems(state, "([=;])"); }
BENCHMARK(BM_SplitByRegExpWithGroups)->Unit(benchmark::kMicrosecond);

// replace(new RegExp(source, "g"), replacement) of the item list.
void ReplaceItems(benchmark::State& state, const char* source, const char* replacement) {
  AS3::Test::LibraryVm vm;
  const NativeMethodRecord* replace = Record("replace");
  CountedValue text = Text(vm, ItemList());
  CountedValue args[2] = {NewRegExp(vm, source, "g"), vm.StringValue(replacement)};
  for (auto _ : state) {
    CountedValue result;
    Call(vm, replace, &text, &result, 2, args);
    benchmark::DoNotOptimize(result.GetStringNode());
  }
}

void BM_ReplaceGlobal(benchmark::State& state) { ReplaceItems(state, "\\w+=\\w+", "pair"); }
BENCHMARK(BM_ReplaceGlobal)->Unit(benchmark::kMicrosecond);

void BM_ReplaceGlobalWithGroups(benchmark::State& state) { ReplaceItems(state, "(\\w+)=(\\w+)", "$2=$1"); }
BENCHMARK(BM_ReplaceGlobalWithGroups)->Unit(benchmark::kMicrosecond);

// Appends of three characters.

// kernel(n) once; false (and the state skipped) when it raised or built
// the wrong length.
bool RunAppendKernel(benchmark::State& state, const char* kernel, SInt32 n) {
  Bench::KernelsMovie& k = Bench::KernelsMovie::Get();
  if (!k.IsReady()) {
    state.SkipWithError("the kernels' movie did not load");
    return false;
  }
  CountedValue length;
  double d = 0;
  if (!k.Call(kernel, n, &length) || !length.ToNumber(&d) || d != 3.0 * n) {
    state.SkipWithError("the kernel raised or built the wrong length");
    return false;
  }
  return true;
}

size_t AppendToBuffer(SInt32 n) {
  StringBuffer buffer(Memory::GetGlobalHeap());
  for (SInt32 i = 0; i < n; ++i) buffer.Append("abc", 3);
  return buffer.GetSize();
}

void AppendThroughVm(benchmark::State& state, const char* kernel) {
  const SInt32 n = SInt32(state.range(0));
  for (auto _ : state)
    if (!RunAppendKernel(state, kernel, n)) return;
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_AppendToLocal(benchmark::State& state) { AppendThroughVm(state, "appendStrings"); }
BENCHMARK(BM_AppendToLocal)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_AppendToField(benchmark::State& state) { AppendThroughVm(state, "appendToField"); }
BENCHMARK(BM_AppendToField)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_ConcatInLoop(benchmark::State& state) { AppendThroughVm(state, "concatStrings"); }
BENCHMARK(BM_ConcatInLoop)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_AppendToStringBuffer(benchmark::State& state) {
  const SInt32 n = SInt32(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(AppendToBuffer(n));
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_AppendToStringBuffer)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Best of five runs of f, in ms.
template <typename F>
double BestMs(F f) {
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!f()) return 0;
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_AppendGrowth(benchmark::State& state) {
  double vm1 = 0, vm2 = 0, buf1 = 0, buf2 = 0;
  for (auto _ : state) {
    vm1 = BestMs([&] { return RunAppendKernel(state, "appendStrings", 100000); });
    vm2 = BestMs([&] { return RunAppendKernel(state, "appendStrings", 200000); });
    buf1 = BestMs([] { return AppendToBuffer(100000) != 0; });
    buf2 = BestMs([] { return AppendToBuffer(200000) != 0; });
  }
  if (vm1 <= 0 || buf1 <= 0) return;
  state.counters["vm_100k_ms"] = vm1;
  state.counters["vm_200k_ms"] = vm2;
  state.counters["vm_200k_over_100k"] = vm2 / vm1;
  state.counters["buffer_100k_ms"] = buf1;
  state.counters["buffer_200k_ms"] = buf2;
  state.counters["buffer_200k_over_100k"] = buf2 / buf1;
  state.counters["vm_over_buffer_200k"] = vm2 / buf2;
}
BENCHMARK(BM_AppendGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same workloads in node; ns per operation.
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
    "let items = ''; for (let i = 0; i < 10000; ++i) items += 'key' + i + '=v' + i + ';';\n"
    "const splitPlain = time(200, () => { sink += items.split(/[=;]/).length; });\n"
    "const splitGroups = time(200, () => { sink += items.split(/([=;])/).length; });\n"
    "const replacePlain = time(200, () => { const t = items.replace(/\\w+=\\w+/g, 'pair'); %FlattenString(t);"
    " sink += t.length; });\n"
    "const replaceGroups = time(200, () => { const t = items.replace(/(\\w+)=(\\w+)/g, '$2=$1'); %FlattenString(t);"
    " sink += t.length; });\n"
    "console.log(concat, build, search, splitPlain, splitGroups, replacePlain, replaceGroups, sink > 0 ? '' : '-');\n";

void BM_NodeReference(benchmark::State& state) {
  const char* const kNode = "/usr/bin/node";
  if (access(kNode, X_OK) != 0) {
    state.SkipWithError("node is not installed");
    return;
  }
  double concat = 0, build = 0, search = 0;
  double splitPlain = 0, splitGroups = 0, replacePlain = 0, replaceGroups = 0;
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
      if (std::fscanf(pipe, "%lf %lf %lf %lf %lf %lf %lf", &concat, &build, &search, &splitPlain, &splitGroups,
                      &replacePlain, &replaceGroups) != 7)
        concat = build = search = splitPlain = splitGroups = replacePlain = replaceGroups = 0;
      pclose(pipe);
    }
    std::remove(path);
  }
  state.counters["node_concat_ns"] = concat;
  state.counters["node_build_ms"] = build / 1e6;
  state.counters["node_indexOf_ns"] = search;
  state.counters["node_split_us"] = splitPlain / 1e3;
  state.counters["node_split_groups_us"] = splitGroups / 1e3;
  state.counters["node_replace_us"] = replacePlain / 1e3;
  state.counters["node_replace_groups_us"] = replaceGroups / 1e3;
}
BENCHMARK(BM_NodeReference)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
