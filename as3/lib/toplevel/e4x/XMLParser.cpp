// XMLParser - XML text into E4X nodes over expat, the conversion of
// values to XML and the XMLList constructor body.
//
// One XMLParserState parses one text in a single final XML_Parse call.
// expat checks well-formedness; the handlers build the nodes: elements
// with their namespaces resolved while parsing through an index of the
// open elements' declarations (expat's own namespace processing is off),
// text gathered between events and flushed into one node, comments and
// processing instructions when the settings keep them. A default handler
// that does nothing keeps internal entities unexpanded in content, so
// their references vanish; expat's amplification limit bounds what
// attribute values can expand to. Nesting deeper than kMaxXMLDepth
// elements stops the parse, and so does a longer run of kept top-level
// comments: each names the previous one as parent, and every namespace
// lookup on the tree from inside the root walks that chain.
//
// A converted text is an element's content (ECMA-357 ToXML), so character
// data at its top level (text, references, CDATA sections) is valid where
// a document parse refuses it: the text is then parsed again as content by
// an external-entity parser, and stands when it makes at most one node and
// no element. In a list text the same holds for a CDATA section, and text
// between elements ends the fragment before it. Main thread only.
#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "as3/lib/toplevel/e4x/XMLNamespaceIndex.h"
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/Conversions.h"
#include "as3/vm/Traits.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/Utf8.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr char kSeparator = ':';

// Failures inside a token that runs to the end of the text that the
// XMLList constructor passes over. expat scanned the whole rest to find
// the token unclosed, and the constructor parses that rest again from
// the token's first '>'; the limit keeps such texts from costing time
// quadratic in their size.
constexpr UInt32 kMaxUnclosedTokenSkips = 16;

constexpr char kCDataOpen[] = "<![CDATA[";
constexpr char kCDataClose[] = "]]>";

// The kind of the previous parse event.
enum ParseEventKind : UInt32 {
  kEvent_None = 0,  // also the final flush
  kEvent_Element = 1,
  kEvent_Text = 2,
  kEvent_Comment = 3,
  kEvent_Declaration = 4,
  kEvent_ProcessingInstruction = 7,
};

// Keys of the in-scope index: a prefix or a URI (string nodes).
enum : UPInt {
  kKey_Prefix = 0,
  kKey_Uri = 1,
};

// Markers of the context stack.
enum : UInt32 {
  kContext_Element = 1,
  kContext_Doctype = 6,
};

// The first byte of [p, end) that does not start a white-space character;
// end when there is none.
const char* SkipWhitespace(const char* p, const char* end) {
  while (p < end) {
    const char* start = p;
    const Char32 ch = Utf8::DecodeNextChar(&p, end);
    if (p == start) ++p;
    if (!IsXMLWhitespace(ch)) return start;
  }
  return end;
}

// Narrows [*begin, *end) to exclude white space at both ends.
void TrimRange(const char** begin, const char** end) {
  const char* first = SkipWhitespace(*begin, *end);
  const char* last = first;
  const char* p = first;
  while (p < *end) {
    const Char32 ch = Utf8::DecodeNextChar(&p, *end);
    if (!IsXMLWhitespace(ch)) last = p;
  }
  *begin = first;
  *end = last;
}

// Whether [p, end) starts with the text of a literal.
template <UPInt N>
bool StartsWith(const char* p, const char* end, const char (&literal)[N]) {
  return UPInt(end - p) >= N - 1 && std::memcmp(p, literal, N - 1) == 0;
}

// Past the first whole CDATA section at p, or null when p does not start
// one or the text ends inside it.
const char* FindCDataEnd(const char* p, const char* end) {
  if (!StartsWith(p, end, kCDataOpen)) return nullptr;
  const char* close = kCDataClose;
  const char* found = std::search(p + sizeof kCDataOpen - 1, end, close, close + sizeof kCDataClose - 1);
  return found == end ? nullptr : found + sizeof kCDataClose - 1;
}

// Whether the first byte past XML white space in [p, end) begins
// character data: text, a reference or a CDATA section.
bool BeginsCharacterData(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  return p < end && (*p != '<' || StartsWith(p, end, kCDataOpen));
}

// The byte after the first occurrence of the two-byte pattern in
// [text, text + size), or 0 when absent.
UPInt FindPastPair(const char* text, UPInt size, char a, char b) {
  for (UPInt i = 0; i + 1 < size; ++i)
    if (text[i] == a && text[i + 1] == b) return i + 2;
  return 0;
}

bool HasPrefix(const NamespaceObject* ns, const ScriptString& prefix) {
  const Value& p = ns->GetPrefix();
  return p.IsKind(ValueKind::String) && p.GetStringNode() == prefix.GetNode();
}

// A namespace declaration: "xmlns" followed by anything; the prefix is
// what follows "xmlns:", else empty (the default namespace).
bool IsDeclarationName(const char* name) { return std::strncmp(name, "xmlns", 5) == 0; }

