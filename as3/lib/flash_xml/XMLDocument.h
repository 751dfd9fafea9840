// flash.xml's XMLNodeType (constants), XMLNode and XMLDocument: classes
// that exist so that byte code naming them links. A node is a record of
// public data fields that scripts read and write directly; its methods
// are the VM's shared not-implemented stub, and nothing builds, parses or
// links a tree. Not the E4X XML classes of the top level. Main thread
// only.
#ifndef AMBREL_AS3_LIB_FLASH_XML_XMLDOCUMENT_H
#define AMBREL_AS3_LIB_FLASH_XML_XMLDOCUMENT_H

#include "as3/lib/toplevel/Registration.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kXMLNodeTypeType;
extern const NativeClassRecord kXMLNodeTypeClassRecord;
extern const NativeTypeRecord kXMLNodeType;
extern const NativeClassRecord kXMLNodeClassRecord;
extern const NativeTypeRecord kXMLDocumentType;
extern const NativeClassRecord kXMLDocumentClassRecord;

// Apart from the E4X node of the top level, which has the same script
// name in another package.
namespace FlashXml {

// The fields are slots of the instance (in this order). Object fields
// hold one count on their object or are null, and the collector reaches
// them through the slots; the strings are the empty string until a
// script stores another (null included). The constructor ignores its
// arguments.
class XMLNode : public PlainObject {
 public:
  explicit XMLNode(TypeTraits* traits);
  ~XMLNode() override;

  ScriptObject* mpFirstChild = nullptr;
  ScriptObject* mpLastChild = nullptr;
  ScriptObject* mpNextSibling = nullptr;
  ScriptString mNodeName;
  UInt32 mNodeType = 0;
  ScriptString mNodeValue;
  ScriptObject* mpParentNode = nullptr;
  ScriptObject* mpPreviousSibling = nullptr;
};

// The node's fields, then four of its own. The two declarations are
// any value (null at first): scripts keep the declarations' texts there.
// idMap holds one count on its object or is null.
class XMLDocument : public XMLNode {
 public:
  explicit XMLDocument(TypeTraits* traits);
  ~XMLDocument() override;

  CountedValue mDocTypeDecl;
  ScriptObject* mpIdMap = nullptr;
  bool mIgnoreWhite = false;
  CountedValue mXmlDecl;
};

}  // namespace FlashXml
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_XML_XMLDOCUMENT_H
