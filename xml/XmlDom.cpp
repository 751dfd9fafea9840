/*
 * Turns a parser's events into a tree of elements and hands it over as a reference-counted
 * document. StartElement attaches each element to the innermost open one and pushes it on mOpen,
 * and EndElement pops it. EndDocument moves the tree from the builder to the document, which
 * TakeDocument then passes to the caller. A failed parse ends in Reset, which frees whatever was
 * built.
 */
#include "xml/XmlDom.h"

#include <cstring>

namespace Ambrel {
namespace XML {

XmlElement::~XmlElement() {
  // Deletes recursively, as deep as the tree, which the builder's depth limit bounds.
  for (XmlElement* child : mChildren) delete child;
}

const String* XmlElement::FindAttribute(const char* name) const {
  for (const XmlAttribute& a : mAttributes)
    if (a.Name == name) return &a.Value;
  return nullptr;
}

XmlDomBuilder::~XmlDomBuilder() { Reset(); }

void XmlDomBuilder::Reset() {
  delete mpRoot;
  mpRoot = nullptr;
  mOpen.Clear();
  mElementCount = 0;
  if (mpDocument) mpDocument->Release();
  mpDocument = nullptr;
}

XmlDocument* XmlDomBuilder::TakeDocument() {
  XmlDocument* d = mpDocument;
  mpDocument = nullptr;
  return d;
}

XmlDocument* XmlDomBuilder::ParseFile(XmlParser* parser, const char* path,
                                      Vyx::FileOpener* opener) {
  if (!parser || !parser->ParseFile(path, opener, this)) {
    Reset();
    return nullptr;
  }
  return TakeDocument();
}

XmlDocument* XmlDomBuilder::ParseString(XmlParser* parser, const char* text, UPInt length) {
  if (!parser || !parser->ParseString(text, length, this)) {
    Reset();
    return nullptr;
  }
  return TakeDocument();
}

bool XmlDomBuilder::StartDocument() {
  Reset();
  mpAbortReason = "";
  return true;
}

bool XmlDomBuilder::EndDocument() {
  // An element still open means that its end tag never came.
  if (!mpRoot || !mOpen.IsEmpty()) return Abort("document has no complete root element");
  mpDocument = new XmlDocument(mpRoot);
  if (!mpDocument) return Abort("out of memory");
  // The document owns the tree now; left set, mpRoot would make Reset delete it a second time.
  mpRoot = nullptr;
  return true;
}

bool XmlDomBuilder::StartElement(const char* name, const char* const* attributes,
                                 UPInt attributeCount) {
  // Checked before the push: at a limit of 64, the root and 63 nested elements fit and the next is
  // refused.
  if (mOpen.GetSize() >= mMaxDepth) return Abort("elements nested too deeply");
  if (mElementCount >= mMaxElements) return Abort("too many elements");
  XmlElement* e = new XmlElement;
  if (!e) return Abort("out of memory");
  if (mOpen.IsEmpty()) {
    // Expat refuses a second root before this could be reached.
    mpRoot = e;
  } else if (!mOpen.Back()->mChildren.PushBack(e)) {
    // Not yet in the tree, so Reset couldn't reach it. Once attached, an element is freed through
    // the root.
    delete e;
    return Abort("out of memory");
  }
  ++mElementCount;
  if (!mOpen.PushBack(e)) return Abort("out of memory");
  e->mName = name;
  if (!e->mAttributes.Resize(attributeCount)) return Abort("out of memory");
  for (UPInt i = 0; i < attributeCount; ++i) {
    // Names and values alternate: attribute 1 is read from positions 2 and 3.
    e->mAttributes[i].Name = attributes[i * 2];
    e->mAttributes[i].Value = attributes[i * 2 + 1];
  }
  return true;
}

bool XmlDomBuilder::EndElement(const char*) {
  if (mOpen.IsEmpty()) return Abort("end tag without an element");
  mOpen.PopBack();
  return true;
}

bool XmlDomBuilder::Characters(const char* text, UPInt size) {
  // Text outside the root is only white space (expat refuses the rest).
  if (!mOpen.IsEmpty()) mOpen.Back()->mText.Append(text, SPInt(size));
  return true;
}

}  // namespace XML
}  // namespace Ambrel
