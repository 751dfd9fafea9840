// The CSS style sheet under untrusted input: every style the parse made is
// found by its key, and an HTML text naming every style as a tag and a
// class parses, writes and parses again. The whole input is CSS text.
#include "fuzz/text/FuzzTextDocument.h"
#include "kernel/KernelSystem.h"
#include "kernel/Utf8.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  TextStyleSheet sheet;
  sheet.ParseCss(reinterpret_cast<const char*>(data), size);

  std::string html;
  UPInt count = 0;
  sheet.GetStyleTable().ForEach([&](const TextStyleSheet::StyleEntry& e) {
    ++count;
    const std::string name(e.Key.Name.ToCStr(), e.Key.Name.GetSize());
    FUZZ_CHECK(sheet.GetStyle(e.Key.Type, name.data(), SPInt(name.size())) == e.pStyle);
    FUZZ_CHECK(e.Key.Hash == String::HashText(name.data(), name.size(), 5381) + UInt32(e.Key.Type));
    if (e.Key.Type == TextStyleSheet::kSelector_Class) {
      html += "<p class=\"" + name + "\">x</p><span class=\"" + name + "\">y</span>";
    } else {
      html += "<" + name + ">z</" + name + ">";
    }
  });
  FUZZ_CHECK(count == sheet.GetStyleTable().GetSize());

  TextDocument* d = TextDocument::Create(Memory::GetGlobalHeap(), nullptr);
  FUZZ_CHECK(d);
  HtmlImageTagList images;
  HtmlParser::ParseUtf8(d, html.data(), html.size(), &images, true, false, &sheet, nullptr, nullptr);
  FuzzText::CheckRoundTrip(d);
  d->ReleaseLocal();
  return 0;
}
