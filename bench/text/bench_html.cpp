// Reading the HTML of a text field: our parser filling a document against
// libxml2's HTML parser building its tree, over the same 1 MB text (the
// writer's own dialect: TEXTFORMAT, P, FONT, B, I, U and A elements with
// entities); and writing that document back.
#include "kernel/StringBuffer.h"
#include "text/HtmlParser.h"
#include "text/TextDocument.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <string>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// Built on the first call and then shared, so the benchmarks work on identical bytes; each one
// calls this before its timed loop, which keeps the building out of the measurement.
const std::string& FieldText() {
  static const std::string sText = [] {
    std::string s;
    // The size is tested only between paragraphs, so the text ends with a complete TEXTFORMAT
    // element, at or slightly past 1,048,576 bytes.
    for (int i = 0; s.size() < (1u << 20); ++i) {
      s += "<TEXTFORMAT LEADING=\"2\"><P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" "
           "COLOR=\"#000000\" KERNING=\"0\">Paragraph ";
      s += std::to_string(i);
      // The hex escapes spell two- and three-byte UTF-8 sequences. An escape takes in every hex
      // digit that follows, so \xA9 ends properly here only because t is not one.
      s += " of the field &amp; its <B>bold</B>, <I>italic</I> and <U>underlined</U> words; "
           "&lt;tags&gt; &quot;quoted&quot; &apos;text&apos;&nbsp;here.</FONT><FONT FACE=\"Arial\" SIZE=\"14\" "
           "COLOR=\"#336699\" KERNING=\"1\"><A HREF=\"http://example.com/?a=1&amp;b=2\">a link</A> and "
           "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 text.</FONT></P></TEXTFORMAT>";
    }
    return s;
  }();
  return sText;
}

void BM_HtmlParserParseUtf8(benchmark::State& state) {
  const std::string& html = FieldText();
  for (auto _ : state) {
    // Creating and releasing the document are timed too, matching the tree that libxml2 builds and
    // frees in each pass.
    TextDocument* d = TextDocument::Create(Memory::GetGlobalHeap(), nullptr);
    HtmlParser::ParseUtf8(d, html.data(), html.size(), nullptr, true, false, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(d->GetLength());
    d->ReleaseLocal();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}
BENCHMARK(BM_HtmlParserParseUtf8)->Unit(benchmark::kMillisecond);

void BM_Libxml2HtmlReadMemory(benchmark::State& state) {
  const std::string& html = FieldText();
  for (auto _ : state) {
    // The cast to int is lossless at about 1 MB. The flags silence reports about tags unknown to
    // HTML, such as TEXTFORMAT, whose printing would distort the timing.
    htmlDocPtr doc = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}
BENCHMARK(BM_Libxml2HtmlReadMemory)->Unit(benchmark::kMillisecond);

void BM_TextDocumentWriteHtml(benchmark::State& state) {
  const std::string& html = FieldText();
  TextDocument* d = TextDocument::Create(Memory::GetGlobalHeap(), nullptr);
  // Parsed once, outside the loop, so only the writing is timed.
  HtmlParser::ParseUtf8(d, html.data(), html.size(), nullptr, true, false, nullptr, nullptr, nullptr);
  StringBuffer out(Memory::GetGlobalHeap());
  for (auto _ : state) {
    d->WriteHtml(&out);
    benchmark::DoNotOptimize(out.GetSize());
  }
  // Counts bytes written, not parsed: the size after the last pass stands for every pass.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.GetSize()));
  d->ReleaseLocal();
}
BENCHMARK(BM_TextDocumentWriteHtml)->Unit(benchmark::kMillisecond);

}  // namespace
