// URLVariables decoding under untrusted text (a loaded "variables" file or
// a script's argument): the input is decoded into pairs, which must be
// well-formed UTF-8 and no more than the text's '&' count plus one. The
// pairs are then written back as toString writes them and decoded again:
// pairs without a NUL or a character U+0080 to U+00FF (which the writer
// gives one code-point escape that reads back as a lone byte) come back
// unchanged.
#include <string>
#include <utility>
#include <vector>

#include "as3/lib/flash_net/URLVariables.h"
#include "as3/lib/toplevel/Pcre2Adapter.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/Utf8.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr size_t kMaxInput = 1 << 14;

typedef std::vector<std::pair<std::string, std::string>> Pairs;

class Recorder : public UrlVariablesSink {
 public:
  Pairs Seen;
  bool OnVariable(const char* name, UPInt nameSize, const char* value, UPInt valueSize) override {
    FUZZ_CHECK(IsValidUtf8(name, nameSize));
    FUZZ_CHECK(IsValidUtf8(value, valueSize));
    Seen.emplace_back(std::string(name, nameSize), std::string(value, valueSize));
    return true;
  }
};

// No NUL and no character of U+0080 to U+00FF.
bool RoundTrips(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const Char32 ch = Utf8::DecodeNextChar(&p, end);
    if (ch == 0 || (ch >= 0x80 && ch <= 0xFF)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  Recorder first;
  FUZZ_CHECK(DecodeUrlVariables(text, size, &first));
  size_t ampersands = 0;
  for (size_t i = 0; i < size; ++i) ampersands += text[i] == '&';
  FUZZ_CHECK(first.Seen.size() <= ampersands + 1);

  StringBuffer written;
  Pairs kept;
  for (const auto& pair : first.Seen) {
    if (!RoundTrips(pair.first) || !RoundTrips(pair.second)) continue;
    kept.push_back(pair);
    FUZZ_CHECK(AppendUrlVariable(&written, pair.first.data(), pair.first.size(), pair.second.data(),
                                 pair.second.size()));
  }
  for (UPInt i = 0; i < written.GetSize(); ++i) FUZZ_CHECK(static_cast<unsigned char>(written.ToCStr()[i]) < 0x80);
  // A final '&' ends the last pair even when its name is empty.
  FUZZ_CHECK(written.Append("&", 1));
  Recorder second;
  FUZZ_CHECK(DecodeUrlVariables(written.ToCStr(), written.GetSize(), &second));
  if (kept.empty()) {
    // Only the final '&': one empty pair.
    FUZZ_CHECK(second.Seen.size() == 1 && second.Seen[0].first.empty() && second.Seen[0].second.empty());
  } else {
    FUZZ_CHECK(second.Seen == kept);
  }
  return 0;
}