const char* DeclaredPrefix(const char* name) { return name[5] == kSeparator ? name + 6 : ""; }

// The declarations of one start tag, before the element exists.
typedef ObjectPtrArrayDH<NamespaceObject> DeclarationArray;

// One parse of a text into nodes.
class XMLParserState {
 public:
  explicit XMLParserState(VirtualMachine* vm)
      : mpVM(vm), mTopLevelNodes(vm->GetHeap()), mInScope(vm->GetHeap()) {
    mPendingText.GetHeapPolicy().mpHeap = vm->GetHeap();
    mContextStack.GetHeapPolicy().mpHeap = vm->GetHeap();
    mScopeMarks.GetHeapPolicy().mpHeap = vm->GetHeap();
  }
  ~XMLParserState() {
    if (mParser) XML_ParserFree(mParser);
    if (mDocumentParser) XML_ParserFree(mDocumentParser);
  }
  XMLParserState(const XMLParserState&) = delete;
  XMLParserState& operator=(const XMLParserState&) = delete;

  // Creates the parser and reads the settings; false with MemoryError
  // pending.
  bool Init();
  // As Init, for a parse of the text as an element's content that keeps
  // at most one top-level node and no element: any other content, and
  // every malformed one, makes Parse answer false without an error.
  bool InitCharacterContent();
  // Parses text from *position to its end; *position advances by what
  // was consumed (see the error mapping). false on failure, with a
  // TypeError pending when one was raised.
  bool Parse(const char* text, UPInt size, UPInt* position, bool fragment);

  XMLNode* GetCurrent() const { return mpCurrent.Get(); }
  // The last parse failed in a token that the text ends inside.
  bool EndedInsideToken() const { return mErrorCode == XML_ERROR_UNCLOSED_TOKEN; }
  // The last document parse failed on character data before any element.
  bool StoppedAtTopLevelCharacterData() const { return mStoppedAtTopLevelText; }
  UInt32 GetTopLevelCount() const { return UInt32(mTopLevelNodes.GetCount()); }
  XMLNode* GetTopLevelNode(UInt32 index) const { return mTopLevelNodes[index]; }

 private:
  static void OnStartElement(void* user, const XML_Char* name, const XML_Char** atts);
  static void OnEndElement(void* user, const XML_Char* name);
  static void OnCharacterData(void* user, const XML_Char* text, int size);
  static void OnXmlDecl(void* user, const XML_Char* version, const XML_Char* encoding, int standalone);
  static void OnStartDoctype(void* user, const XML_Char* name, const XML_Char* sysid, const XML_Char* pubid,
                             int hasInternalSubset);
  static void OnEndDoctype(void* user);
  static void OnDefault(void* user, const XML_Char* text, int size);
  static void OnComment(void* user, const XML_Char* text);
  static void OnProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data);

  // Handlers run only while nothing has stopped the parse: expat still
  // reports the end of an empty element after its start was refused.
  static XMLParserState* Active(void* user) {
    XMLParserState* state = static_cast<XMLParserState*>(user);
    return state->mStopped ? nullptr : state;
  }

  void StartElement(const char* name, const char** atts);
  void EndElement(const char* name);
  void CharacterData(const char* text, int size);
  void Comment(const char* text);
  void ProcessingInstruction(const char* target, const char* data);

  bool CreateParser();
  void FlushText(UInt32 newKind);
  // Takes over node's count: appended to current's children when current
  // is an element, else to the top-level nodes, becoming current.
  // false (parse stopped, exception pending) when out of memory.
  bool Attach(XMLNode* node);
  // The start tag's namespace declarations, in order; false when the
  // parse stopped (a name beginning with the separator, out of memory).
  bool CollectDeclarations(const char** atts, DeclarationArray* declarations);
  bool SplitElementName(const char* name, ScriptString* prefix, ScriptString* localName);
  // Borrowed; null when the parse stopped (an unbound prefix).
  NamespaceObject* ResolveElementNamespace(const DeclarationArray& declarations, const ScriptString& prefix);
  bool AddAttributes(XMLElementNode* element, const char** atts);
  // The declarations of the open elements, as the walk up from the
  // innermost one finds them (the nearest element first, the first of its
  // declarations); "xml" and the XML namespace URI answer the VM's XML
  // namespace when nothing binds them. Borrowed; null when none.
  NamespaceObject* FindInScopeByPrefix(const ScriptString& prefix) const;
  NamespaceObject* FindInScopeByUri(const ScriptString& uri) const;
  // Binds the declarations of an element that opens; false (parse
  // stopped) when out of memory. Every element entered is left at its
  // end tag.
  bool EnterScope(const XMLElementNode* element);
  void LeaveScope();
  // The parse ends for good; the handler's error stays pending.
  void Stop();
  void Fail(SInt32 id);
  void FailDepth();
  bool ThrowOutOfMemory();
  // Interned text; false (parse stopped, MemoryError pending) when out of
  // memory.
  bool Intern(const char* text, UPInt size, ScriptString* out);
  bool Intern(const char* text, ScriptString* out) { return Intern(text, std::strlen(text), out); }
  bool IsInsideElement() const {
    return !mContextStack.IsEmpty() && mContextStack.Back() == kContext_Element;
  }
  bool IsRootClosed() const { return mRootSeen && mDepth == 0; }
  // Moves mEpilogStart past the current event.
  void NoteEventEnd();
  UPInt ConsumedBytes(UPInt available) const;

  VirtualMachine* mpVM;
  UInt32 mLastEventKind = kEvent_None;
  XML_Parser mParser = nullptr;
  // The parent of an external-entity parser: only its DTD and settings
  // are read.
  XML_Parser mDocumentParser = nullptr;
  XML_Error mErrorCode = XML_ERROR_NONE;
  GcRef<XMLNode> mpCurrent;
  ObjectPtrArrayDH<XMLNode> mTopLevelNodes;
  ArrayDH<char> mPendingText;
  ArrayDH<UInt32> mContextStack;
  // The namespaces declared by the open elements, and the index's mark
  // before each open element.
  XMLNamespaceIndex mInScope;
  ArrayDH<UPInt> mScopeMarks;
  UInt32 mDepth = 0;          // open elements
  UInt32 mTopLevelChain = 0;  // top-level nodes other than elements
  // Past the last event at the top level after an element (its end tag,
  // white space, comments, instructions): where junk after it begins.
  // Within the bytes handed to expat.
  UPInt mEpilogStart = 0;
  bool mStopped = false;
  bool mFailed = false;  // a handler raised
  bool mIgnoreWhitespace = true;
  // Parsing as content: at most one top-level node, never an element.
  bool mCharacterContent = false;
  bool mRootSeen = false;  // an element began at the top level
  bool mStoppedAtTopLevelText = false;
};

