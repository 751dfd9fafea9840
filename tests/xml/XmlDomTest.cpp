// The DOM builder over the expat parser: structure, errors and bounds.
#include "xml/XmlDom.h"
#include "xml/XmlParserExpat.h"
#include "xml/XmlSupportState.h"

#include "movie/load/FileOpener.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace Ambrel {
namespace XML {
namespace {

// Gives the tests a parser and a log that records messages. mLog has to stay declared before
// mScope, whose initializer takes its address; destruction in reverse order then ends the scope
// while the log still exists.
class XmlDomTest : public ::testing::Test {
 protected:
  // The builder is gone once this returns, so the caller owns the document that comes back and
  // must adopt or release it; a failed parse gives null.
  XmlDocument* Parse(const std::string& text, UPInt maxDepth = XmlDomBuilder::kDefaultMaxDepth) {
    XmlDomBuilder builder(maxDepth);
    return builder.ParseString(mParser.Get(), text.data(), text.size());
  }
  bool LoggedLine(unsigned line) const {
    const std::string want = "line " + std::to_string(line) + ":";
    for (const std::string& t : mLog.Texts)
      if (t.find(want) != std::string::npos) return true;
    return false;
  }

  RecordingLog mLog;
  GlobalLogScope mScope{&mLog};
  Ptr<XmlParser> mParser = Ptr<XmlParser>::Adopt(new XmlParserExpat);
};

TEST_F(XmlDomTest, BuildsNestedElementsAttributesAndText) {
  Ptr<XmlDocument> doc = Ptr<XmlDocument>::Adopt(Parse(
      "<?xml version=\"1.0\"?>\n<a x=\"1\" y=\"&lt;&amp;&#233;\">hi<b z=\"q\"><c/></b> there<d/></a>"));
  ASSERT_TRUE(doc);
  const XmlElement* a = doc->GetRoot();
  EXPECT_TRUE(a->GetName() == "a");
  ASSERT_EQ(a->GetAttributeCount(), 2u);
  EXPECT_TRUE(a->GetAttribute(0).Name == "x");
  EXPECT_TRUE(a->GetAttribute(1).Name == "y");
  // Attribute values come back decoded: character 233 is stored as its two UTF-8 bytes, C3 A9.
  EXPECT_STREQ(a->FindAttribute("y")->ToCStr(), "<&\xC3\xA9");
  EXPECT_EQ(a->FindAttribute("w"), nullptr);
  // The text before and after the b element is joined into one string, "hi" plus " there".
  EXPECT_STREQ(a->GetText().ToCStr(), "hi there");
  ASSERT_EQ(a->GetChildCount(), 2u);
  const XmlElement* b = a->GetChild(0);
  EXPECT_TRUE(b->GetName() == "b");
  EXPECT_STREQ(b->FindAttribute("z")->ToCStr(), "q");
  ASSERT_EQ(b->GetChildCount(), 1u);
  EXPECT_TRUE(b->GetChild(0)->GetName() == "c");
  EXPECT_EQ(b->GetChild(0)->GetChildCount(), 0u);
  EXPECT_TRUE(a->GetChild(1)->GetName() == "d");
  EXPECT_TRUE(mLog.Texts.empty());
}

TEST_F(XmlDomTest, MalformedInputFailsWithLineInMessage) {
  struct Case {
    const char* text;
    unsigned line;
  };
  const Case cases[] = {
      {"<a>\n<b>\n</a>", 3},                        // mismatched tag
      {"<a>\n</a>\n<b/>", 3},                       // second root
      {"", 1},                                      // no element
      {"<a>\n  &nope;</a>", 2},                     // undefined entity
      {"<a b='1' b='2'/>", 1},                      // duplicate attribute
      {"<a>\n\n<", 3},                              // cut off
      {"<a>\x01</a>", 1},                           // character XML forbids
      {"<!DOCTYPE a [<!ENTITY e \"xx\">]>\n<a>&e;</a>", 1},  // DTD refused
      {"<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", 1},
  };
  for (const Case& c : cases) {
    mLog.Texts.clear();
    XmlDocument* doc = Parse(c.text);
    EXPECT_EQ(doc, nullptr) << c.text;
    // A failed EXPECT does not end the test, so an unexpected document is released here rather
    // than leaked.
    if (doc) doc->Release();
    // Asserted because the lines below read the first message; a failure must log exactly one.
    ASSERT_EQ(mLog.Texts.size(), 1u) << c.text;
    EXPECT_TRUE(LoggedLine(c.line)) << c.text << " -> " << mLog.Texts[0];
    EXPECT_EQ(mLog.Ids[0], kMsg_Error);
  }
}

TEST_F(XmlDomTest, DepthBoundStopsTheParse) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  // The bound is inclusive: eight nested elements pass with a bound of 8, and the ninth fails.
  Ptr<XmlDocument> ok = Ptr<XmlDocument>::Adopt(Parse(nested(8), 8));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Parse(nested(9), 8), nullptr);
  ASSERT_EQ(mLog.Texts.size(), 1u);
  EXPECT_NE(mLog.Texts[0].find("nested too deeply"), std::string::npos);
  // A deep document at the default bound fails without exhausting the stack.
  EXPECT_EQ(Parse(nested(100000)), nullptr);
}

