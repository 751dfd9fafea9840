// The XML DOM builder over the expat parser under untrusted documents.
// Input layout: byte 0 picks the builder's bounds (depth and element
// count), the rest is the document. A recording handler parses the same
// bytes without bounds; the DOM must then exist exactly when the document
// is well-formed within the bounds, and hold what the parser reported.
// The same document read as a file (in the parser's read chunks), a
// builder reused for a second parse and the support state must agree.
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/MemoryFile.h"
#include "movie/load/FileOpener.h"
#include "xml/XmlDom.h"
#include "xml/XmlParserExpat.h"
#include "xml/XmlSupportState.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::XML;

namespace {

constexpr size_t kMaxInput = 1 << 16;

std::string Text(const String& s) { return std::string(s.ToCStr(), s.GetSize()); }

// Strict UTF-8: shortest forms, no surrogates, at most U+10FFFF.
bool IsUtf8(const std::string& s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0, n = s.size();
  while (i < n) {
    const unsigned b = p[i];
    size_t len;
    unsigned lo = 0x80, hi = 0xBF;
    if (b < 0x80) len = 1;
    else if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned c = p[i + k];
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += len;
  }
  return true;
}

struct Node {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::vector<size_t> Children;
  std::string Text;
};

// Records the parser's events as a tree, without bounds.
class RecordingHandler : public XmlParserHandler {
 public:
  bool StartDocument() override {
    FUZZ_CHECK(!mStarted);
    mStarted = true;
    return true;
  }
  bool EndDocument() override {
    FUZZ_CHECK(mStarted && !mEnded);
    mEnded = true;
    // The parser reports the end only for a complete document.
    FUZZ_CHECK(mOpen.empty() && !Nodes.empty());
    return true;
  }
  bool StartElement(const char* name, const char* const* attributes, UPInt attributeCount) override {
    FUZZ_CHECK(mStarted && !mEnded);
    FUZZ_CHECK(name && name[0]);
    // One root only.
    FUZZ_CHECK(!mOpen.empty() || Nodes.empty());
    Node node;
    node.Name = name;
    for (UPInt i = 0; i < attributeCount; ++i) {
      FUZZ_CHECK(attributes[i * 2] && attributes[i * 2 + 1]);
      node.Attributes.emplace_back(attributes[i * 2], attributes[i * 2 + 1]);
    }
    const size_t index = Nodes.size();
    if (!mOpen.empty()) Nodes[mOpen.back()].Children.push_back(index);
    Nodes.push_back(std::move(node));
    mOpen.push_back(index);
    if (mOpen.size() > MaxDepth) MaxDepth = mOpen.size();
    return true;
  }
  bool EndElement(const char* name) override {
    FUZZ_CHECK(!mOpen.empty());
    FUZZ_CHECK(Nodes[mOpen.back()].Name == name);
    mOpen.pop_back();
    return true;
  }
  bool Characters(const char* text, UPInt size) override {
    FUZZ_CHECK(mStarted && !mEnded);
    FUZZ_CHECK(size > 0 && text);
    if (!mOpen.empty()) Nodes[mOpen.back()].Text.append(text, size);
    return true;
  }
  const char* GetAbortReason() const override { return "never"; }

  std::vector<Node> Nodes;
  size_t MaxDepth = 0;