bool XMLParserState::Init() {
  mParser = XML_ParserCreate(nullptr);
  return CreateParser();
}

bool XMLParserState::InitCharacterContent() {
  mCharacterContent = true;
  // A non-null context makes an external parsed entity: content with any
  // number of top-level nodes, text and CDATA sections among them.
  mDocumentParser = XML_ParserCreate(nullptr);
  if (mDocumentParser) mParser = XML_ExternalEntityParserCreate(mDocumentParser, "", nullptr);
  return CreateParser();
}

bool XMLParserState::CreateParser() {
  const XMLSettings& settings = GetXMLSettings(mpVM);
  mIgnoreWhitespace = settings.IgnoreWhitespace;
  if (!mParser) {
    mpVM->ThrowOutOfMemory();
    return false;
  }
  XML_SetUserData(mParser, this);
  XML_SetElementHandler(mParser, OnStartElement, OnEndElement);
  XML_SetCharacterDataHandler(mParser, OnCharacterData);
  XML_SetXmlDeclHandler(mParser, OnXmlDecl);
  XML_SetDoctypeDeclHandler(mParser, OnStartDoctype, OnEndDoctype);
  XML_SetDefaultHandler(mParser, OnDefault);
  if (!settings.IgnoreComments) XML_SetCommentHandler(mParser, OnComment);
  if (!settings.IgnoreProcessingInstructions) XML_SetProcessingInstructionHandler(mParser, OnProcessingInstruction);
  return true;
}

// XMLParserState - handlers

void XMLParserState::OnStartElement(void* user, const XML_Char* name, const XML_Char** atts) {
  if (XMLParserState* state = Active(user)) state->StartElement(name, atts);
}

void XMLParserState::OnEndElement(void* user, const XML_Char* name) {
  if (XMLParserState* state = Active(user)) state->EndElement(name);
}

void XMLParserState::OnCharacterData(void* user, const XML_Char* text, int size) {
  if (XMLParserState* state = Active(user)) state->CharacterData(text, size);
}

void XMLParserState::OnXmlDecl(void* user, const XML_Char*, const XML_Char*, int) {
  if (XMLParserState* state = Active(user)) state->FlushText(kEvent_Declaration);
}

void XMLParserState::OnStartDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  XMLParserState* state = Active(user);
  if (state && !state->mContextStack.PushBack(kContext_Doctype)) state->ThrowOutOfMemory();
}

void XMLParserState::OnEndDoctype(void* user) {
  XMLParserState* state = Active(user);
  if (state && !state->mContextStack.IsEmpty()) state->mContextStack.PopBack();
}

// What only this handler sees is dropped; after the root element it moves
// the start of the junk that may follow.
void XMLParserState::OnDefault(void* user, const XML_Char*, int) {
  XMLParserState* state = Active(user);
  if (state && state->IsRootClosed()) state->NoteEventEnd();
}

