// Restrict patterns under untrusted input: the range set stays sorted,
// disjoint, merged and non-empty per range, lookups agree with it, and a
// purged text holds only characters the set lets in as they are (a second
// purge changes nothing). The first byte is the pattern's size in bytes,
// the pattern follows, the rest is the UTF-8 text purged.
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/StringBuffer.h"
#include "text/TextDocument.h"
#include "text/TextRestrict.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 14;

void CheckRanges(const CharRangeSet& set) {
  for (UPInt i = 0; i < set.GetCount(); ++i) {
    const CharRange& r = set[i];
    FUZZ_CHECK(r.Length > 0 && r.Start >= 0 && r.Value == 0);
    // Touching ranges of one value would have merged.
    if (i > 0) FUZZ_CHECK(set[i - 1].End() < r.Start);
    const SInt32 probes[4] = {r.Start - 1, r.Start, SInt32(r.End() - 1), SInt32(r.End())};
    FUZZ_CHECK(set.Find(probes[1]) == SPInt(i) && set.Find(probes[2]) == SPInt(i));
    FUZZ_CHECK(set.FindNearest(probes[1]) == i);
    if (i == 0 || set[i - 1].End() < probes[0]) FUZZ_CHECK(set.Find(probes[0]) == -1);
    if (i + 1 == set.GetCount() || set[i + 1].Start > probes[3]) FUZZ_CHECK(set.Find(probes[3]) == -1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size == 0 || size > kMaxInput) return 0;
  const size_t patternSize = data[0] < size - 1 ? data[0] : size - 1;
  const char* pattern = reinterpret_cast<const char*>(data + 1);
  TextRestrict restrict;
  FUZZ_CHECK(restrict.SetPattern(pattern, patternSize));
  CheckRanges(restrict.GetRanges());

  TextDocument* doc = TextDocument::Create(Memory::GetGlobalHeap(), nullptr);
  FUZZ_CHECK(doc);
  doc->SetText(pattern + patternSize, SPInt(size - 1 - patternSize));
  const UPInt before = doc->GetLength();
  restrict.Purge(doc);
  FUZZ_CHECK(doc->GetLength() <= before);
  WideStringBuffer text;
  FUZZ_CHECK(doc->GetText(&text));
  for (UPInt i = 0; i < text.GetLength(); ++i) {
    Char32 allowed = 0;
    FUZZ_CHECK(restrict.IsAllowed(text.ToWStr()[i], &allowed) && allowed == text.ToWStr()[i]);
  }
  FUZZ_CHECK(!restrict.Purge(doc));
  doc->ReleaseLocal();
  return 0;
}
