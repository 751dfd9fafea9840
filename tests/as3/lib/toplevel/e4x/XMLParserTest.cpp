// The E4X parser: XML(text) and new XMLList(text) build node trees by the
// settings, map malformed input to TypeErrors, and stay bounded on deep
// or entity-heavy documents. Shapes are read through the node API.
#include <string>
#include <vector>

#include "tests/as3/lib/toplevel/e4x/E4XTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

class XMLParserTest : public E4XTest {
 protected:
  // A compact picture of a node: elements as name[attr=value,...](children),
  // text as 'text', comments as <!--text-->, instructions as <?target data?>.
  static std::string Shape(XMLNode* node) {
    if (!node) return "(null)";
    switch (node->GetNodeKind()) {
      case kXMLKind_Text:
        return "'" + Str(node->GetLocalName()) + "'";
      case kXMLKind_Comment:
        return "<!--" + Str(node->GetLocalName()) + "-->";
      case kXMLKind_ProcessingInstruction:
        return "<?" + Str(node->GetLocalName()) + " " +
               Str(static_cast<XMLProcessingInstructionNode*>(node)->GetData()) + "?>";
      case kXMLKind_Element:
        break;
      default:
        return "(kind " + std::to_string(node->GetNodeKind()) + ")";
    }
    XMLElementNode* e = node->AsElement();
    std::string s = Str(e->GetLocalName());
    for (UInt32 i = 0; i < e->GetAttributeCount(); ++i) {
      XMLAttributeNode* a = e->GetAttribute(i);
      s += (i ? "," : "[") + Str(a->GetLocalName()) + "=" + Str(a->GetValue());
    }
    if (e->GetAttributeCount()) s += "]";
    if (e->GetChildCount()) {
      s += "(";
      for (UInt32 i = 0; i < e->GetChildCount(); ++i) s += (i ? "," : "") + Shape(e->GetChild(i));
      s += ")";
    }
    return s;
  }
  static std::string Shape(const Value& v) { return Shape(AsXMLNode(v)); }
  // "uri|prefix" of a namespace; an unset prefix shows as "?".
  std::string NsText(NamespaceObject* ns) {
    if (!ns) return "(null)";
    const Value& p = ns->GetPrefix();
    return Str(ns->GetUri()) + "|" + (p.IsKind(ValueKind::String) ? LibraryVm::Text(p) : std::string("?"));
  }
  // The items of new XMLList(text), as shapes joined by " ".
  std::string ListShape(const Value& arg) {
    GcRef<XMLListObject> list = List();
    InitXMLList(list.Get(), 1, &arg);
    std::string s;
    for (UInt32 i = 0; i < list->GetCount(); ++i) s += (i ? " " : "") + Shape(list->GetItem(i));
    return s;
  }
  std::string ListShape(const char* text) { return ListShape(vm.StringValue(text)); }
  // The pending error's message text; clears it.
  std::string TakeMessage() {
    if (!vm->IsExceptionPending()) return "";
    CountedValue error(vm->GetPendingException());
    vm->ClearException();
    CountedValue message;
    if (!vm->GetPropertyOfValue(error, vm.Public("message"), &message)) return "";
    return vm.ToText(message);
  }
  static std::string Nested(UInt32 depth) {
    std::string s;
    for (UInt32 i = 0; i < depth; ++i) s += "<e>";
    for (UInt32 i = 0; i < depth; ++i) s += "</e>";
    return s;
  }
};

struct ShapeCase {
  const char* text;
  const char* shape;
};