void XMLParserState::OnComment(void* user, const XML_Char* text) {
  if (XMLParserState* state = Active(user)) state->Comment(text);
}

void XMLParserState::OnProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data) {
  if (XMLParserState* state = Active(user)) state->ProcessingInstruction(target, data);
}

void XMLParserState::NoteEventEnd() {
  const XML_Index index = XML_GetCurrentByteIndex(mParser);
  if (index < 0) return;
  const UPInt end = UPInt(index) + UPInt(XML_GetCurrentByteCount(mParser));
  if (end > mEpilogStart) mEpilogStart = end;
}

void XMLParserState::Stop() {
  mStopped = true;
  mFailed = true;
  XML_StopParser(mParser, XML_FALSE);
}

void XMLParserState::Fail(SInt32 id) {
  mpVM->ThrowTypeError(id);
  Stop();
}

void XMLParserState::FailDepth() {
  mpVM->ThrowTypeError(ErrorInfo::WithText(mpVM, kError_XmlMalformed, unsigned(kMaxXMLDepth)));
  Stop();
}

bool XMLParserState::ThrowOutOfMemory() {
  if (!mpVM->IsExceptionPending()) mpVM->ThrowOutOfMemory();
  Stop();
  return false;
}

bool XMLParserState::Intern(const char* text, UPInt size, ScriptString* out) {
  *out = mpVM->Intern(text, size);
  return out->IsValid() || ThrowOutOfMemory();
}

bool XMLParserState::Attach(XMLNode* node) {
  const GcRef<XMLNode> held = GcRef<XMLNode>::Adopt(node);
  if (!node) return ThrowOutOfMemory();
  XMLElementNode* element = mpCurrent ? mpCurrent->AsElement() : nullptr;
  if (element) return element->AppendChildNode(node) || ThrowOutOfMemory();
  if (mCharacterContent && mTopLevelNodes.GetCount() > 0) {
    Stop();
    return false;
  }
  // Each top-level node names the previous one as parent, so the run is
  // nesting for every walk up the parents: held to the same limit.
  if (++mTopLevelChain > kMaxXMLDepth) {
    FailDepth();
    return false;
  }
  if (!mTopLevelNodes.PushBack(node)) return ThrowOutOfMemory();
  mpCurrent = held;
  return true;
}

void XMLParserState::FlushText(UInt32 newKind) {
  if (newKind == mLastEventKind) return;
  if (mLastEventKind == kEvent_Text) {
    const char* begin = mPendingText.GetDataPtr();
    const char* end = begin + mPendingText.GetSize();
    if (mIgnoreWhitespace) TrimRange(&begin, &end);
    ScriptString text;
    if (begin != end && Intern(begin, UPInt(end - begin), &text))
      Attach(XMLTextNode::Create(mpVM, text, mpCurrent.Get()));
    mPendingText.Resize(0);
  }
  mLastEventKind = newKind;
}

void XMLParserState::CharacterData(const char* text, int size) {
  FlushText(kEvent_Text);
  if (size > 0 && !mPendingText.Append(text, UPInt(size))) ThrowOutOfMemory();
}

void XMLParserState::Comment(const char* text) {
  FlushText(kEvent_Comment);
  if (IsRootClosed()) NoteEventEnd();
  ScriptString s;
  if (!mStopped && Intern(text, &s)) Attach(XMLCommentNode::Create(mpVM, s, mpCurrent.Get()));
}

void XMLParserState::ProcessingInstruction(const char* target, const char* data) {
  FlushText(kEvent_ProcessingInstruction);
  if (mStopped) return;
  if (IsRootClosed()) NoteEventEnd();
  ScriptString t, d;
  if (!Intern(target, &t) || !Intern(data, &d)) return;
  const bool topLevel = !mpCurrent || !mpCurrent->IsElement();
  if (!Attach(XMLProcessingInstructionNode::Create(mpVM, t, d, mpCurrent.Get()))) return;
  if (!topLevel || mCharacterContent) return;
  // A top-level instruction ends the parse; Parse answers it as the
  // result.
  mStopped = true;
  XML_StopParser(mParser, XML_TRUE);
}

NamespaceObject* XMLParserState::ResolveElementNamespace(const DeclarationArray& declarations,
                                                         const ScriptString& prefix) {
  for (UPInt i = 0; i < declarations.GetCount(); ++i)
    if (HasPrefix(declarations[i], prefix)) return declarations[i];
  // Without a current node not even "xml" is bound.
  if (mpCurrent) {
    if (NamespaceObject* found = FindInScopeByPrefix(prefix)) return found;
  }
  if (!prefix.IsEmpty()) {
    Fail(kError_XmlUnboundPrefix);
    return nullptr;
  }
  NamespaceObject* defaultNs = mpVM->GetDefaultXmlNamespace();
  if (!defaultNs) return mpVM->GetPublicNamespace();
  for (UPInt i = 0; i < declarations.GetCount(); ++i)
    if (declarations[i]->GetUri() == defaultNs->GetUri()) return declarations[i];
  if (mpCurrent) {
    if (NamespaceObject* found = FindInScopeByUri(defaultNs->GetUri())) return found;
  }
  return defaultNs;
}

