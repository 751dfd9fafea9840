// Writing E4X nodes as XML text: escaping, namespace prefixes and
// declarations, pretty printing, deep trees, and parsed real documents
// written back.
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/as3/lib/toplevel/e4x/E4XTestSupport.h"
#include "tests/support/TempDir.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

class XMLSerializerTest : public E4XTest {
 protected:
  void SetUp() override { Settings().PrettyPrinting = false; }
  void TearDown() override { vm->SetDefaultXmlNamespace(nullptr); }

  std::string Write(XMLNode* node, SInt32 indent = 0, const NamespaceArray* ancestors = nullptr,
                    const NamespaceArray* extra = nullptr) {
    StringBuffer out(vm->GetHeap());
    EXPECT_TRUE(node->AppendXMLString(&out, indent, ancestors, extra));
    return std::string(out.ToCStr(), out.GetSize());
  }
  GcRef<XMLElementNode> ElementIn(NamespaceObject* ns, const char* name, XMLElementNode* parent = nullptr) {
    return Element(name, parent, ns);
  }
  GcRef<XMLNode> Pi(const char* target, const char* data) {
    return GcRef<XMLNode>::Adopt(XMLProcessingInstructionNode::Create(vm.Get(), vm.Str(target), vm.Str(data), nullptr));
  }
  ScriptString Bytes(const std::string& bytes) { return vm->Intern(bytes.data(), bytes.size()); }
  std::string EscapedText(const std::string& text) {
    StringBuffer out(vm->GetHeap());
    EXPECT_TRUE(XMLNode::EscapeText(&out, Bytes(text)));
    return std::string(out.ToCStr(), out.GetSize());
  }
  std::string EscapedAttribute(const std::string& text) {
    StringBuffer out(vm->GetHeap());
    EXPECT_TRUE(XMLNode::EscapeAttributeValue(&out, Bytes(text)));
    return std::string(out.ToCStr(), out.GetSize());
  }
  std::vector<std::string> Undeclared(XMLNode* node, const XMLNode* stop) {
    StringNodeSet set(vm->GetHeap());
    EXPECT_TRUE(node->CollectUndeclaredPrefixes(&set, stop));
    std::vector<std::string> prefixes;
    set.ForEach([&](const ScriptStringNode* n) { prefixes.emplace_back(n->pData, n->Size); });
    std::sort(prefixes.begin(), prefixes.end());
    return prefixes;
  }
};