TEST_F(XmlDomTest, InputLargerThanTheLimitIsRefused) {
  Ptr<XmlParser> small = Ptr<XmlParser>::Adopt(new XmlParserExpat(16));
  XmlDomBuilder builder;
  // The document is 23 bytes against a limit of 16 and is one level deep, so its size is what gets
  // it refused.
  const std::string text = "<a>0123456789abcdef</a>";
  EXPECT_EQ(builder.ParseString(small.Get(), text.data(), text.size()), nullptr);
  EXPECT_EQ(mLog.Texts.size(), 1u);
}

TEST_F(XmlDomTest, ParseFileThroughOpenerAndSupportState) {
  // mkstemp writes the generated name over the X characters, so the path must be a writable array.
  char path[] = "/tmp/xmldomXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = "<r><k v=\"1\"/></r>";
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);

  Ptr<Vyx::FileOpener> opener = Ptr<Vyx::FileOpener>::Adopt(new Vyx::FileOpener);
  Ptr<XmlSupportState> state = Ptr<XmlSupportState>::Adopt(new XmlSupportState(mParser.Get()));
  EXPECT_EQ(state->GetStateId(), 25u);
  XmlDomBuilder builder;
  // Parsing through the state reports success alone; the document waits in the builder until
  // TakeDocument hands over its ownership.
  ASSERT_TRUE(state->ParseFile(path, opener.Get(), &builder));
  Ptr<XmlDocument> doc = Ptr<XmlDocument>::Adopt(builder.TakeDocument());
  ASSERT_TRUE(doc);
  EXPECT_STREQ(doc->GetRoot()->GetChild(0)->FindAttribute("v")->ToCStr(), "1");
  // The same builder serves a second parse once its first document has been taken.
  EXPECT_TRUE(state->ParseString(text.data(), text.size(), &builder));
  Ptr<XmlDocument> doc2 = Ptr<XmlDocument>::Adopt(builder.TakeDocument());
  EXPECT_TRUE(doc2);

  // The path now names no file, so the same call that succeeded above must fail and leave a
  // message.
  unlink(path);
  EXPECT_FALSE(state->ParseFile(path, opener.Get(), &builder));
  EXPECT_FALSE(mLog.Texts.empty());
  // A state made without a parser must answer false for text that parsed above.
  Ptr<XmlSupportState> empty = Ptr<XmlSupportState>::Adopt(new XmlSupportState(nullptr));
  EXPECT_FALSE(empty->ParseString(text.data(), text.size(), &builder));
}

}  // namespace
}  // namespace XML
}  // namespace Ambrel