// The elements above the current node are the open ones (a top-level
// comment or processing instruction before the root declares nothing),
// so the index answers what a walk up the parents would.
NamespaceObject* XMLParserState::FindInScopeByPrefix(const ScriptString& prefix) const {
  if (const XMLNamespaceIndex::Binding* b = mInScope.Find({kKey_Prefix, prefix.GetNode(), nullptr}))
    return b->Namespace;
  const bool isXml = prefix.GetSize() == 3 && std::memcmp(prefix.ToCStr(), "xml", 3) == 0;
  return isXml ? mpVM->GetXmlNamespace() : nullptr;
}

NamespaceObject* XMLParserState::FindInScopeByUri(const ScriptString& uri) const {
  if (const XMLNamespaceIndex::Binding* b = mInScope.Find({kKey_Uri, uri.GetNode(), nullptr})) return b->Namespace;
  NamespaceObject* xml = mpVM->GetXmlNamespace();
  return xml && xml->GetUriNode() == uri.GetNode() ? xml : nullptr;
}

bool XMLParserState::EnterScope(const XMLElementNode* element) {
  if (!mScopeMarks.PushBack(mInScope.Mark())) return ThrowOutOfMemory();
  const NamespaceArray& declarations = *element->GetNamespaceDeclarations();
  // Last first, each replacing: the first declaration of a prefix or URI
  // wins within the element, and an element's own over its ancestors'.
  for (UPInt i = declarations.GetCount(); i > 0; --i) {
    NamespaceObject* ns = declarations[i - 1];
    const Value& prefix = ns->GetPrefix();
    const bool bound =
        (!prefix.IsKind(ValueKind::String) ||
         mInScope.Bind({kKey_Prefix, prefix.GetStringNode(), nullptr}, {ns, 0}, true)) &&
        mInScope.Bind({kKey_Uri, ns->GetUriNode(), nullptr}, {ns, 0}, true);
    if (!bound) return ThrowOutOfMemory();
  }
  return true;
}

void XMLParserState::LeaveScope() {
  if (mScopeMarks.IsEmpty()) return;
  mInScope.RestoreTo(mScopeMarks.Back());
  mScopeMarks.PopBack();
}

bool XMLParserState::AddAttributes(XMLElementNode* element, const char** atts) {
  for (const char** a = atts; a[0]; a += 2) {
    const char* name = a[0];
    if (IsDeclarationName(name)) continue;
    ScriptString value, prefix, localName;
    if (!Intern(a[1], &value)) return false;
    const char* colon = std::strchr(name, kSeparator);
    NamespaceObject* ns = nullptr;
    if (colon) {
      if (!Intern(name, UPInt(colon - name), &prefix) || !Intern(colon + 1, &localName)) return false;
      ns = FindInScopeByPrefix(prefix);
    } else if (!Intern(name, &localName)) {
      return false;
    }
    if (!element->AddAttribute(ns, localName, value)) return false;
  }
  return true;
}

bool XMLParserState::CollectDeclarations(const char** atts, DeclarationArray* declarations) {
  for (const char** a = atts; a[0]; a += 2) {
    const char* name = a[0];
    if (name[0] == kSeparator) {
      Fail(kError_XmlBadQualifiedName);
      return false;
    }
    if (!IsDeclarationName(name)) continue;
    const char* declared = DeclaredPrefix(name);
    ScriptString uri, prefix;
    if (!Intern(a[1], &uri) || !Intern(declared, &prefix)) return false;
    CountedValue prefixValue;
    prefixValue.AssignString(prefix);
    NamespaceObject* ns = mpVM->MakeNamespace(NamespaceKind::Public, uri, prefixValue);
    // A failed push has released ns.
    if (!ns || !declarations->PushBackAdopt(ns)) return ThrowOutOfMemory();
  }
  return true;
}

bool XMLParserState::SplitElementName(const char* name, ScriptString* prefix, ScriptString* localName) {
  if (name[0] == kSeparator) {
    Fail(kError_XmlBadQualifiedName);
    return false;
  }
  const char* colon = std::strchr(name, kSeparator);
  if (!colon) {
    *prefix = mpVM->GetEmptyString();
    return Intern(name, localName);
  }
  return Intern(name, UPInt(colon - name), prefix) && Intern(colon + 1, localName);
}