TEST_F(XMLParserTest, ConversionBuildsTheTreeWithDefaultSettings) {
  // Defaults: white space trimmed, comments and instructions dropped.
  const ShapeCase cases[] = {
      {"  <a>x</a>", "a('x')"},
      {"<a>  x  </a>", "a('x')"},
      {"<a> <b/> </a>", "a(b)"},
      {"<a k='1' j=\"2\"><b/>t<c>u</c></a>", "a[k=1,j=2](b,'t',c('u'))"},
      {"<a>x<![CDATA[<y>]]>&amp;&#65;&#x42;z</a>", "a('x<y>&ABz')"},
      {"<?xml version='1.0'?>\n<a/>\n", "a"},
      {"<a><!--c--><?p d?>t</a>", "a('t')"},
      // Dropped markup and unexpanded references join the text around them.
      {"<a>x<!--c-->y<?p?>z</a>", "a('xyz')"},
      {"<!DOCTYPE a [<!ENTITY e 'zz'>]><a>x&e;y</a>", "a('xy')"},
      {"<!DOCTYPE a SYSTEM 'a.dtd'><a>&undeclared;</a>", "a"},
      {"<a k='&lt;&#33;'/>", "a[k=<!]"},
      {"<a k='&#65;&#x41;&amp;&lt;&gt;&quot;&apos;' j=\"&quot;&apos;\"/>", "a[k=AA&<>\"',j=\"']"},
      {"<a><![CDATA[<]]>x<![CDATA[]]>&#x3E;</a>", "a('<x>')"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", "a('\xC3\xA9')"},
      {"<a>\xE2\x82\xAC</a>", "a('\xE2\x82\xAC')"},
  };
  for (const ShapeCase& c : cases) {
    CountedValue x = Xml(c.text);
    EXPECT_EQ(vm.TakeError(), kNoError) << c.text;
    EXPECT_EQ(Shape(x), c.shape) << c.text;
  }
}

TEST_F(XMLParserTest, ParentsLinkTheParsedTree) {
  CountedValue x = Xml("<a><b><c/></b>t</a>");
  XMLElementNode* a = AsXMLNode(x)->AsElement();
  ASSERT_TRUE(a);
  ASSERT_EQ(Shape(a), "a(b(c),'t')");
  EXPECT_EQ(a->GetParent(), nullptr);
  XMLElementNode* b = a->GetChild(0)->AsElement();
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_EQ(b->GetChild(0)->GetParent(), b);
  EXPECT_EQ(a->GetChild(1)->GetParent(), a);
  EXPECT_EQ(a->GetAttributeCount(), 0u);
}

TEST_F(XMLParserTest, KeepsWhitespaceWhenNotIgnored) {
  Settings().IgnoreWhitespace = false;
  EXPECT_EQ(Shape(Xml("<a> x <b/>\n</a>")), "a(' x ',b,'\n')");
  EXPECT_EQ(Shape(Xml("  plain  ")), "'  plain  '");
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLParserTest, TextWithoutMarkupIsATextNode) {
  EXPECT_EQ(Shape(Xml("  plain text \n")), "'plain text'");
  EXPECT_EQ(Shape(Xml("\xE3\x80\x80plain\xE2\x80\xA8")), "'plain'");  // U+3000, U+2028
  EXPECT_EQ(Shape(Xml("x<a/>")), "'x<a/>'");
  EXPECT_EQ(Shape(Xml("")), "''");
  CountedValue number;
  number.SetNumber(2.5);
  CountedValue out;
  ASSERT_TRUE(ConvertToXML(vm.Get(), number, &out));
  EXPECT_EQ(Shape(out), "'2.5'");
  CountedValue flag;
  flag.SetBool(true);
  ASSERT_TRUE(ConvertToXML(vm.Get(), flag, &out));
  EXPECT_EQ(Shape(out), "'true'");
  for (const Value* v : {&Value::GetUndefinedConst(), &Value::GetNullConst()}) {
    ASSERT_TRUE(ConvertToXML(vm.Get(), *v, &out));
    EXPECT_EQ(Shape(out), "''");
    EXPECT_EQ(AsXMLNode(out)->GetParent(), nullptr);
  }
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLParserTest, MalformedTextRaisesItsTypeError) {
  struct Case {
    const char* text;
    SInt32 id;
  };
  const Case cases[] = {
      {"<a/><b/>", 1088},
      {"<a/>x", 1088},
      {"<p:a/>", 1083},
      {"<a><p:b/></a>", 1083},
      {"<xml:a/>", 1083},
      {"<a x='1' x='2'/>", 1104},
      {"<a :x='1'/>", 1084},
      {"<:a/>", 1084},
      {"<a><:b/></a>", 1084},
      {"<a>", 1085},
      {"<a><b></a>", 1085},
      {"<a><", 1097},
      {"<a b='1", 1097},
      {"<a><![CDATA[x", 1091},
      {"<a>&undeclared;</a>", 1090},
      {"<a>]]></a>", 1090},
      {"<?xml version='1.0' encoding='bogus'?><a/>", 1090},
      {"<a>&#0;</a>", 1090},
  };
  for (const Case& c : cases) {
    CountedValue out;
    EXPECT_FALSE(ConvertToXML(vm.Get(), vm.StringValue(c.text), &out)) << c.text;
    EXPECT_EQ(vm.TakeError(), Error("TypeError", c.id)) << c.text;
    // The conversion still answers an empty text node.
    EXPECT_EQ(Shape(out), "''") << c.text;
  }
}

TEST_F(XMLParserTest, TopLevelCharacterDataIsTheTextNode) {
  // The text is an element's content: character data around or between
  // dropped markup makes one text node.
  const ShapeCase cases[] = {
      {" <![CDATA[ < some & > text ]]>", "'< some & > text'"},
      {"<![CDATA[a]]>b&amp;&#65;<![CDATA[c]]>", "'ab&Ac'"},
      {"<!--c--><![CDATA[x]]>\n", "'x'"},
      {"<!--c-->text", "'text'"},
      {"<?p?>&#65;", "'A'"},
      {"  <![CDATA[  ]]>  ", "''"},
  };
  for (const ShapeCase& c : cases) {
    CountedValue x = Xml(c.text);
    EXPECT_EQ(vm.TakeError(), kNoError) << c.text;
    EXPECT_EQ(Shape(x), c.shape) << c.text;
    ASSERT_TRUE(AsXMLNode(x)) << c.text;
    EXPECT_EQ(AsXMLNode(x)->GetParent(), nullptr) << c.text;
  }
  Settings().IgnoreWhitespace = false;
  EXPECT_EQ(Shape(Xml(" <![CDATA[x]]>\r\n")), "' x\n'");
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLParserTest, TopLevelCharacterDataBesideOtherNodesKeepsItsError) {
  struct Case {
    const char* text;
    bool ignoreComments;
    SInt32 id;
  };
  const Case cases[] = {
      {"<![CDATA[a]]><b/>", true, 1090},
      {"<!--c--><![CDATA[x]]>", false, 1090},
      {"<a/><![CDATA[x]]>", true, 1088},
      {"<![CDATA[x", true, 1090},
      {"<![CDATA[x]]>]]>", true, 1090},
      {"<![CDATA[x]]>&undeclared;", true, 1090},
      {"<![CDATA[x]]><a", true, 1090},
  };
  for (const Case& c : cases) {
    Settings().IgnoreComments = c.ignoreComments;
    CountedValue out;
    EXPECT_FALSE(ConvertToXML(vm.Get(), vm.StringValue(c.text), &out)) << c.text;
    EXPECT_EQ(vm.TakeError(), Error("TypeError", c.id)) << c.text;
    EXPECT_EQ(Shape(out), "''") << c.text;
  }
}

TEST_F(XMLParserTest, TextWithoutElementsGivesAnEmptyTextNodeQuietly) {
  for (bool ignoreComments : {true, false}) {
    Settings().IgnoreComments = ignoreComments;
    for (const char* text : {"<!--c-->", "</a>", "<a b='<'/>"}) {
      CountedValue out;
      EXPECT_TRUE(ConvertToXML(vm.Get(), vm.StringValue(text), &out)) << text;
      EXPECT_EQ(vm.TakeError(), kNoError) << text;
      EXPECT_EQ(Shape(out), "''") << text;
    }
  }
}

TEST_F(XMLParserTest, KeptCommentsAndInstructionsPlaceByPosition) {
  Settings().IgnoreComments = false;
  Settings().IgnoreProcessingInstructions = false;
  // Before the root a comment becomes the answer; the root names it as
  // its parent. Inside or after the root they are the root's children.
  CountedValue before = Xml("<!--c--><a/>");
  EXPECT_EQ(Shape(before), "<!--c-->");
  EXPECT_EQ(AsXMLNode(before)->GetParent(), nullptr);
  EXPECT_EQ(Shape(Xml("<a/><!--c-->")), "a(<!--c-->)");
  EXPECT_EQ(Shape(Xml("<a>x<!--c--><?t d e?>y</a>")), "a('x',<!--c-->,<?t d e?>,'y')");
  EXPECT_EQ(Shape(Xml("<a/><?t?>")), "a(<?t ?>)");
  // An instruction before the root ends the parse with it alone.
  EXPECT_EQ(Shape(Xml("<?p x?><a/>")), "<?p x?>");
  EXPECT_EQ(Shape(Xml("<?xml version='1.0'?><?p?><a><b/></a>")), "<?p ?>");
  EXPECT_EQ(Shape(Xml("<?p?><a/><b/>")), "<?p ?>");
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLParserTest, ResolvesNamespacesWhileParsing) {
  CountedValue x =
      Xml("<a xmlns='u' xmlns:p='v' p:k='1' k='2' q:z='3'><p:b/><c xmlns:p='w'><p:d/></c><p:e p:k='4'/></a>");
  ASSERT_EQ(vm.TakeError(), kNoError);
  XMLElementNode* a = AsXMLNode(x)->AsElement();
  ASSERT_TRUE(a);
  ASSERT_EQ(Shape(a), "a[k=1,k=2,z=3](b,c(d),e[k=4])");
  EXPECT_EQ(NsText(a->GetNamespace()), "u|");
  const NamespaceArray* declared = a->GetNamespaceDeclarations();
  ASSERT_EQ(declared->GetCount(), 2u);
  EXPECT_EQ(NsText(declared->Get(0)), "u|");
  EXPECT_EQ(NsText(declared->Get(1)), "v|p");
  // Prefixed attributes take their prefix's namespace; plain ones and
  // undeclared prefixes the public namespace, never the default one.
  EXPECT_EQ(Str(a->GetAttribute(0)->GetNamespace()->GetUri()), "v");
  EXPECT_EQ(Str(a->GetAttribute(1)->GetNamespace()->GetUri()), "");
  EXPECT_EQ(Str(a->GetAttribute(2)->GetNamespace()->GetUri()), "");
  XMLElementNode* b = a->GetChild(0)->AsElement();
  XMLElementNode* c = a->GetChild(1)->AsElement();
  EXPECT_EQ(NsText(b->GetNamespace()), "v|p");
  EXPECT_EQ(b->GetNamespaceDeclarations()->GetCount(), 0u);
  EXPECT_EQ(NsText(c->GetNamespace()), "u|");
  EXPECT_EQ(NsText(c->GetChild(0)->GetNamespace()), "w|p");
  // Past the end of c, p is a's again.
  XMLElementNode* e = a->GetChild(2)->AsElement();
  EXPECT_EQ(NsText(e->GetNamespace()), "v|p");
  EXPECT_EQ(Str(e->GetAttribute(0)->GetNamespace()->GetUri()), "v");
  // Nodes hold private copies, not the declarations themselves.
  EXPECT_NE(a->GetNamespace(), declared->Get(0));
}

TEST_F(XMLParserTest, ManyDeclarationsOnOneElementResolveEveryName) {
  constexpr int kCount = 2000;
  const std::string text = WideNamespaceDocument(kCount) + "</r>";
  CountedValue x = Xml(text.c_str());
  ASSERT_EQ(vm.TakeError(), kNoError);
  XMLElementNode* root = AsXMLNode(x)->AsElement();
  ASSERT_TRUE(root && root->GetChildCount() == UInt32(kCount));
  EXPECT_EQ(root->GetNamespaceDeclarations()->GetCount(), UPInt(kCount));
  int wrong = 0;
  for (int i = 0; i < kCount; ++i) {
    XMLElementNode* c = root->GetChild(UInt32(i))->AsElement();
    const std::string expected = "u" + std::to_string(i) + "|p" + std::to_string(i);
    const std::string attribute = "u" + std::to_string((i + 1) % kCount);
    if (NsText(c->GetNamespace()) != expected || Str(c->GetAttribute(0)->GetNamespace()->GetUri()) != attribute)
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(XMLParserTest, EveryXmlnsNameDeclaresANamespace) {
  CountedValue x = Xml("<a xmlnsfoo='u' xmlns:='v' k='1'/>");
  ASSERT_EQ(vm.TakeError(), kNoError);
  XMLElementNode* a = AsXMLNode(x)->AsElement();
  ASSERT_TRUE(a);
  // Neither declaration is an attribute; both declare the default
  // namespace, the first one found names the element's.
  EXPECT_EQ(Shape(a), "a[k=1]");
  ASSERT_EQ(a->GetNamespaceDeclarations()->GetCount(), 2u);
  EXPECT_EQ(NsText(a->GetNamespaceDeclarations()->Get(0)), "u|");
  EXPECT_EQ(NsText(a->GetNamespaceDeclarations()->Get(1)), "v|");
  EXPECT_EQ(NsText(a->GetNamespace()), "u|");
}

TEST_F(XMLParserTest, XmlPrefixNamesTheXmlNamespaceBelowTheRoot) {
  CountedValue x = Xml("<a xml:lang='en'><xml:b/></a>");
  ASSERT_EQ(vm.TakeError(), kNoError);
  XMLElementNode* a = AsXMLNode(x)->AsElement();
  ASSERT_TRUE(a);
  ASSERT_EQ(Shape(a), "a[lang=en](b)");
  const ScriptString& xmlUri = vm->GetXmlNamespace()->GetUri();
  EXPECT_EQ(a->GetAttribute(0)->GetNamespace()->GetUri(), xmlUri);
  EXPECT_EQ(a->GetChild(0)->GetNamespace()->GetUri(), xmlUri);
}

TEST_F(XMLParserTest, UnprefixedElementsTakeTheDefaultXmlNamespace) {
  GcRef<NamespaceObject> d = Ns("d");
  vm->SetDefaultXmlNamespace(d.Get());
  CountedValue plain = Xml("<a><b/></a>");
  CountedValue declared = Xml("<a xmlns:q='d'/>");
  CountedValue inherited = Xml("<r xmlns:q='d'><a/></r>");
  CountedValue own = Xml("<a xmlns='u'/>");
  CountedValue nearest = Xml("<r xmlns:q='d'><s xmlns:t='d'><a/></s><b/></r>");
  vm->SetDefaultXmlNamespace(nullptr);
  ASSERT_EQ(vm.TakeError(), kNoError);
  XMLElementNode* a = AsXMLNode(plain)->AsElement();
  ASSERT_TRUE(a && a->GetChildCount() == 1);
  EXPECT_EQ(Str(a->GetNamespace()->GetUri()), "d");
  EXPECT_EQ(Str(a->GetChild(0)->GetNamespace()->GetUri()), "d");
  // A declaration of the default URI lends its prefix.
  EXPECT_EQ(NsText(AsXMLNode(declared)->GetNamespace()), "d|q");
  XMLElementNode* r = AsXMLNode(inherited)->AsElement();
  ASSERT_TRUE(r && r->GetChildCount() == 1);
  EXPECT_EQ(NsText(r->GetChild(0)->GetNamespace()), "d|q");
  EXPECT_EQ(NsText(AsXMLNode(own)->GetNamespace()), "u|");
  // The nearest declaration of the URI, and past its element the outer one.
  XMLElementNode* n = AsXMLNode(nearest)->AsElement();
  ASSERT_TRUE(n && n->GetChildCount() == 2);
  EXPECT_EQ(NsText(n->GetChild(0)->AsElement()->GetChild(0)->GetNamespace()), "d|t");
  EXPECT_EQ(NsText(n->GetChild(1)->GetNamespace()), "d|q");
}

TEST_F(XMLParserTest, ConvertsNodesListsAndClasses) {
  CountedValue x = Xml("<a><b/></a>");
  XMLNode* a = AsXMLNode(x);
  ASSERT_TRUE(a);
  CountedValue copy;
  ASSERT_TRUE(ConvertToXML(vm.Get(), x, &copy));
  EXPECT_NE(AsXMLNode(copy), a);
  EXPECT_EQ(Shape(copy), "a(b)");

  GcRef<XMLListObject> one = List();
  ASSERT_TRUE(one->Append(a));
  CountedValue item;
  ASSERT_TRUE(ConvertToXML(vm.Get(), ObjectValue(one.Get()), &item));
  EXPECT_EQ(AsXMLNode(item), a);  // the item itself

  GcRef<XMLListObject> two = List();
  ASSERT_TRUE(two->Append(a) && two->Append(a));
  GcRef<XMLListObject> none = List();
  for (XMLListObject* list : {two.Get(), none.Get()}) {
    CountedValue out;
    EXPECT_FALSE(ConvertToXML(vm.Get(), ObjectValue(list), &out));
    EXPECT_EQ(vm.TakeError(), Error("TypeError", 1004));
  }
  CountedValue xmlClass;
  xmlClass.AssignClass(vm.Class("XML"));
  CountedValue out;
  EXPECT_FALSE(ConvertToXML(vm.Get(), xmlClass, &out));
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1004));
  // Other objects make an empty text node.
  CountedValue array;
  array.AdoptObject(vm->MakeArray());
  ASSERT_TRUE(ConvertToXML(vm.Get(), array, &out));
  EXPECT_EQ(Shape(out), "''");
}

TEST_F(XMLParserTest, ListConstructorSplitsTextIntoItems) {
  const ShapeCase cases[] = {
      {"<a/><b/>", "a b"},
      {"x<a/>y", "'x' a 'y'"},
      {"<a/>;<b/>", "a b"},
      {" ; <a>t</a> ;", "a('t')"},
      {"<a/> <b><c/></b>\n<d/>", "a b(c) d"},
      {"x ; y<a/>", "'x ; y' a"},
      // Text between elements is an item; the element after it is kept.
      {"<a/>x<b/>y<c/>", "a 'x' b 'y' c"},
      {"<a>1</a>one<b>2<c/></b>two", "a('1') 'one' b('2',c) 'two'"},
      {"<a/><!--c-->x;<b/>", "a 'x;' b"},
      {"<a/> <![CDATA[ <x> ]]> <b/>", "a '<x>' b"},
      {"<![CDATA[x]]>y", "'x' 'y'"},
      {"<![CDATA[ ]]><a/>", "a"},
      {"\xE3\x80\x80;<a/>", "a"},
      {"", ""},
      {" ", "''"},
  };
  for (const ShapeCase& c : cases) {
    EXPECT_EQ(ListShape(c.text), c.shape) << c.text;
    EXPECT_EQ(vm.TakeError(), kNoError) << c.text;
  }
  Settings().IgnoreWhitespace = false;
  // The fragment takes the white space after its element.
  EXPECT_EQ(ListShape(" x <a> t </a> y "), "' x ' a(' t ') 'y '");
}

TEST_F(XMLParserTest, ListConstructorArguments) {
  GcRef<XMLListObject> list = List();
  InitXMLList(list.Get(), 0, nullptr);
  EXPECT_EQ(list->GetCount(), 0u);
  for (const Value* v : {&Value::GetUndefinedConst(), &Value::GetNullConst()}) {
    InitXMLList(list.Get(), 1, v);
    EXPECT_EQ(list->GetCount(), 0u);
  }
  CountedValue args[2] = {vm.StringValue("<a/>"), vm.StringValue("<b/>")};
  InitXMLList(list.Get(), 2, args);
  EXPECT_EQ(list->GetCount(), 0u);
  // A node goes in as itself.
  CountedValue x = Xml("<a/>");
  InitXMLList(list.Get(), 1, &x);
  ASSERT_EQ(list->GetCount(), 1u);
  EXPECT_EQ(list->GetItem(0), AsXMLNode(x));
  CountedValue number;
  number.SetInt(7);
  EXPECT_EQ(ListShape(number), "'7'");
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLParserTest, ListConstructorKeepsKeptCommentsAndInstructions) {
  Settings().IgnoreComments = false;
  Settings().IgnoreProcessingInstructions = false;
  EXPECT_EQ(ListShape("<!--c--><a/>"), "<!--c--> a");
  // After an element an instruction is its child.
  EXPECT_EQ(ListShape("<?p d?><a/><?q?>"), "<?p d?> a(<?q ?>)");
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLParserTest, ListConstructorStopsAtUnrecoverableMarkup) {
  struct Case {
    const char* text;
    const char* shape;
    Error error;
  };
  const Case cases[] = {
      // Literals that end inside a tag: the constructor ends there.
      {"<", "", Error("TypeError", 1097)},
      {"<a", "", Error("TypeError", 1097)},
      {"x<", "'x'", Error("TypeError", 1097)},
      {"<a/><b", "a", Error("TypeError", 1097)},
      {"<a>\n<", "", Error("TypeError", 1097)},
      {"<a><b><c>x<", "", Error("TypeError", 1097)},
      // A bad tag is passed over from where it failed; what was parsed
      // before it stays and the error is dropped.
      {"<a><</a><b/>", "a b", kNoError},
      {"<a>x<</a>;y", "a('x') 'y'", kNoError},
      {"<p:a/>", "", Error("TypeError", 1083)},
      {"<a></b>", "", Error("TypeError", 1085)},
      {"<a/></b><c/>", "", Error("TypeError", 1090)},
      {"<![CDATA[x", "", Error("TypeError", 1090)},
      {"<a/><![CDATA[x", "a", Error("TypeError", 1090)},
      // An unclosed element is no error in a list; nothing more is read.
      {"<a><b/>", "", kNoError},
      {"<a/><b><c/>", "a", kNoError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListShape(c.text), c.shape) << c.text;
    EXPECT_EQ(vm.TakeError(), c.error) << c.text;
  }
}

TEST_F(XMLParserTest, ListConstructorWorkStaysLinear) {
  // Each fragment finds the instruction unclosed at the end of the text
  // and goes on after its first '>', parsing the rest again.
  std::string few, many;
  for (int i = 0; i < 3; ++i) few += "<a><?x >";
  EXPECT_EQ(ListShape(vm.Bytes(few)), "a a a");
  EXPECT_EQ(vm.TakeError(), kNoError);
  for (int i = 0; i < 20000; ++i) many += "<a><?x >";
  ListShape(vm.Bytes(many));
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1097));
  // Long white space before separators goes in one step each.
  const std::string spaced = std::string(20000, ' ') + ";<a/>" + std::string(20000, '\t') + ";";
  EXPECT_EQ(ListShape(vm.Bytes(spaced)), "a");
}

