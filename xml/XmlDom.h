// The XML DOM: a document of elements, each with its name, its attributes
// in document order, its child elements and the character data directly
// inside it (concatenated; the order of text among children is not kept).
// XmlDomBuilder builds one from a parser's events within bounds on depth
// and element count, since documents are untrusted.
//
// A document owns its elements; elements and their parts live in the
// global heap. Built once, then read only; any thread may read it.
#ifndef AMBREL_XML_XMLDOM_H
#define AMBREL_XML_XMLDOM_H

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "xml/XmlParser.h"

namespace Ambrel {
namespace XML {

struct XmlAttribute {
  String Name;
  String Value;
};

class XmlElement : public NewOverrideBase {
 public:
  XmlElement() {}
  ~XmlElement();
  XmlElement(const XmlElement&) = delete;
  XmlElement& operator=(const XmlElement&) = delete;

  const String& GetName() const { return mName; }
  UPInt GetAttributeCount() const { return mAttributes.GetSize(); }
  const XmlAttribute& GetAttribute(UPInt index) const { return mAttributes[index]; }
  // The value of the first attribute with that name, or null.
  const String* FindAttribute(const char* name) const;
  UPInt GetChildCount() const { return mChildren.GetSize(); }
  const XmlElement* GetChild(UPInt index) const { return mChildren[index]; }
  const String& GetText() const { return mText; }

 private:
  friend class XmlDomBuilder;

  String mName;
  Array<XmlAttribute> mAttributes;
  // Owned.
  Array<XmlElement*> mChildren;
  String mText;
};

class XmlDocument : public RefCounted {
 public:
  // root is taken over.
  explicit XmlDocument(XmlElement* root) : mpRoot(root) {}
  ~XmlDocument() override { delete mpRoot; }
  const XmlElement* GetRoot() const { return mpRoot; }

 private:
  XmlElement* mpRoot;
};

// A handler that builds a document. One builder serves one parse at a
// time; reuse after a finished parse is allowed.
class XmlDomBuilder : public XmlParserHandler {
 public:
  static constexpr UPInt kDefaultMaxDepth = 64;
  static constexpr UPInt kDefaultMaxElements = 1u << 20;

  // maxDepth counts the root as 1.
  explicit XmlDomBuilder(UPInt maxDepth = kDefaultMaxDepth, UPInt maxElements = kDefaultMaxElements)
      : mMaxDepth(maxDepth), mMaxElements(maxElements) {}
  ~XmlDomBuilder() override;

  // Parses through parser; the document with one reference for the
  // caller, or null (logged by the parser).
  XmlDocument* ParseFile(XmlParser* parser, const char* path, Vyx::FileOpener* opener);
  XmlDocument* ParseString(XmlParser* parser, const char* text, UPInt length);

  // The document of the last successful parse (one reference handed
  // over), else null.
  XmlDocument* TakeDocument();

  bool StartDocument() override;
  bool EndDocument() override;
  bool StartElement(const char* name, const char* const* attributes, UPInt attributeCount) override;
  bool EndElement(const char* name) override;
  bool Characters(const char* text, UPInt size) override;
  const char* GetAbortReason() const override { return mpAbortReason; }

 private:
  void Reset();
  bool Abort(const char* reason) {
    mpAbortReason = reason;
    return false;
  }

  UPInt mMaxDepth;
  UPInt mMaxElements;
  UPInt mElementCount = 0;
  XmlElement* mpRoot = nullptr;
  // The open elements, root first; not owned (the root owns them).
  Array<XmlElement*> mOpen;
  XmlDocument* mpDocument = nullptr;
  const char* mpAbortReason = "";
};

}  // namespace XML
}  // namespace Ambrel

#endif  // AMBREL_XML_XMLDOM_H