void XMLParserState::StartElement(const char* name, const char** atts) {
  FlushText(kEvent_Element);
  if (mStopped) return;
  if (!mContextStack.PushBack(kContext_Element)) {
    ThrowOutOfMemory();
    return;
  }
  if (mCharacterContent) {
    Stop();
    return;
  }
  if (++mDepth > kMaxXMLDepth) {
    FailDepth();
    return;
  }
  if (mDepth == 1) {
    mRootSeen = true;
    NoteEventEnd();
  }
  DeclarationArray declarations(mpVM->GetHeap());
  ScriptString prefix, localName;
  if (!CollectDeclarations(atts, &declarations) || !SplitElementName(name, &prefix, &localName)) return;
  NamespaceObject* ns = ResolveElementNamespace(declarations, prefix);
  if (!ns) return;

  XMLElementNode* element = XMLElementNode::Create(mpVM, ns, localName, mpCurrent.Get());
  if (!element) {
    ThrowOutOfMemory();
    return;
  }
  const GcRef<XMLElementNode> held = GcRef<XMLElementNode>::Adopt(element);
  XMLElementNode* parent = mpCurrent ? mpCurrent->AsElement() : nullptr;
  const bool appended = parent ? parent->AppendChildNode(element) : mTopLevelNodes.PushBack(element);
  if (!appended) {
    ThrowOutOfMemory();
    return;
  }
  for (UPInt i = 0; i < declarations.GetCount(); ++i) {
    if (!element->AddDeclaration(declarations[i])) {
      Stop();
      return;
    }
  }
  if (!EnterScope(element)) return;
  if (!AddAttributes(element, atts)) {
    Stop();
    return;
  }
  mpCurrent = GcRef<XMLNode>(element);
}

void XMLParserState::EndElement(const char* name) {
  FlushText(kEvent_Element);
  if (mStopped) return;
  if (!mContextStack.IsEmpty()) mContextStack.PopBack();
  if (mDepth > 0) --mDepth;
  if (mDepth == 0) NoteEventEnd();
  LeaveScope();
  const char* colon = std::strchr(name, kSeparator);
  const char* local = colon ? colon + 1 : name;
  const UPInt localSize = std::strlen(local);
  // Up to the parent of the element that ends; a top-level element
  // without parent stays current.
  while (mpCurrent && mpCurrent->GetParent()) {
    const GcRef<XMLNode> left = mpCurrent;
    mpCurrent = GcRef<XMLNode>(left->GetParent());
    const ScriptString& leftName = left->GetLocalName();
    if (leftName.GetSize() == localSize && std::memcmp(leftName.ToCStr(), local, localSize) == 0) break;
  }
}

// XMLParserState - parsing

UPInt XMLParserState::ConsumedBytes(UPInt available) const {
  const XML_Index index = XML_GetCurrentByteIndex(mParser);
  if (index <= 0) return 0;
  return UPInt(index) < available ? UPInt(index) : available;
}

bool XMLParserState::Parse(const char* text, UPInt size, UPInt* position, bool fragment) {
  const UPInt start = *position < size ? *position : size;
  const UPInt available = size - start;
  if (available > UPInt(INT_MAX)) {
    mpVM->ThrowTypeError(kError_OutOfMemory);
    return false;
  }
  const XML_Status status = XML_Parse(mParser, text + start, int(available), XML_TRUE);
  if (status == XML_STATUS_OK) {
    *position = start + ConsumedBytes(available);
    FlushText(kEvent_None);
    return !mFailed;
  }
  SInt32 id = kError_XmlMalformed;
  mErrorCode = XML_GetErrorCode(mParser);
  if (mCharacterContent) return false;
  const bool badToken = mErrorCode == XML_ERROR_SYNTAX || mErrorCode == XML_ERROR_INVALID_TOKEN;
  if (badToken && fragment && IsRootClosed() && BeginsCharacterData(text + start + mEpilogStart, text + size)) {
    // Text after the root element followed by markup is a bad token to
    // expat, not junk; the fragment ends where that text begins.
    AMB_ASSERT(mEpilogStart <= available);
    *position = start + mEpilogStart;
    FlushText(kEvent_None);
    return !mFailed;
  }
  if (badToken && !fragment && !mRootSeen)
    mStoppedAtTopLevelText = BeginsCharacterData(text + start + ConsumedBytes(available), text + size);
  switch (mErrorCode) {
    case XML_ERROR_NONE:
      if (status == XML_STATUS_SUSPENDED && !mFailed && mpCurrent &&
          mpCurrent->GetNodeKind() == kXMLKind_ProcessingInstruction) {
        const UPInt past = FindPastPair(text + start, available, '?', '>');
        if (past) {
          *position = start + past;
          return true;
        }
      }
      break;
    case XML_ERROR_NO_MEMORY:
      id = kError_OutOfMemory;
      break;
    case XML_ERROR_NO_ELEMENTS:
      if (IsInsideElement() && mpCurrent && !fragment) {
        id = kError_XmlUnterminatedElement;
        break;
      }
      if (!fragment) *position = start + ConsumedBytes(available);
      return false;
    case XML_ERROR_INVALID_TOKEN:
      if (!mpCurrent) return false;
      break;
    case XML_ERROR_UNCLOSED_TOKEN:
      id = kError_XmlUnterminatedToken;
      break;
    case XML_ERROR_TAG_MISMATCH:
      if (IsInsideElement()) id = kError_XmlUnterminatedElement;
      break;
    case XML_ERROR_DUPLICATE_ATTRIBUTE:
      id = kError_XmlDuplicateAttribute;
      break;
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
      if (fragment) {
        *position = start + ConsumedBytes(available);
        FlushText(kEvent_None);
        return !mFailed;
      }
      id = IsInsideElement() && mpCurrent ? kError_XmlUnterminatedElement : kError_XmlNotWellFormed;
      break;
    case XML_ERROR_UNCLOSED_CDATA_SECTION:
      id = kError_XmlUnterminatedCData;
      break;
    case XML_ERROR_ABORTED:
      return false;
    default:
      break;
  }
  mpVM->ThrowTypeError(id);
  *position = start + ConsumedBytes(available);
  FlushText(kEvent_None);
  return false;
}