 private:
  std::vector<size_t> mOpen;
  bool mStarted = false;
  bool mEnded = false;
};

// Checks the element against the recorded node, and the DOM's own
// promises; answers the number of elements below and at element.
size_t CheckElement(const XmlElement* element, const std::vector<Node>& nodes, size_t index, size_t depth,
                    size_t maxDepth) {
  FUZZ_CHECK(element);
  FUZZ_CHECK(depth <= maxDepth);
  const Node& node = nodes[index];
  const std::string name = Text(element->GetName());
  FUZZ_CHECK(name == node.Name);
  FUZZ_CHECK(!name.empty() && std::strlen(name.c_str()) == name.size() && IsUtf8(name));
  FUZZ_CHECK(element->GetAttributeCount() == node.Attributes.size());
  for (UPInt i = 0; i < element->GetAttributeCount(); ++i) {
    const XmlAttribute& a = element->GetAttribute(i);
    FUZZ_CHECK(Text(a.Name) == node.Attributes[i].first);
    FUZZ_CHECK(Text(a.Value) == node.Attributes[i].second);
    FUZZ_CHECK(std::strlen(a.Value.ToCStr()) == a.Value.GetSize() && IsUtf8(Text(a.Value)));
    // Attribute names are distinct, so each finds itself.
    FUZZ_CHECK(element->FindAttribute(a.Name.ToCStr()) == &a.Value);
  }
  const std::string text = Text(element->GetText());
  FUZZ_CHECK(text == node.Text);
  FUZZ_CHECK(text.find('\0') == std::string::npos && IsUtf8(text));
  FUZZ_CHECK(element->GetChildCount() == node.Children.size());
  size_t count = 1;
  for (UPInt i = 0; i < element->GetChildCount(); ++i)
    count += CheckElement(element->GetChild(i), nodes, node.Children[i], depth + 1, maxDepth);
  return count;
}

bool SameElements(const XmlElement* a, const XmlElement* b) {
  if (!(a->GetName() == b->GetName()) || !(a->GetText() == b->GetText()) ||
      a->GetAttributeCount() != b->GetAttributeCount() || a->GetChildCount() != b->GetChildCount())
    return false;
  for (UPInt i = 0; i < a->GetAttributeCount(); ++i)
    if (!(a->GetAttribute(i).Name == b->GetAttribute(i).Name) ||
        !(a->GetAttribute(i).Value == b->GetAttribute(i).Value))
      return false;
  for (UPInt i = 0; i < a->GetChildCount(); ++i)
    if (!SameElements(a->GetChild(i), b->GetChild(i))) return false;
  return true;
}

bool SameDocuments(XmlDocument* a, XmlDocument* b) {
  if (!a || !b) return !a && !b;
  return SameElements(a->GetRoot(), b->GetRoot());
}

// Opens every path as the bytes given, so ParseFile reads them in chunks.
class MemoryOpener : public Vyx::FileOpener {
 public:
  MemoryOpener(const UInt8* data, size_t size) : mpData(data), mSize(size) {}
  FileObject* OpenFile(const char* path, SInt32, SInt32) override {
    return new MemoryFileObject(String(path), mpData, mSize);
  }

 private:
  const UInt8* mpData;
  size_t mSize;
};

void Run(const uint8_t* data, size_t size) {
  const UInt8 bounds = data[0];
  const UPInt maxDepth = (bounds & 0x10) ? XmlDomBuilder::kDefaultMaxDepth : UPInt(1 + (bounds & 0x0F));
  const UPInt maxElements = UPInt(1 + (bounds >> 5) * 9);
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t textSize = size - 1;

  Ptr<XmlParser> parser = Ptr<XmlParser>::Adopt(new XmlParserExpat(kMaxInput));
  FUZZ_CHECK(parser);
  RecordingHandler recorder;
  const bool wellFormed = parser->ParseString(text, textSize, &recorder);
  const bool withinBounds = recorder.MaxDepth <= maxDepth && recorder.Nodes.size() <= maxElements;

  XmlDomBuilder builder(maxDepth, maxElements);
  Ptr<XmlDocument> doc = Ptr<XmlDocument>::Adopt(builder.ParseString(parser.Get(), text, textSize));
  FUZZ_CHECK(bool(doc) == (wellFormed && withinBounds));
  FUZZ_CHECK(!builder.TakeDocument());
  if (doc) {
    FUZZ_CHECK(CheckElement(doc->GetRoot(), recorder.Nodes, 0, 1, maxDepth) == recorder.Nodes.size());
  }

  // Reuse of the builder, through the support state, gives the same.
  XmlSupportState support(parser.Get());
  FUZZ_CHECK(support.ParseString(text, textSize, &builder) == bool(doc));
  Ptr<XmlDocument> again = Ptr<XmlDocument>::Adopt(builder.TakeDocument());
  FUZZ_CHECK(SameDocuments(doc.Get(), again.Get()));

  // Read as a file in chunks; an empty file is not a usable file.
  if (textSize > 0) {
    Ptr<MemoryOpener> opener = Ptr<MemoryOpener>::Adopt(new MemoryOpener(data + 1, textSize));
    Ptr<XmlDocument> fromFile =
        Ptr<XmlDocument>::Adopt(builder.ParseFile(parser.Get(), "fuzz.xml", opener.Get()));
    FUZZ_CHECK(SameDocuments(doc.Get(), fromFile.Get()));
  }

  // A limit below the size refuses the document before parsing.
  if (textSize > 0) {
    Ptr<XmlParser> small = Ptr<XmlParser>::Adopt(new XmlParserExpat(textSize - 1));
    RecordingHandler untouched;
    FUZZ_CHECK(!small->ParseString(text, textSize, &untouched));
    FUZZ_CHECK(untouched.Nodes.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size < 1 || size > kMaxInput) return 0;
  // Every block of the global heap a run takes is given back.
  const UPInt blocks = Memory::GetGlobalHeap()->GetBlockCount();
  Run(data, size);
  FUZZ_CHECK(Memory::GetGlobalHeap()->GetBlockCount() == blocks);
  return 0;
}