TEST_F(XMLParserTest, RefusesNestingDeeperThanTheLimit) {
  CountedValue deepest = Xml(Nested(kMaxXMLDepth).c_str());
  EXPECT_EQ(vm.TakeError(), kNoError);
  XMLNode* node = AsXMLNode(deepest);
  UInt32 depth = 0;
  for (; node && node->IsElement(); ++depth)
    node = node->AsElement()->GetChildCount() ? node->AsElement()->GetChild(0) : nullptr;
  EXPECT_EQ(depth, kMaxXMLDepth);

  const std::string tooDeep = Nested(kMaxXMLDepth + 1);
  const std::string veryDeep = Nested(100000);
  for (const std::string* text : {&tooDeep, &veryDeep}) {
    CountedValue out;
    EXPECT_FALSE(ConvertToXML(vm.Get(), vm.Bytes(*text), &out));
    ASSERT_TRUE(vm->IsExceptionPending());
    EXPECT_EQ(TakeMessage(), "Error #1090: XML elements nested deeper than 1024 levels");
    EXPECT_EQ(Shape(out), "''");
    EXPECT_EQ(ListShape(vm.Bytes(*text)), "");
    EXPECT_EQ(vm.TakeError(), Error("TypeError", 1090));
  }
}

TEST_F(XMLParserTest, RefusesCommentChainsLongerThanTheLimit) {
  // Each kept comment before the root names the previous one as parent,
  // so a run of them nests like elements for every walk up the parents.
  Settings().IgnoreComments = false;
  std::string longest;
  for (UInt32 i = 0; i < kMaxXMLDepth; ++i) longest += "<!--c-->";
  CountedValue out = Xml((longest + "<a/>").c_str());
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Shape(out), "<!--c-->");
  std::string tooLong;
  for (UInt32 i = 0; i < 300000; ++i) tooLong += "<!---->";
  tooLong += "<a/>";
  EXPECT_FALSE(ConvertToXML(vm.Get(), vm.Bytes(tooLong), &out));
  EXPECT_EQ(TakeMessage(), "Error #1090: XML elements nested deeper than 1024 levels");
  EXPECT_EQ(ListShape(vm.Bytes(tooLong)), "");
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1090));
}