// Conversion

// [text, text + size) as an element's content, when that makes no element
// and at most one node: true with *out that node (null for none); false
// without an error for any other text.
bool ParseCharacterContent(VirtualMachine* vm, const char* text, UPInt size, GcRef<XMLNode>* out) {
  XMLParserState state(vm);
  UPInt position = 0;
  if (!state.InitCharacterContent() || !state.Parse(text, size, &position, false)) return false;
  AMB_ASSERT(state.GetTopLevelCount() <= 1 && !(state.GetCurrent() && state.GetCurrent()->IsElement()));
  *out = GcRef<XMLNode>(state.GetTopLevelCount() ? state.GetTopLevelNode(0) : nullptr);
  return true;
}

bool AssignText(VirtualMachine* vm, const ScriptString& text, Value* out) {
  XMLTextNode* node = XMLTextNode::Create(vm, text, nullptr);
  if (!node) return false;
  out->AdoptObject(node);
  return true;
}

// The text node of bytes, trimmed when trim is set.
XMLTextNode* MakeTextNode(VirtualMachine* vm, const char* begin, const char* end, bool trim) {
  if (trim) TrimRange(&begin, &end);
  return XMLTextNode::Create(vm, begin, UPInt(end - begin), nullptr);
}

bool ConvertText(VirtualMachine* vm, const ScriptString& text, Value* out) {
  const char* begin = text.ToCStr();
  const char* end = begin + text.GetSize();
  const char* first = SkipWhitespace(begin, end);
  if (first == end || *first != '<') {
    if (!GetXMLSettings(vm).IgnoreWhitespace) return AssignText(vm, text, out);
    XMLTextNode* node = MakeTextNode(vm, begin, end, true);
    if (!node) return false;
    out->AdoptObject(node);
    return true;
  }
  XMLParserState state(vm);
  UPInt position = 0;
  if (state.Init() && state.Parse(begin, text.GetSize(), &position, false) && state.GetCurrent()) {
    out->AssignObject(state.GetCurrent());
    return true;
  }
  GcRef<XMLNode> content;
  if (state.StoppedAtTopLevelCharacterData() && ParseCharacterContent(vm, begin, text.GetSize(), &content)) {
    // The bad token's error, when one was raised, is the only one pending.
    vm->ClearException();
    if (!content) return AssignText(vm, vm->GetEmptyString(), out);
    out->AssignObject(content.Get());
    return true;
  }
  const bool raised = vm->IsExceptionPending();
  if (!AssignText(vm, vm->GetEmptyString(), out)) return false;
  return !raised;
}

// XMLList constructor

// One markup fragment at the start of [text, text + size) into list; the
// bytes consumed (at least 1) in *consumed. *skipsLeft counts down the
// unclosed tokens still passed over. false ends the constructor.
bool ParseListFragment(XMLListObject* list, const char* text, UPInt size, UPInt* consumed, UInt32* skipsLeft) {
  VirtualMachine* vm = list->GetVM();
  XMLParserState state(vm);
  if (!state.Init()) return false;
  UPInt position = 0;
  if (state.Parse(text, size, &position, true)) {
    if (position == 0) return false;
  } else {
    // Only a failure at a tag or a ';' is passed over, with its error.
    // The tag is skipped from where the error is, so that no text is
    // parsed twice; a tag without '>' ends the constructor.
    if (position == 0 || position >= size) return false;
    if (text[position] == '<') {
      if (state.EndedInsideToken() && (*skipsLeft)-- == 0) return false;
      const void* close = std::memchr(text + position, '>', size - position);
      if (!close) return false;
      position = UPInt(static_cast<const char*>(close) - text) + 1;
    } else if (text[position] == ';') {
      position += 1;
    } else {
      return false;
    }
    vm->ClearException();
  }
  for (UInt32 i = 0; i < state.GetTopLevelCount(); ++i)
    if (!list->Append(state.GetTopLevelNode(i))) return false;
  *consumed = position < size ? position : size;
  return true;
}

