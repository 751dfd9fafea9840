// ABC read speed in bytes per second: a generated block the size of a
// large movie's code and the Haxe test blocks, against memcpy of the same
// bytes.
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcParser.h"
#include "kernel/MessageLog.h"
#include "tests/as3/vm/AbcWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

// Strings, namespaces and multinames of a class library; per class an
// initializer pair, methods with two typed parameters, and a body each.
std::vector<uint8_t> MakeLargeBlock() {
  const uint32_t kStrings = 40000, kNamespaces = 2000, kClasses = 4000, kMethodsPerClass = 8;
  // Each class owns ten consecutive methods: class c has its instance initializer at 10c, its
  // static initializer at 10c + 1 and its methods from 10c + 2. Class 3 uses 30, 31 and 32 to 39,
  // and the loops below must keep to this numbering.
  const uint32_t kMethods = kClasses * (kMethodsPerClass + 2);
  AbcWriter w;
  w.Version();
  // A constant pool's count is one more than the entries written, because entry 0 is implicit in
  // the format: 1000 is followed by 999 integers. The pool loops start at 1 for this reason.
  w.U30(1000);
  for (uint32_t i = 1; i < 1000; ++i) w.U30(i * 7919u);
  w.U30(0);
  w.U30(500);
  for (uint32_t i = 1; i < 500; ++i) w.Double(i * 0.5);
  w.U30(kStrings);
  for (uint32_t i = 1; i < kStrings; ++i) w.Str("identifier_" + std::to_string(i));
  w.U30(kNamespaces);
  for (uint32_t i = 1; i < kNamespaces; ++i) w.U8(0x16).U30(i);
  w.U30(2).U30(3).U30(1).U30(2).U30(3);
  w.U30(kStrings);
  // The namespace index stays within 1 to 1999 and never becomes 0: i = 1998 gives 1999, i = 1999
  // gives 1 again.
  for (uint32_t i = 1; i < kStrings; ++i) w.U8(0x07).U30(1 + i % (kNamespaces - 1)).U30(i);
  w.U30(kMethods);
  // Flag 0x08 announces optional parameters, so a count and a value with its kind must follow:
  // here one default, entry 1 of the integer pool.
  for (uint32_t i = 0; i < kMethods; ++i) w.U30(2).U30(1 + i % 100).U30(2).U30(3).U30(0).U8(0x08).U30(1).U30(1).U8(0x03);
  w.U30(0);
  w.U30(kClasses);
  for (uint32_t c = 0; c < kClasses; ++c) {
    w.U30(1 + c).U30(0).U8(0).U30(0).U30(c * (kMethodsPerClass + 2));
    w.U30(kMethodsPerClass);
    for (uint32_t m = 0; m < kMethodsPerClass; ++m)
      w.U30(100 + m).U8(0x01).U30(m + 1).U30(c * (kMethodsPerClass + 2) + 2 + m);
  }
  // The slot ends with value index 0, after which the format has no kind byte; a non-zero index
  // would need one.
  for (uint32_t c = 0; c < kClasses; ++c) w.U30(c * (kMethodsPerClass + 2) + 1).U30(1).U30(5000 + c).U8(0).U30(1).U30(2).U30(0);
  w.U30(1).U30(0).U30(0);
  w.U30(kMethods);
  for (uint32_t i = 0; i < kMethods; ++i) {
    w.U30(i).U30(4).U30(3).U30(1).U30(2).U30(40);
    for (int k = 0; k < 40; ++k) w.U8(uint8_t(0x20 + k));
    w.U30(i % 8 == 0 ? 1 : 0);
    if (i % 8 == 0) w.U30(0).U30(10).U30(20).U30(0).U30(0);
    w.U30(0);
  }
  return w.Data();
}

std::vector<std::vector<uint8_t>> HaxeBlocks() {
  std::vector<std::vector<uint8_t>> blocks;
  const std::string dir = std::string(VYX_SOURCE_DIR) + "/fuzz/corpus/abc/";
  for (const char* name : {"AbcShapes.abc", "AbcVectors.abc"}) {
    std::ifstream in(dir + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    // A file that cannot be opened yields no bytes and is left out; without either file the
    // benchmarks skip.
    if (!bytes.empty()) blocks.emplace_back(bytes.begin(), bytes.end());
  }
  return blocks;
}

const std::vector<std::vector<uint8_t>>& Blocks(int which) {
  // Both sets are built on the first call, whichever is asked for, and kept, so the timed loops
  // contain no generation or file reading.
  static const std::vector<std::vector<uint8_t>> sLarge = {MakeLargeBlock()};
  static const std::vector<std::vector<uint8_t>> sHaxe = HaxeBlocks();
  return which == 0 ? sLarge : sHaxe;
}

int64_t TotalBytes(const std::vector<std::vector<uint8_t>>& blocks) {
  int64_t n = 0;
  for (const auto& b : blocks) n += int64_t(b.size());
  return n;
}

void BM_AbcRead(benchmark::State& state) {
  const auto& blocks = Blocks(int(state.range(0)));
  if (blocks.empty()) return state.SkipWithError("no blocks");
  for (auto _ : state) {
    for (const auto& b : blocks) {
      AbcFile* file = new AbcFile;
      AbcParser parser(b.data(), UInt32(b.size()), MessageLog::GetDefaultLog());
      if (!parser.ReadFile(file)) state.SkipWithError("block rejected");
      benchmark::DoNotOptimize(file->MethodBodies.GetSize());
      file->Release();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes(blocks));
}
BENCHMARK(BM_AbcRead)->Arg(0)->Arg(1);

void BM_Memcpy(benchmark::State& state) {
  const auto& blocks = Blocks(int(state.range(0)));
  if (blocks.empty()) return state.SkipWithError("no blocks");
  std::vector<uint8_t> out(blocks[0].size());
  for (auto _ : state) {
    for (const auto& b : blocks) {
      // Shrinking keeps the capacity, so passes after the first allocate nothing.
      out.resize(b.size());
      std::memcpy(out.data(), b.data(), b.size());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes(blocks));
}
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1);

}  // namespace