TEST_F(XMLSerializerTest, TextAndAttributeValuesEscapeTheirOwnSets) {
  struct Case {
    std::string In, Text, Attribute;
  };
  const Case kCases[] = {
      {"", "", ""},
      {"plain words", "plain words", "plain words"},
      {"\"&'<", "&quot;&amp;&apos;&lt;", "&quot;&amp;&apos;&lt;"},
      {"a>b", "a&gt;b", "a>b"},
      {"\t\n\r", "\t\n\r", "&#x9;&#xA;&#xD;"},
      {"x\ty\nz>", "x\ty\nz&gt;", "x&#x9;y&#xA;z>"},
      {"\xC3\xA9\xF0\x9D\x84\x9E<", "\xC3\xA9\xF0\x9D\x84\x9E&lt;", "\xC3\xA9\xF0\x9D\x84\x9E&lt;"},
      // Malformed UTF-8 becomes the replacement character.
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
      {"&\xC3", "&amp;\xEF\xBF\xBD", "&amp;\xEF\xBF\xBD"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(EscapedText(c.In), c.Text) << c.In;
    EXPECT_EQ(EscapedAttribute(c.In), c.Attribute) << c.In;
  }
}

TEST_F(XMLSerializerTest, LeavesAreWrittenByKind) {
  GcRef<XMLElementNode> a = Element("a");
  ASSERT_TRUE(a->AddAttribute(nullptr, vm.Str("k"), vm.Str("1\t<2>")));
  const std::pair<GcRef<XMLNode>, std::string> kCases[] = {
      {Text("a<b>&c"), "a&lt;b&gt;&amp;c"},
      // Comments and processing instructions are not escaped.
      {Comment(" a<&>\"b "), "<!-- a<&>\"b -->"},
      {Pi("t", "x<&\"y"), "<?t x<&\"y?>"},
      {Pi("t", ""), "<?t ?>"},
      {GcRef<XMLNode>(a->GetAttribute(0)), "1&#x9;&lt;2>"},
      {GcRef<XMLNode>::Adopt(XMLNode::CreateBase(vm.Get())), ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(Write(c.first.Get()), c.second) << c.second;
  EXPECT_EQ(XmlText(a.Get()), "<a k=\"1&#x9;&lt;2>\"/>");
}

TEST_F(XMLSerializerTest, LeavesAreIndentedOnlyUnderLayout) {
  GcRef<XMLNode> comment = Comment("c");
  Settings().PrettyPrinting = true;
  EXPECT_EQ(Write(comment.Get(), 13), "             <!--c-->");
  Settings().PrettyIndent = -1;
  EXPECT_EQ(Write(comment.Get(), 13), "<!--c-->");
  Settings().PrettyPrinting = false;
  Settings().PrettyIndent = 2;
  EXPECT_EQ(Write(comment.Get(), 13), "<!--c-->");
}

TEST_F(XMLSerializerTest, TextIsTrimmedWhilePrettyPrinting) {
  GcRef<XMLNode> text = Text(" \t x < y \n");
  EXPECT_EQ(Write(text.Get()), " \t x &lt; y \n");
  Settings().PrettyPrinting = true;
  EXPECT_EQ(Write(text.Get()), "x &lt; y");
  Settings().PrettyIndent = -4;
  EXPECT_EQ(Write(text.Get()), "x &lt; y");
}

TEST_F(XMLSerializerTest, ElementInTheDefaultXmlNamespaceHasNoPrefix) {
  GcRef<NamespaceObject> d = Ns("urn:d", "d");
  vm->SetDefaultXmlNamespace(d.Get());
  GcRef<XMLElementNode> e = ElementIn(d.Get(), "e");
  ASSERT_TRUE(e->AddDeclaration(d.Get()));
  ElementIn(d.Get(), "f", e.Get());
  EXPECT_EQ(XmlText(e.Get()), "<e xmlns=\"urn:d\"><f/></e>");
  // Another prefix of the same URI is not the default namespace.
  GcRef<XMLElementNode> g = ElementIn(Ns("urn:d", "g").Get(), "g");
  EXPECT_EQ(XmlText(g.Get()), "<g:g xmlns:g=\"urn:d\"/>");
}

TEST_F(XMLSerializerTest, AttributesComeBeforeDeclarations) {
  GcRef<XMLElementNode> a = Element("a");
  ASSERT_TRUE(a->AddAttribute(nullptr, vm.Str("b"), vm.Str("1")));
  ASSERT_TRUE(a->AddDeclaration(Ns("urn:p", "p").Get()));
  ASSERT_TRUE(a->AddAttribute(Ns("urn:q", "q").Get(), vm.Str("c"), vm.Str("2")));
  EXPECT_EQ(XmlText(a.Get()), "<a b=\"1\" q:c=\"2\" xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"/>");
}

TEST_F(XMLSerializerTest, NamespaceWithoutPrefixGetsAFreePrefix) {
  GcRef<NamespaceObject> x = Ns("urn:x");
  // Nothing in scope: the default namespace.
  EXPECT_EQ(XmlText(ElementIn(x.Get(), "a").Get()), "<a xmlns=\"urn:x\"/>");

  // The empty prefix taken: aaa; aaa taken too: aaaaaa.
  GcRef<XMLElementNode> r = ElementIn(Ns("urn:y", "").Get(), "r");
  ASSERT_TRUE(r->AddDeclaration(Ns("urn:y", "").Get()));
  ElementIn(x.Get(), "c", r.Get());
  GcRef<XMLElementNode> s = Element("s", r.Get());
  ASSERT_TRUE(s->AddDeclaration(Ns("urn:z", "aaa").Get()));
  ElementIn(x.Get(), "d", s.Get());
  EXPECT_EQ(XmlText(r.Get()),
            "<r xmlns=\"urn:y\"><aaa:c xmlns:aaa=\"urn:x\"/>"
            "<s xmlns:aaa=\"urn:z\"><aaaaaa:d xmlns:aaaaaa=\"urn:x\"/></s></r>");
}

TEST_F(XMLSerializerTest, PrefixesInScopeAreReusedAndNotRedeclared) {
  GcRef<NamespaceObject> p = Ns("urn:p", "p");
  GcRef<XMLElementNode> r = ElementIn(p.Get(), "r");
  ASSERT_TRUE(r->AddDeclaration(p.Get()));
  // Same URI under another prefix: written with the prefix in scope.
  GcRef<XMLElementNode> c = ElementIn(Ns("urn:p", "q").Get(), "c", r.Get());
  ASSERT_TRUE(c->AddAttribute(p.Get(), vm.Str("k"), vm.Str("v")));
  // A declaration already in scope is not repeated.
  GcRef<XMLElementNode> d = ElementIn(p.Get(), "d", r.Get());
  ASSERT_TRUE(d->AddDeclaration(p.Get()));
  // Namespaces with the empty URI are never declared.
  GcRef<XMLElementNode> e = Element("e", r.Get());
  ASSERT_TRUE(e->AddAttribute(nullptr, vm.Str("k"), vm.Str("v")));
  EXPECT_EQ(XmlText(r.Get()), "<p:r xmlns:p=\"urn:p\"><p:c p:k=\"v\"/><p:d/><e k=\"v\"/></p:r>");
}

TEST_F(XMLSerializerTest, AttributeNamespacesAlwaysGetAPrefix) {
  // An attribute without prefix is in no namespace, so a namespaced one
  // never takes the empty prefix, even when it is free or in scope.
  GcRef<XMLElementNode> a = Element("a");
  ASSERT_TRUE(a->AddAttribute(Ns("urn:x").Get(), vm.Str("k"), vm.Str("1")));
  EXPECT_EQ(XmlText(a.Get()), "<a aaa:k=\"1\" xmlns:aaa=\"urn:x\"/>");

  GcRef<NamespaceObject> d = Ns("urn:d", "");
  GcRef<XMLElementNode> b = ElementIn(d.Get(), "b");
  ASSERT_TRUE(b->AddDeclaration(d.Get()));
  ASSERT_TRUE(b->AddAttribute(d.Get(), vm.Str("k"), vm.Str("1")));
  EXPECT_EQ(XmlText(b.Get()), "<b aaa:k=\"1\" xmlns=\"urn:d\" xmlns:aaa=\"urn:d\"/>");

  // Another prefix of the URI in scope serves.
  ASSERT_TRUE(b->AddDeclaration(Ns("urn:d", "p").Get()));
  EXPECT_EQ(XmlText(b.Get()), "<b p:k=\"1\" xmlns=\"urn:d\" xmlns:p=\"urn:d\"/>");

  // The XML namespace is bound to xml only.
  GcRef<XMLElementNode> c = Element("c");
  ASSERT_TRUE(c->AddAttribute(Ns("http://www.w3.org/XML/1998/namespace").Get(), vm.Str("lang"), vm.Str("en")));
  EXPECT_EQ(XmlText(c.Get()), "<c xml:lang=\"en\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>");
}

TEST_F(XMLSerializerTest, NamespaceUrisAreWrittenAsAttributeText) {
  struct Case {
    const char* uri;
    const char* written;
  };
  const Case cases[] = {
      {"urn:a\"b", "urn:a&quot;b"},
      {"urn:a&b", "urn:a&amp;b"},
      {"urn:a<b>", "urn:a&lt;b>"},
      {"urn:'\t\n", "urn:&apos;&#x9;&#xA;"},
  };
  for (const Case& c : cases) {
    GcRef<XMLElementNode> e = ElementIn(Ns(c.uri, "p").Get(), "e");
    ElementIn(Ns(c.uri).Get(), "f", e.Get());
    const std::string text = XmlText(e.Get());
    EXPECT_EQ(text, std::string("<p:e xmlns:p=\"") + c.written + "\"><p:f/></p:e>") << c.uri;
    // Read back, the element has the URI it was written with.
    const CountedValue back = Xml(text.c_str());
    ASSERT_TRUE(AsXMLNode(back) && AsXMLNode(back)->IsElement()) << c.uri << ": " << vm.TakeError().first;
    EXPECT_EQ(Str(AsXMLNode(back)->GetNamespace()->GetUri()), c.uri);
  }
}

TEST_F(XMLSerializerTest, AncestorAndExtraNamespaces) {
  GcRef<NamespaceObject> p = Ns("urn:p", "p");
  GcRef<XMLElementNode> a = ElementIn(p.Get(), "a");
  ElementIn(p.Get(), "c", a.Get());
  NamespaceArray ancestors, extra;
  ASSERT_TRUE(ancestors.PushBack(p.Get()));
  ASSERT_TRUE(extra.PushBack(Ns("urn:e", "e").Get()));
  ASSERT_TRUE(extra.PushBack(p.Get()));
  // Declared around the element: not repeated; the extra ones are
  // declared once, on the element.
  EXPECT_EQ(Write(a.Get(), 0, &ancestors, &extra), "<p:a xmlns:e=\"urn:e\"><p:c/></p:a>");
  EXPECT_EQ(Write(a.Get(), 0, nullptr, &extra), "<p:a xmlns:e=\"urn:e\" xmlns:p=\"urn:p\"><p:c/></p:a>");
  // A prefix the element declares itself keeps its URI.
  ASSERT_TRUE(a->AddDeclaration(Ns("urn:own", "e").Get()));
  EXPECT_EQ(Write(a.Get(), 0, &ancestors, &extra), "<p:a xmlns:e=\"urn:own\"><p:c/></p:a>");
}

TEST_F(XMLSerializerTest, ManyDeclarationsInScopeAreReusedByEveryChild) {
  // Every child finds its prefixes in scope. A second prefix that one
  // child declares for a URI in scope is declared but not seen below it:
  // the first prefix names the URI, and the grandchild declares q again.
  constexpr int kCount = 2000;
  const std::string head = WideNamespaceDocument(kCount);
  const std::string text = head + "<q:c xmlns:q=\"u7\"><q:d xmlns:q=\"u7\"/></q:c><q:e xmlns:q=\"u8\"/></r>";
  const CountedValue x = Xml(text.c_str());
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_TRUE(AsXMLNode(x));
  const std::string expected = head + "<p7:c xmlns:q=\"u7\"><p7:d xmlns:q=\"u7\"/></p7:c><p8:e xmlns:q=\"u8\"/></r>";
  EXPECT_EQ(XmlText(AsXMLNode(x)), expected);
}

TEST_F(XMLSerializerTest, PrettyPrintingLaysOutChildren) {
  // <a><b/><c>  t  </c><!--m--><d><e/></d></a>
  GcRef<XMLElementNode> a = Element("a");
  Element("b", a.Get());
  Text("  t  ", Element("c", a.Get()).Get());
  Comment("m", a.Get());
  Element("e", Element("d", a.Get()).Get());
  struct Case {
    bool Pretty;
    SInt32 Indent;
    const char* Want;
  };
  const Case kCases[] = {
      {true, 2, "<a>\n  <b/>\n  <c>t</c>\n  <!--m-->\n  <d>\n    <e/>\n  </d>\n</a>"},
      {true, 0, "<a>\n<b/>\n<c>t</c>\n<!--m-->\n<d>\n<e/>\n</d>\n</a>"},
      // No layout, but text is trimmed.
      {true, -1, "<a><b/><c>t</c><!--m--><d><e/></d></a>"},
      {false, 2, "<a><b/><c>  t  </c><!--m--><d><e/></d></a>"},
  };
  for (const Case& c : kCases) {
    Settings().PrettyPrinting = c.Pretty;
    Settings().PrettyIndent = c.Indent;
    EXPECT_EQ(XmlText(a.Get()), c.Want) << c.Pretty << " " << c.Indent;
  }
  // The given indent begins the element's lines.
  Settings().PrettyPrinting = true;
  Settings().PrettyIndent = 1;
  GcRef<XMLElementNode> f = Element("f");
  Text("x", f.Get());
  Element("g", f.Get());
  EXPECT_EQ(Write(f.Get(), 12), "            <f>\n             x\n             <g/>\n            </f>");
}

TEST_F(XMLSerializerTest, DeepTreesAreWrittenWithoutRecursion) {
  // Built node by node, deeper than the parser allows.
  constexpr int kDepth = 100000;
  GcRef<XMLElementNode> root = Element("e");
  GcRef<XMLElementNode> leaf = root;
  for (int i = 1; i < kDepth; ++i) leaf = Element("e", leaf.Get());
  ASSERT_TRUE(leaf);
  ElementIn(Ns("urn:x", "p").Get(), "x", leaf.Get());

  std::string want;
  for (int i = 0; i < kDepth; ++i) want += "<e>";
  want += "<p:x xmlns:p=\"urn:x\"/>";
  for (int i = 0; i < kDepth; ++i) want += "</e>";
  EXPECT_TRUE(XmlText(root.Get()) == want);
  EXPECT_EQ(Undeclared(root.Get(), nullptr), std::vector<std::string>{"p"});
}

TEST_F(XMLSerializerTest, UndeclaredPrefixesOfElementsAndAttributes) {
  // <r:r xmlns:r="urn:r"><q:c s:k="v"><r:g/><h/></q:c></r:r>, q and s
  // not declared.
  GcRef<NamespaceObject> r = Ns("urn:r", "r");
  GcRef<XMLElementNode> root = ElementIn(r.Get(), "r");
  ASSERT_TRUE(root->AddDeclaration(r.Get()));
  GcRef<XMLElementNode> c = ElementIn(Ns("urn:q", "q").Get(), "c", root.Get());
  ASSERT_TRUE(c->AddAttribute(Ns("urn:s", "s").Get(), vm.Str("k"), vm.Str("v")));
  ElementIn(r.Get(), "g", c.Get());
  ElementIn(Ns("urn:h").Get(), "h", c.Get());
  Text("t", c.Get());

  EXPECT_EQ(Undeclared(root.Get(), nullptr), (std::vector<std::string>{"q", "s"}));
  // The search stops below stop: r is then undeclared too.
  EXPECT_EQ(Undeclared(c.Get(), root.Get()), (std::vector<std::string>{"q", "r", "s"}));
  EXPECT_EQ(Undeclared(c->GetAttribute(0), nullptr), std::vector<std::string>{"s"});
  EXPECT_TRUE(Undeclared(c->GetChild(2), nullptr).empty());
}

// Real documents, parsed and written back, against their canonical form
// made by `xmllint --c14n` (see fixtures/README).
//
// Canonical XML and E4X differ by design: c14n sorts attributes, writes
// the declarations first and only where needed, writes empty elements
// as <a></a> and escapes other characters; and an E4X conversion
// answers one node (with comments kept, a comment before the document
// element would be the answer). So only the document element is parsed
// and compared, and the
// comparison is of what an XML reader sees: expat, namespace-aware,
// reports the same elements (URI, local name and prefix), the same
// attributes as a set, the same texts, comments and processing
// instructions. Where xmllint is installed, our text is also
// canonicalised and compared byte for byte.
class XMLSerializerRoundTripTest : public E4XTest {
 protected:
  static std::string FixtureDir() {
    return std::string(VYX_TESTS_SOURCE_DIR) + "/as3/lib/toplevel/e4x/fixtures/";
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // From the document element's start tag to the end of its end tag.
  static std::string DocumentElement(const std::string& doc) {
    size_t pos = 0;
    for (;;) {
      pos = doc.find('<', pos);
      if (pos == std::string::npos) return std::string();
      size_t end = std::string::npos;
      if (doc.compare(pos, 4, "<!--") == 0) {
        end = doc.find("-->", pos);
      } else if (doc.compare(pos, 2, "<?") == 0) {
        end = doc.find("?>", pos);
      } else if (doc.compare(pos, 2, "<!") == 0) {
        const size_t subset = doc.find('[', pos);
        end = doc.find('>', subset < doc.find('>', pos) ? doc.find(']', subset) : pos);
      } else {
        break;
      }
      if (end == std::string::npos) return std::string();
      pos = doc.find('>', end) + 1;
    }
    const size_t nameEnd = doc.find_first_of(" \t\r\n/>", pos);
    const std::string name = doc.substr(pos + 1, nameEnd - pos - 1);
    const size_t close = doc.rfind("</" + name);
    if (close == std::string::npos || close < pos) return doc.substr(pos, doc.find("/>", pos) + 2 - pos);
    return doc.substr(pos, doc.find('>', close) + 1 - pos);
  }

  struct Reader {
    std::vector<std::string> Events;
    std::string Text;
    void Flush() {
      if (!Text.empty()) Events.push_back("text " + Text);
      Text.clear();
    }
  };
  // What expat reports, one line per event; the last line says why it
  // stopped when the text is not well-formed.
  static std::vector<std::string> ReadEvents(const std::string& text) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    XML_SetReturnNSTriplet(parser, 1);
    Reader reader;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
          Reader* r = static_cast<Reader*>(data);
          r->Flush();
          std::vector<std::string> pairs;
          for (; *attributes; attributes += 2) pairs.push_back(std::string(attributes[0]) + "=" + attributes[1]);
          std::sort(pairs.begin(), pairs.end());
          std::string event = std::string("start ") + name;
          for (const std::string& p : pairs) event += " [" + p + "]";
          r->Events.push_back(event);
        },
        [](void* data, const XML_Char* name) {
          Reader* r = static_cast<Reader*>(data);
          r->Flush();
          r->Events.push_back(std::string("end ") + name);
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
      static_cast<Reader*>(data)->Text.append(s, size_t(len));
    });
    XML_SetCommentHandler(parser, [](void* data, const XML_Char* s) {
      Reader* r = static_cast<Reader*>(data);
      r->Flush();
      r->Events.push_back(std::string("comment ") + s);
    });
    XML_SetProcessingInstructionHandler(parser, [](void* data, const XML_Char* target, const XML_Char* s) {
      Reader* r = static_cast<Reader*>(data);
      r->Flush();
      r->Events.push_back(std::string("pi ") + target + " " + s);
    });
    if (XML_Parse(parser, text.data(), int(text.size()), 1) != XML_STATUS_OK)
      reader.Events.push_back(std::string("error ") + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                              std::to_string(XML_GetCurrentLineNumber(parser)));
    reader.Flush();
    XML_ParserFree(parser);
    return reader.Events;
  }
  static std::string Canonical(const std::string& text) {
    ::Ambrel::Test::TempDir dir("vyx_e4x_c14n");
    const std::string in = dir.Write("in.xml", text.data(), text.size());
    const std::string out = dir.PathOf("out.xml");
    const std::string cmd = "xmllint --nonet --c14n '" + in + "' > '" + out + "' 2>/dev/null";
    if (in.empty() || std::system(cmd.c_str()) != 0) return "(xmllint failed)";
    return ReadFile(out);
  }
};

TEST_F(XMLSerializerRoundTripTest, DocumentsWrittenBackReadAsTheirCanonicalForm) {
  const char* const kFixtures[] = {
      "catalog.xml",   "selection-mode-symbolic.svg", "verify4-res.xml", "57-dejavu-sans.conf",
      "toolchains.xml", "org.dpkg.pkexec.update-alternatives.policy", "nasm.targets",
  };
  XMLSettings& settings = Settings();
  settings.IgnoreComments = false;
  settings.IgnoreProcessingInstructions = false;
  settings.IgnoreWhitespace = false;
  settings.PrettyPrinting = false;
  const bool haveXmllint = std::system("command -v xmllint >/dev/null 2>&1") == 0;
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const std::string input = DocumentElement(ReadFile(FixtureDir() + name));
    const std::string canonical = DocumentElement(ReadFile(FixtureDir() + name + ".c14n"));
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(canonical.empty());
    CountedValue xml = Xml(input.c_str());
    ASSERT_EQ(vm.TakeError(), kNoError);
    XMLNode* node = AsXMLNode(xml);
    ASSERT_TRUE(node && node->IsElement());
    const std::string ours = XmlText(node);
    EXPECT_EQ(ReadEvents(ours), ReadEvents(canonical));
    if (haveXmllint) {
      EXPECT_EQ(Canonical(ours), canonical);
    }
  }
  if (!haveXmllint) std::printf("xmllint not installed: canonical forms compared through expat only\n");
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