TEST_F(XMLParserTest, EntityExpansionStaysBounded) {
  // Ten levels of ten references: 10^10 expansions if expanded naively.
  std::string dtd = "<!DOCTYPE a [<!ENTITY l0 'lollollollollollollollollollol'>";
  for (int i = 1; i < 10; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "'>";
  }
  dtd += "]>";
  // In content the references are not expanded at all.
  CountedValue content = Xml((dtd + "<a>x&l9;y</a>").c_str());
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Shape(content), "a('xy')");
  // Attribute values expand until the amplification limit refuses them.
  CountedValue out;
  EXPECT_FALSE(ConvertToXML(vm.Get(), vm.Bytes(dtd + "<a k='&l9;'/>"), &out));
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1090));
  // A list passes over the refused tag and drops the error.
  EXPECT_EQ(ListShape(vm.Bytes(dtd + "<a k='&l9;'/>x")), "'x'");
  EXPECT_EQ(vm.TakeError(), kNoError);
}

TEST_F(XMLParserTest, ParsedTreesAreCollected) {
  // Dropped results are parent-child cycles; the leak check at the end
  // of the program fails when the collector cannot free them.
  Settings().IgnoreComments = false;
  { CountedValue x = Xml("<!--c--><a xmlns:p='u' p:k='v'><p:b>t</p:b></a>"); }
  { ListShape("<a><b/></a><c/>x"); }
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
