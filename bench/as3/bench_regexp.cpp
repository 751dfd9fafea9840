// RegExp exec on a log-style text. BM_ExecLog: one pass runs a global
// exec loop (with two groups) over 5000 log lines until it returns null;
// BM_TestLines: a non-global test per line. BM_NodeReference runs the
// same passes in node (when /usr/bin/node is present) and reports its
// time per pass as the counters node_exec_ms and node_test_ms; compare
// them with the pass times of BM_ExecLog and BM_TestLines.
// Recorded (Release, one machine): exec pass 5.4-6.1 ms against node's
// 3.6-4.3 ms (ratio about 1.4); test pass 0.14-0.22 ms against node's
// 0.21-0.23 ms (ratio about 0.8).
#include "as3/lib/toplevel/RegExpClass.h"
#include "tests/as3/lib/LibraryVm.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr int kLines = 5000;
const char kPattern[] = "(\\w+)=(\\d+)ms";
const char kLinePattern[] = "ERROR \\[worker-\\d\\]";

// The same lines as the node script below makes.
std::string LogLine(int i) {
  static const char* const kLevels[] = {"INFO", "WARN", "ERROR", "DEBUG"};
  char line[160];
  std::snprintf(line, sizeof line, "2026-12-26 16:%02d:%02d %s [worker-%d] GET /api/item/%d status=%d took=%dms\n",
                i / 60 % 60, i % 60, kLevels[i % 4], i % 8, i * 7, 200 + (i % 5), 3 + (i * 13) % 400);
  return line;
}

std::string LogText() {
  std::string text;
  for (int i = 0; i < kLines; ++i) text += LogLine(i);
  return text;
}

void BM_ExecLog(benchmark::State& state) {
  Test::LibraryVm vm;
  ClassObject* cls = vm.Class("RegExp");
  CountedValue re;
  std::vector<CountedValue> args{vm.StringValue(kPattern), vm.StringValue("g")};
  cls->Construct(&re, 2, args.data(), false);
  RegExpObject* regexp = RegExpObject::FromValue(vm.Get(), re);
  const std::string log = LogText();
  const ScriptString text = vm->Intern(log.data(), log.size());
  int64_t matches = 0;
  for (auto _ : state) {
    regexp->SetLastIndex(0);
    for (;;) {
      CountedValue m;
      if (!regexp->Exec(text, &m) || m.IsNull()) break;
      ++matches;
    }
  }
  state.counters["matches_per_pass"] = double(matches) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(log.size()));
}
BENCHMARK(BM_ExecLog)->Unit(benchmark::kMillisecond);

void BM_TestLines(benchmark::State& state) {
  Test::LibraryVm vm;
  ClassObject* cls = vm.Class("RegExp");
  CountedValue re;
  std::vector<CountedValue> args{vm.StringValue(kLinePattern)};
  cls->Construct(&re, 1, args.data(), false);
  RegExpObject* regexp = RegExpObject::FromValue(vm.Get(), re);
  std::vector<ScriptString> lines;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = LogLine(i);
    lines.push_back(vm->Intern(line.data(), line.size()));
  }
  int64_t hits = 0;
  for (auto _ : state) {
    for (const ScriptString& line : lines) {
      RegExpMatch match;
      hits += regexp->Execute(line, &match) ? 1 : 0;
    }
  }
  state.counters["hits_per_pass"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_TestLines)->Unit(benchmark::kMillisecond);

const char kNodeScript[] = R"JS(
const levels = ['INFO', 'WARN', 'ERROR', 'DEBUG'];
const pad = (n) => String(n).padStart(2, '0');
let log = '';
const lines = [];
for (let i = 0; i < 5000; ++i) {
  const line = `2026-12-26 16:${pad(Math.floor(i / 60) % 60)}:${pad(i % 60)} ${levels[i % 4]} [worker-${i % 8}] ` +
               `GET /api/item/${i * 7} status=${200 + (i % 5)} took=${3 + (i * 13) % 400}ms\n`;
  lines.push(line);
  log += line;
}
function execPass() {
  const re = /(\w+)=(\d+)ms/g;
  let n = 0;
  while (re.exec(log) !== null) ++n;
  return n;
}
function testPass() {
  const re = /ERROR \[worker-\d\]/;
  let n = 0;
  for (const line of lines) if (re.test(line)) ++n;
  return n;
}
function time(pass) {
  for (let i = 0; i < 20; ++i) pass();
  const rounds = 200;
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < rounds; ++i) pass();
  return Number(process.hrtime.bigint() - t0) / rounds;
}
process.stdout.write(`${time(execPass)} ${time(testPass)}`);
)JS";

void BM_NodeReference(benchmark::State& state) {
  if (std::system("test -x /usr/bin/node") != 0) {
    state.SkipWithError("node is not installed");
    return;
  }
  const std::string file = "/tmp/bench_regexp_reference.js";
  FILE* f = std::fopen(file.c_str(), "w");
  if (!f) {
    state.SkipWithError("cannot write the node script");
    return;
  }
  std::fputs(kNodeScript, f);
  std::fclose(f);
  double execNs = 0;
  double testNs = 0;
  for (auto _ : state) {
    FILE* pipe = popen(("/usr/bin/node " + file).c_str(), "r");
    if (!pipe) break;
    if (std::fscanf(pipe, "%lf %lf", &execNs, &testNs) != 2) execNs = testNs = 0;
    pclose(pipe);
  }
  state.counters["node_exec_ms"] = execNs / 1e6;
  state.counters["node_test_ms"] = testNs / 1e6;
}
BENCHMARK(BM_NodeReference)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
