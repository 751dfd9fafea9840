// XMLDocument - the flash.xml classes: XMLNodeType's constants, the data
// fields of XMLNode and XMLDocument and their stub methods.
#include "as3/lib/flash_xml/XMLDocument.h"

#include "as3/lib/LibraryBinding.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace FlashXml {

XMLNode::XMLNode(TypeTraits* traits)
    : PlainObject(traits),
      mNodeName(traits->GetVM()->GetEmptyString()),
      mNodeValue(traits->GetVM()->GetEmptyString()) {}

XMLNode::~XMLNode() {
  ReleaseField(&mpFirstChild);
  ReleaseField(&mpLastChild);
  ReleaseField(&mpNextSibling);
  ReleaseField(&mpParentNode);
  ReleaseField(&mpPreviousSibling);
  mNodeName = ScriptString();
  mNodeValue = ScriptString();
}

XMLDocument::XMLDocument(TypeTraits* traits) : XMLNode(traits) {
  mDocTypeDecl.SetNull();
  mXmlDecl.SetNull();
}

XMLDocument::~XMLDocument() {
  mDocTypeDecl.SetUndefined();
  mXmlDecl.SetUndefined();
  ReleaseField(&mpIdMap);
}

}  // namespace FlashXml

namespace {

using FlashXml::XMLDocument;
using FlashXml::XMLNode;

constexpr char kXml[] = "flash.xml";
constexpr UInt32 kMarked = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_NotImplemented;
constexpr UInt32 kFinalMarked = kMarked | NativeTypeRecord::kFlag_Final;
constexpr UInt32 kPublic = 0;

constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }
constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);

constexpr NativeFieldRecord Field(const char* name, UInt32 offset, UInt32 type) {
  return {name, nullptr, PackField(offset, kPublic, type, false)};
}

// XMLDocument - XMLNodeType

const NativeFieldRecord kXMLNodeTypeFields[2] = {UIntConstant("ELEMENT_NODE", 0), UIntConstant("TEXT_NODE", 1)};
const UInt32 kXMLNodeTypeNumbers[2] = {1, 3};

// XMLDocument - XMLNode

const NativeMethodRecord kXMLNodeMethods[] = {
    {NotImplementedThunk, &kObjectType, "attributes", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "attributes", nullptr, kSetter},
    {NotImplementedThunk, &kArrayType, "childNodes", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "localName", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "namespaceURI", nullptr, kGetter},
    {NotImplementedThunk, &kStringType, "prefix", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "appendChild", nullptr, Method(1, 1)},
    {NotImplementedThunk, &kXMLNodeType, "cloneNode", nullptr, Method(1, 1)},
    {NotImplementedThunk, &kStringType, "getNamespaceForPrefix", nullptr, Method(1, 1)},
    {NotImplementedThunk, &kStringType, "getPrefixForNamespace", nullptr, Method(1, 1)},
    {NotImplementedThunk, &kBooleanType, "hasChildNodes", nullptr, Method(0, 0)},
    {NotImplementedThunk, nullptr, "insertBefore", nullptr, Method(2, 2)},
    {NotImplementedThunk, nullptr, "removeNode", nullptr, Method(0, 0)},
    {NotImplementedThunk, &kStringType, "toString", nullptr, Method(0, 0)},
};

const NativeFieldRecord kXMLNodeFields[] = {
    Field("firstChild", VYX_FIELD_OFFSET(XMLNode, mpFirstChild), kField_Object),
    Field("lastChild", VYX_FIELD_OFFSET(XMLNode, mpLastChild), kField_Object),
    Field("nextSibling", VYX_FIELD_OFFSET(XMLNode, mpNextSibling), kField_Object),
    Field("nodeName", VYX_FIELD_OFFSET(XMLNode, mNodeName), kField_String),
    Field("nodeType", VYX_FIELD_OFFSET(XMLNode, mNodeType), kField_UInt),
    Field("nodeValue", VYX_FIELD_OFFSET(XMLNode, mNodeValue), kField_String),
    Field("parentNode", VYX_FIELD_OFFSET(XMLNode, mpParentNode), kField_Object),
    Field("previousSibling", VYX_FIELD_OFFSET(XMLNode, mpPreviousSibling), kField_Object),
};

// XMLDocument - XMLDocument

const NativeMethodRecord kXMLDocumentMethods[] = {
    {NotImplementedThunk, &kXMLNodeType, "createElement", nullptr, Method(1, 1)},
    {NotImplementedThunk, &kXMLNodeType, "createTextNode", nullptr, Method(1, 1)},
    {NotImplementedThunk, nullptr, "parseXML", nullptr, Method(1, 1)},
    {NotImplementedThunk, &kStringType, "toString", nullptr, Method(0, 0)},
};

const NativeFieldRecord kXMLDocumentFields[] = {
    Field("docTypeDecl", VYX_FIELD_OFFSET(XMLDocument, mDocTypeDecl), kField_Value),
    Field("idMap", VYX_FIELD_OFFSET(XMLDocument, mpIdMap), kField_Object),
    Field("ignoreWhite", VYX_FIELD_OFFSET(XMLDocument, mIgnoreWhite), kField_Boolean),
    Field("xmlDecl", VYX_FIELD_OFFSET(XMLDocument, mXmlDecl), kField_Value),
};

StaticTraits* BuildXMLNodeClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<XMLNode>>(vm, &kXMLNodeClassRecord, kTypeCode_None);
}

StaticTraits* BuildXMLDocumentClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<XMLDocument>>(vm, &kXMLDocumentClassRecord, kTypeCode_None);
}

}  // namespace

// XMLDocument - class records

const NativeTypeRecord kXMLNodeTypeType = {kFinalMarked, "XMLNodeType", kXml, &kObjectType, kNoInterfaces};
const NativeClassRecord kXMLNodeTypeClassRecord = Enumeration(
    &kXMLNodeTypeType, BuildEnumeration<&kXMLNodeTypeClassRecord, nullptr, kXMLNodeTypeNumbers>, kXMLNodeTypeFields);

const NativeTypeRecord kXMLNodeType = {kMarked, "XMLNode", kXml, &kObjectType, kNoInterfaces};
const NativeClassRecord kXMLNodeClassRecord =
    InstanceMembers(&kXMLNodeType, BuildXMLNodeClass, kXMLNodeMethods, kXMLNodeFields);

const NativeTypeRecord kXMLDocumentType = {kMarked, "XMLDocument", kXml, &kXMLNodeType, kNoInterfaces};
const NativeClassRecord kXMLDocumentClassRecord =
    InstanceMembers(&kXMLDocumentType, BuildXMLDocumentClass, kXMLDocumentMethods, kXMLDocumentFields);

}  // namespace AS3
}  // namespace Ambrel
