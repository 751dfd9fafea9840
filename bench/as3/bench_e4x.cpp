// E4X over one generated document of about 5 MB (a catalog of sections
// of items, each item with attributes, text children, a list of tags
// and a nested item): parsing it with XML(text), writing it back with
// toXMLString(), and the descendant queries ..item (elements by name)
// and ..@id (attributes) over the parsed tree, through the hooks the VM
// uses for the '..' operator; then toXMLString() of the ..item list.
// Measured (Release, 15 cores, other builds running; ranges of 4 runs):
// parse 150-360 ms (14-34 MB/s); toXMLString 1.0-3.6 s (1.6-5.7 MB/s,
// most of it in the string buffer's reallocations); ..item 12-31 ms
// (1.4-3.7 M items/s); ..@id 15-37 ms (1.2-2.9 M items/s); toXMLString of
// the ..item list 1.4-3.5 s (1.9-4.7 MB/s).
// Also a root declaring N namespaces that N children use, at N = 5,000
// and 50,000, to show that the work per declaration stays flat: parse
// 10-25 ms and 200-400 ms, toXMLString 7-9 ms and 170-230 ms (Release,
// other builds running; the rate drops as the tables outgrow the caches).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/CycleCollector.h"
#include "tests/as3/lib/LibraryVm.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

constexpr size_t kDocumentSize = 5 * 1024 * 1024;

std::string MakeDocument() {
  std::string text = "<catalog xmlns:m=\"urn:meta\">\n";
  char piece[512];
  for (unsigned i = 0; text.size() < kDocumentSize; ++i) {
    if (i % 100 == 0) {
      if (i) text += "  </section>\n";
      std::snprintf(piece, sizeof piece, "  <section name=\"s%u\">\n", i / 100);
      text += piece;
    }
    std::snprintf(piece, sizeof piece,
                  "    <item id=\"%u\" kind=\"%s\" m:rev=\"%u\"><title>Item %u &amp; friends</title>"
                  "<price currency=\"EUR\">%u.%02u</price><!-- note %u --><tags><tag>t%u</tag><tag>u%u</tag></tags>"
                  "<item id=\"%u.1\" kind=\"part\">part of %u</item></item>\n",
                  i, (i % 3) ? "plain" : "special", i % 7, i, i % 500, i % 100, i, i % 13, i % 17, i, i);
    text += piece;
  }
  text += "  </section>\n</catalog>\n";
  return text;
}

const std::string& Document() {
  static const std::string document = MakeDocument();
  return document;
}

// The parsed document; Undefined (and the benchmark skipped) when it did
// not parse.
CountedValue Parse(benchmark::State& state, Test::LibraryVm& vm, const Value& text) {
  CountedValue xml;
  if (!ConvertToXML(vm.Get(), text, &xml) || !AsXMLNode(xml) || !AsXMLNode(xml)->IsElement()) {
    vm->ClearException();
    state.SkipWithError("the document did not parse");
    xml.SetUndefined();
  }
  return xml;
}

void Collect(Test::LibraryVm& vm) { vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted); }

// Parses text in every iteration; the tree is freed outside the timing.
void ParseEachIteration(benchmark::State& state, Test::LibraryVm& vm, const Value& text) {
  for (auto _ : state) {
    CountedValue xml = Parse(state, vm, text);
    if (xml.IsUndefined()) return;
    state.PauseTiming();
    xml.SetUndefined();
    Collect(vm);
    state.ResumeTiming();
  }
}

void BM_Parse(benchmark::State& state) {
  Test::LibraryVm vm;
  ParseEachIteration(state, vm, vm.Bytes(Document()));
  state.SetBytesProcessed(SInt64(state.iterations()) * SInt64(Document().size()));
}

void BM_ToXMLString(benchmark::State& state) {
  Test::LibraryVm vm;
  const CountedValue xml = Parse(state, vm, vm.Bytes(Document()));
  XMLNode* root = AsXMLNode(xml);
  if (!root) return;
  UPInt written = 0;
  for (auto _ : state) {
    const ScriptString out = root->GetXMLString();
    if (!out.IsValid()) {
      state.SkipWithError("toXMLString raised");
      return;
    }
    written += out.GetSize();
  }
  state.SetBytesProcessed(SInt64(written));
}