// A whole CDATA section ending at sectionEnd, after the white space from
// p, as the list's next item (none when its text is trimmed away); the
// bytes consumed in *consumed. *taken is false when the section is not
// well-formed content, which the fragment parse then reports. false ends
// the constructor.
bool TakeListCData(XMLListObject* list, const char* p, const char* sectionEnd, UPInt* consumed, bool* taken) {
  GcRef<XMLNode> node;
  *taken = ParseCharacterContent(list->GetVM(), p, UPInt(sectionEnd - p), &node);
  if (!*taken) return !list->GetVM()->IsExceptionPending();
  if (node && !list->Append(node.Get())) return false;
  *consumed = UPInt(sectionEnd - p);
  return true;
}

void ConsumeListText(XMLListObject* list, const ScriptString& text) {
  VirtualMachine* vm = list->GetVM();
  const bool trim = GetXMLSettings(vm).IgnoreWhitespace;
  const char* const base = text.ToCStr();
  const UPInt size = text.GetSize();
  UPInt position = 0;
  UInt32 skipsLeft = kMaxUnclosedTokenSkips;
  while (position < size) {
    const char* p = base + position;
    const char* end = base + size;
    const char* c = SkipWhitespace(p, end);
    if (c < end && *c == '<') {
      UPInt consumed = 0;
      bool taken = false;
      if (const char* sectionEnd = FindCDataEnd(c, end)) {
        if (!TakeListCData(list, p, sectionEnd, &consumed, &taken)) return;
      }
      if (!taken && !ParseListFragment(list, p, size - position, &consumed, &skipsLeft)) return;
      position += consumed;
      continue;
    }
    if (c < end && *c == ';') {
      // The white space before it goes too; it makes no items.
      position = UPInt(c - base) + 1;
      continue;
    }
    const void* open = std::memchr(p, '<', size - position);
    const char* stop = open ? static_cast<const char*>(open) : end;
    XMLTextNode* node = MakeTextNode(vm, p, stop, trim);
    if (!node) return;
    const bool appended = list->Append(node);
    node->Release();
    if (!appended) return;
    position = UPInt(stop - base);
  }
}

}  // namespace

bool ConvertToXML(VirtualMachine* vm, const Value& v, Value* out) {
  if (v.IsUndefined() || IsNullArgument(v)) return AssignText(vm, vm->GetEmptyString(), out);
  const TypeTraits* traits = vm->GetObjectTraits(v);
  if (!traits) return AssignText(vm, vm->GetEmptyString(), out);
  if (traits->IsClassSide()) {
    vm->ThrowTypeError(kError_IncompatibleReceiver);
    return false;
  }
  switch (traits->GetTypeCode()) {
    case kTypeCode_Boolean:
    case kTypeCode_Int:
    case kTypeCode_UInt:
    case kTypeCode_Number: {
      ScriptString text;
      return v.ToString(vm, &text) && AssignText(vm, text, out);
    }
    case kTypeCode_String:
      if (v.IsKind(ValueKind::String)) return ConvertText(vm, ScriptString(v.GetStringNode()), out);
      break;
    case kTypeCode_XML:
      if (XMLNode* node = AsXMLNode(v)) {
        XMLNode* copy = node->Copy(nullptr);
        if (!copy) return false;
        out->AdoptObject(copy);
        return true;
      }
      break;
    case kTypeCode_XMLList:
      if (XMLListObject* list = AsXMLList(v)) {
        if (list->GetCount() != 1) {
          vm->ThrowTypeError(kError_IncompatibleReceiver);
          return false;
        }
        out->AssignObject(list->GetItem(0));
        return true;
      }
      break;
    default:
      break;
  }
  return AssignText(vm, vm->GetEmptyString(), out);
}

void InitXMLList(XMLListObject* list, UInt32 argc, const Value* argv) {
  if (argc != 1) return;
  const Value& v = argv[0];
  if (v.IsUndefined() || IsNullArgument(v)) return;
  if (XMLNode* node = AsXMLNode(v)) {
    list->Append(node);
    return;
  }
  ScriptString text;
  if (!v.ToString(list->GetVM(), &text)) return;
  ConsumeListText(list, text);
}

void XMLListObject::InitInstance(UInt32 argc, Value* argv) { InitXMLList(this, argc, argv); }

}  // namespace AS3
}  // namespace Ambrel
