// The engine's block heap against glibc malloc/free on one trace of 10^6
// allocations and frees (16 B to 64 KB, log-uniform, at most 2048 live),
// and an engine clock reading against a bare clock_gettime.
#include "audio/src/krel_blockheap.h"
#include "audio/src/krel_os_misc.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace {

struct Op {
  uint32_t slot;
  uint32_t size;  // 0: free the slot
};

constexpr size_t kOps = 1000000;
constexpr uint32_t kSlots = 2048;

const std::vector<Op> &trace() {
  static const std::vector<Op> ops = [] {
    std::vector<Op> out;
    out.reserve(kOps + kSlots);
    std::mt19937 random(2026);
    std::vector<uint32_t> live, idle;
    for (uint32_t i = 0; i < kSlots; ++i) idle.push_back(kSlots - 1 - i);
    std::uniform_real_distribution<double> logSize(std::log(16.0), std::log(65536.0));
    while (out.size() < kOps) {
      if (!idle.empty() && (live.empty() || random() % 100 < 52)) {
        uint32_t slot = idle.back();
        idle.pop_back();
        live.push_back(slot);
        out.push_back({slot, static_cast<uint32_t>(std::exp(logSize(random)))});
      } else {
        size_t at = random() % live.size();
        out.push_back({live[at], 0});
        idle.push_back(live[at]);
        live[at] = live.back();
        live.pop_back();
      }
    }
    for (uint32_t slot : live) out.push_back({slot, 0});
    return out;
  }();
  return ops;
}

struct MallocApi {
  void *alloc(uint32_t n) { return std::malloc(n); }
  void free(void *p) { std::free(p); }
};

struct BlockHeapApi {
  std::vector<unsigned char> region = std::vector<unsigned char>(256u << 20);
  Krel::BlockHeap *heap = Krel::BlockHeap::create(region.data(), static_cast<uint32_t>(region.size()));
  void *alloc(uint32_t n) { return heap->malloc(n); }
  void free(void *p) { heap->free(p); }
};

template <typename Api>
void BM_Trace(benchmark::State &state) {
  const std::vector<Op> &ops = trace();
  Api api;
  std::vector<void *> slots(kSlots, nullptr);
  for (auto _ : state) {
    for (const Op &op : ops) {
      if (op.size) {
        void *p = api.alloc(op.size);
        if (!p) {
          state.SkipWithError("allocation failed");
          return;
        }
        static_cast<unsigned char *>(p)[0] = 1;
        slots[op.slot] = p;
      } else {
        api.free(slots[op.slot]);
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ops.size()));
}

void BM_KrelMicroseconds(benchmark::State &state) {
  for (auto _ : state) {
    uint32_t value;
    KREL_OS_Time_GetMicroseconds(&value);
    benchmark::DoNotOptimize(value);
  }
}

void BM_ClockGettime(benchmark::State &state) {
  for (auto _ : state) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    benchmark::DoNotOptimize(now);
  }
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Trace, MallocApi)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Trace, BlockHeapApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KrelMicroseconds);
BENCHMARK(BM_ClockGettime);

// On the development machine (Release, shared with other jobs) the trace
// took 66.3 ms in the block heap against 65.7 ms in glibc (ratio 1.01), and
// a microsecond reading 34.3 ns against 27.6 ns for clock_gettime alone
// (ratio 1.24).