// ..name (or ..@name) over the tree, items/second counting the nodes
// found.
void Descendants(benchmark::State& state, const char* text, bool attribute) {
  Test::LibraryVm vm;
  const CountedValue xml = Parse(state, vm, vm.Bytes(Document()));
  if (!AsXMLNode(xml)) return;
  Multiname name = vm.Public(text);
  if (attribute) name.SetFlags(name.GetFlags() | Multiname::kAttribute);
  XmlSupport* support = vm->GetXmlSupport();
  UInt64 found = 0;
  for (auto _ : state) {
    CountedValue v(xml);
    if (!support->Descendants(&v, name) || !AsXMLList(v)) {
      state.SkipWithError("the descendants query failed");
      return;
    }
    found += AsXMLList(v)->GetCount();
  }
  state.SetItemsProcessed(SInt64(found));
}

void BM_DescendantsByName(benchmark::State& state) { Descendants(state, "item", false); }

void BM_DescendantAttributes(benchmark::State& state) { Descendants(state, "id", true); }

// toXMLString() of the list that ..item gives (every item written with
// the namespaces of the list's target chain).
void BM_ListToXMLString(benchmark::State& state) {
  Test::LibraryVm vm;
  CountedValue items = Parse(state, vm, vm.Bytes(Document()));
  if (!AsXMLNode(items)) return;
  if (!vm->GetXmlSupport()->Descendants(&items, vm.Public("item")) || !AsXMLList(items)) {
    state.SkipWithError("the descendants query failed");
    return;
  }
  XMLListObject* list = AsXMLList(items);
  UPInt written = 0;
  for (auto _ : state) {
    const ScriptString out = list->GetXMLString();
    if (!out.IsValid()) {
      state.SkipWithError("toXMLString raised");
      return;
    }
    written += out.GetSize();
  }
  state.SetBytesProcessed(SInt64(written));
}

// A document whose root declares `declarations` namespaces, each used
// by one child element (its name) and by the next child's attribute, so
// that every lookup of a prefix or URI meets the whole set in scope.
std::string MakeNamespaceDocument(unsigned declarations) {
  std::string text = "<r";
  char piece[128];
  for (unsigned i = 0; i < declarations; ++i) {
    std::snprintf(piece, sizeof piece, " xmlns:p%u=\"urn:n%u\"", i, i);
    text += piece;
  }
  text += ">";
  for (unsigned i = 0; i < declarations; ++i) {
    std::snprintf(piece, sizeof piece, "<p%u:c p%u:a=\"%u\"/>", i, (i + 1) % declarations, i);
    text += piece;
  }
  text += "</r>";
  return text;
}

// Parse and toXMLString of the namespace document; the argument is the
// number of declarations, items/second counting them, so that linear
// work shows as the same rate at every size.
void BM_ParseManyNamespaces(benchmark::State& state) {
  Test::LibraryVm vm;
  const unsigned declarations = unsigned(state.range(0));
  ParseEachIteration(state, vm, vm.Bytes(MakeNamespaceDocument(declarations)));
  state.SetItemsProcessed(SInt64(state.iterations()) * SInt64(declarations));
}

void BM_ToXMLStringManyNamespaces(benchmark::State& state) {
  Test::LibraryVm vm;
  const unsigned declarations = unsigned(state.range(0));
  const CountedValue xml = Parse(state, vm, vm.Bytes(MakeNamespaceDocument(declarations)));
  XMLNode* root = AsXMLNode(xml);
  if (!root) return;
  for (auto _ : state) {
    if (!root->GetXMLString().IsValid()) {
      state.SkipWithError("toXMLString raised");
      return;
    }
  }
  state.SetItemsProcessed(SInt64(state.iterations()) * SInt64(declarations));
}

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToXMLString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescendantsByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescendantAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListToXMLString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseManyNamespaces)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToXMLStringManyNamespaces)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
