// The HTML parser and writer of text fields under untrusted input: parse,
// write, parse again. Input layout: byte 0 holds the settings (bit 0
// multiline, bit 1 condense white, bit 2 CR separators, bit 3 the style
// sheet below, bit 4 the text field's default formats as the base), the
// rest is the HTML text.
#include "fuzz/text/FuzzTextDocument.h"
#include "kernel/KernelSystem.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;

const char kStyles[] =
    "p{color:#FF0000;text-align:center} .c{font-size:20;font-weight:bold} a{text-decoration:underline}"
    "a:link{color:#0000FF} none{display:none} block{display:block} li{margin-left:10} span{kerning:true}";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size < 1 || size > kMaxInput) return 0;
  const UInt8 flags = data[0];
  TextStyleSheet styles;
  FUZZ_CHECK(styles.ParseCss(kStyles, sizeof kStyles - 1));
  CharFormat baseChar;
  baseChar.InitDefault();
  ParaFormat basePara;
  basePara.SetDefaults();

  TextDocument* d = TextDocument::Create(Memory::GetGlobalHeap(), nullptr);
  FUZZ_CHECK(d);
  if (flags & 4) d->SetCrSeparator(true);
  HtmlImageTagList images;
  const bool base = (flags & 16) != 0;
  const int result = HtmlParser::ParseUtf8(d, reinterpret_cast<const char*>(data + 1), size - 1, &images,
                                           (flags & 1) != 0, (flags & 2) != 0, (flags & 8) ? &styles : nullptr,
                                           base ? &baseChar : nullptr, base ? &basePara : nullptr);
  FUZZ_CHECK(result == (size > 1 ? 1 : 0));
  // The document ends with its terminator; every image tag names a
  // paragraph and holds its descriptor.
  FUZZ_CHECK(d->GetParagraphCount() > 0);
  const TextParagraph* last = d->GetLastParagraph();
  FUZZ_CHECK(last->HasEndChar() || last->EndsWithSeparator());
  for (UPInt i = 0; i < images.GetCount(); ++i) {
    FUZZ_CHECK(images[i].pImageDesc);
    FUZZ_CHECK(images[i].ParagraphId >= 0);
  }
  FuzzText::CheckRoundTrip(d);
  d->ReleaseLocal();
  return 0;
}
