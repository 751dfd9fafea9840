// XMLSerializer - E4X nodes as XML text: escaping, namespace prefixes
// and declarations, pretty printing.
//
// Elements are written without recursion: one writer keeps a stack of
// open elements and the namespaces in scope, indexed so that writing an
// element costs the same however many namespaces are declared around it.
#include "as3/lib/toplevel/e4x/XMLNamespaceIndex.h"
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/StringBuffer.h"
#include "kernel/Utf8.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr char kSpaces[] = "          ";  // ten
constexpr SInt32 kSpacesPiece = 10;

bool AppendBytes(StringBuffer* out, const char* bytes, UPInt size) {
  return size == 0 || out->Append(bytes, SPInt(size));
}

bool AppendString(StringBuffer* out, const ScriptString& s) { return AppendBytes(out, s.ToCStr(), s.GetSize()); }

bool AppendIndent(StringBuffer* out, SInt32 count) {
  for (; count > 0; count -= kSpacesPiece)
    if (!out->Append(kSpaces, count < kSpacesPiece ? count : kSpacesPiece)) return false;
  return true;
}

bool IsLayoutOn(const XMLSettings& settings) { return settings.PrettyPrinting && settings.PrettyIndent >= 0; }

// Leaves and elements begin their line with the indent under layout.
bool AppendLeadingIndent(StringBuffer* out, const XMLSettings& settings, SInt32 indent) {
  return !IsLayoutOn(settings) || indent <= 0 || AppendIndent(out, indent);
}

SInt32 AddIndent(SInt32 a, SInt32 b) {
  const SInt64 sum = SInt64(a) + SInt64(b);
  return sum > 0x7FFFFFFF ? 0x7FFFFFFF : SInt32(sum);
}

// The replacement of ch, or null when it is written as it is.
const char* TextEscape(Char32 ch) {
  switch (ch) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

const char* AttributeEscape(Char32 ch) {
  switch (ch) {
    case '>': return nullptr;
    case '\t': return "&#x9;";
    case '\n': return "&#xA;";
    case '\r': return "&#xD;";
    default: return TextEscape(ch);
  }
}

// Copies text character by character, replacing what escape names. Runs
// of well-formed characters are copied as bytes; a malformed sequence is
// written as the replacement character it decodes to.
bool AppendEscaped(StringBuffer* out, const ScriptString& text, const char* (*escape)(Char32)) {
  const char* p = text.ToCStr();
  const char* const end = p + text.GetSize();
  const char* run = p;
  while (p < end) {
    const char* at = p;
    const Char32 ch = Utf8::DecodeNextChar(&p, end);
    const char* replacement = escape(ch);
    const bool verbatim = !replacement && UPInt(p - at) == Utf8::GetEncodeCharSize(ch);
    if (verbatim) continue;
    if (!AppendBytes(out, run, UPInt(at - run))) return false;
    if (replacement ? !out->Append(replacement) : !out->AppendChar(ch)) return false;
    run = p;
  }
  return AppendBytes(out, run, UPInt(end - run));
}

bool IsStringPrefix(const Value& prefix) { return prefix.IsKind(ValueKind::String); }

bool IsNonEmptyStringPrefix(const Value& prefix) {
  return IsStringPrefix(prefix) && prefix.GetStringNode() && prefix.GetStringNode()->Size > 0;
}

bool SameUriAndPrefix(const NamespaceObject* a, const NamespaceObject* b) {
  return a->GetUriNode() == b->GetUriNode() && Value::StrictEquals(a->GetPrefix(), b->GetPrefix());
}

// The prefix written before a name: none when the namespace is the VM's
// default XML namespace or its prefix is not a non-empty String.
const Value* WrittenPrefix(VirtualMachine* vm, const NamespaceObject* ns) {
  const NamespaceObject* defaultNs = vm->GetDefaultXmlNamespace();
  if (defaultNs && SameUriAndPrefix(defaultNs, ns)) return nullptr;
  return IsNonEmptyStringPrefix(ns->GetPrefix()) ? &ns->GetPrefix() : nullptr;
}

bool AppendPrefixed(StringBuffer* out, const Value* prefix, const ScriptString& localName) {
  if (prefix) {
    const ScriptStringNode* node = prefix->GetStringNode();
    if (!AppendBytes(out, node->pData, node->Size) || !out->Append(":", 1)) return false;
  }
  return AppendString(out, localName);
}

// The element writer. Every failure is out of memory: the callers raise
// it.
//
// The namespaces in scope are held, in the order they came into scope,
// by one flat array; two indexes find them by URI and prefix. Those that
// an element's descendants see are in the shared index, bound when the
// element opens and unbound when it closes. A namespace whose URI and
// kind are in scope already (a second prefix for a URI) is seen by its
// own element only: it goes to the local index, which also holds the
// element's sets of used and declared namespaces and is emptied when the
// start tag is written.
class ElementWriter {
 public:
  ElementWriter(VirtualMachine* vm, StringBuffer* out)
      : mpVM(vm), mpOut(out), mSettings(GetXMLSettings(vm)), mShared(vm->GetHeap()), mLocal(vm->GetHeap()) {}

  bool Write(XMLElementNode* root, SInt32 indent, const NamespaceArray* ancestors, const NamespaceArray* extra);

 private:
  struct Frame {
    XMLElementNode* Element;  // held by its parent or the caller
    UInt32 NextChild;
    SInt32 Indent;
    SInt32 ChildIndent;
    bool Layout;
    UPInt ScopeCount;  // the flat array's size before this element
    UPInt SharedMark;  // the shared index before this element
    GcRef<NamespaceObject> NameNamespace;  // the prefix of the tags
  };

  // Keys of the indexes.
  enum : UPInt {
    kKey_Uri,           // URI: the first in scope
    kKey_PrefixedUri,   // URI: the first with a non-empty String prefix
    kKey_UriPrefix,     // URI and prefix
    kKey_UriKind,       // URI and kind
    kKey_Prefix,        // String prefix
    kKey_UsedUriKind,   // local: in the used set
    kKey_DeclaredUriKind,
    kKey_DeclaredPrefix,
  };

  // Writes the start tag of element; pushes a frame when it has children,
  // else closes the tag.
  bool Open(XMLElementNode* element, SInt32 indent, const NamespaceArray* extra);
  bool Close(const Frame& frame);
  // The parts of a start tag.
  bool AddDeclarations(XMLElementNode* element, const NamespaceArray* extra);
  bool AddUsedNamespaces(XMLElementNode* element);
  bool WriteAttributes(XMLElementNode* element, SInt32 indent);
  bool WriteDeclarations();
  bool WriteChild(XMLNode* child, const Frame& frame);

  // A private copy takes the prefix of the first namespace in scope with
  // its URI, when there is one.
  void TakePrefixInScope(NamespaceObject* copy) const {
    if (const NamespaceObject* inScope = FindByUri(copy)) SetNamespacePrefix(copy, inScope->GetPrefix());
  }
  // Scope queries.
  const XMLNamespaceIndex::Binding* FindAny(const XMLNamespaceIndex::Key& key) const {
    const XMLNamespaceIndex::Binding* shared = mShared.Find(key);
    return shared ? shared : mLocal.Find(key);
  }
  NamespaceObject* FindByUri(const NamespaceObject* ns) const;
  // The first with the same URI and a non-empty String prefix.
  NamespaceObject* FindPrefixedByUri(const NamespaceObject* ns) const;
  bool HoldsUriAndPrefix(const NamespaceObject* ns) const { return FindAny(UriPrefixKey(ns)) != nullptr; }
  bool HoldsSameUriAndKind(const NamespaceObject* ns) const { return mShared.Find(UriKindKey(kKey_UriKind, ns)); }
  // Scope changes: plainly always adds, uniquely only a URI and kind not
  // in scope.
  bool AddPlainly(NamespaceObject* ns);
  bool AddUniquely(NamespaceObject* ns) { return HoldsSameUriAndKind(ns) || AddPlainly(ns); }
  // The element's sets: the used namespaces (unique by URI and kind) and
  // the declarations to write.
  bool AddUsed(NamespaceObject* ns);
  bool AddToDeclare(NamespaceObject* ns);
  bool AddToDeclareUniquely(NamespaceObject* ns) {
    return mLocal.Find(UriKindKey(kKey_DeclaredUriKind, ns)) || AddToDeclare(ns);
  }
  bool DeclaresPrefix(const Value& prefix) const {
    return IsStringPrefix(prefix) && mLocal.Find({kKey_DeclaredPrefix, prefix.GetStringNode(), nullptr});
  }
  // The first of "", "aaa", "aaaaaa", ... that no String prefix in scope
  // has; an attribute never takes the empty prefix (that would mean no
  // namespace). Invalid when out of memory.
  ScriptString GeneratePrefix(bool forAttribute) const;
  bool SetGeneratedPrefix(NamespaceObject* ns, bool forAttribute);

  static XMLNamespaceIndex::Key UriKindKey(UPInt kind, const NamespaceObject* ns) {
    return {kind, ns->GetUriNode(), reinterpret_cast<const void*>(UPInt(ns->GetKindBits()))};
  }
  static XMLNamespaceIndex::Key UriPrefixKey(const NamespaceObject* ns);

  VirtualMachine* mpVM;
  StringBuffer* mpOut;
  const XMLSettings& mSettings;
  NamespaceArray mScope;
  XMLNamespaceIndex mShared;
  XMLNamespaceIndex mLocal;
  UPInt mNextPosition = 0;
  NamespaceArray mUsed;
  NamespaceArray mToDeclare;
  VmArray<Frame> mFrames;
};

// Stand-ins, as keys, for the prefixes that are no String: Undefined,
// and any other Value (none that the nodes make).
constexpr char kPrefixStandIns[2] = {};

XMLNamespaceIndex::Key ElementWriter::UriPrefixKey(const NamespaceObject* ns) {
  const Value& prefix = ns->GetPrefix();
  const void* p = IsStringPrefix(prefix) ? static_cast<const void*>(prefix.GetStringNode())
                  : prefix.IsUndefined() ? &kPrefixStandIns[0]
                                         : &kPrefixStandIns[1];
  return {kKey_UriPrefix, ns->GetUriNode(), p};
}

NamespaceObject* ElementWriter::FindByUri(const NamespaceObject* ns) const {
  // Only shared: a local namespace has a URI in scope before it.
  const XMLNamespaceIndex::Binding* b = mShared.Find({kKey_Uri, ns->GetUriNode(), nullptr});
  return b ? b->Namespace : nullptr;
}

NamespaceObject* ElementWriter::FindPrefixedByUri(const NamespaceObject* ns) const {
  const XMLNamespaceIndex::Key key = {kKey_PrefixedUri, ns->GetUriNode(), nullptr};
  const XMLNamespaceIndex::Binding* shared = mShared.Find(key);
  const XMLNamespaceIndex::Binding* local = mLocal.Find(key);
  if (shared && local) return shared->Position < local->Position ? shared->Namespace : local->Namespace;
  return shared ? shared->Namespace : local ? local->Namespace : nullptr;
}

bool ElementWriter::AddPlainly(NamespaceObject* ns) {
  const bool local = HoldsSameUriAndKind(ns);
  if (!mScope.PushBack(ns)) return false;
  XMLNamespaceIndex& index = local ? mLocal : mShared;
  const XMLNamespaceIndex::Binding binding = {ns, mNextPosition++};
  const Value& prefix = ns->GetPrefix();
  if (!local && (!index.Bind({kKey_Uri, ns->GetUriNode(), nullptr}, binding, false) ||
                 !index.Bind(UriKindKey(kKey_UriKind, ns), binding, false)))
    return false;
  if (IsNonEmptyStringPrefix(prefix) && !index.Bind({kKey_PrefixedUri, ns->GetUriNode(), nullptr}, binding, false))
    return false;
  if (IsStringPrefix(prefix) && !index.Bind({kKey_Prefix, prefix.GetStringNode(), nullptr}, binding, false))
    return false;
  return index.Bind(UriPrefixKey(ns), binding, false);
}

bool ElementWriter::AddUsed(NamespaceObject* ns) {
  const XMLNamespaceIndex::Key key = UriKindKey(kKey_UsedUriKind, ns);
  if (mLocal.Find(key)) return true;
  return mUsed.PushBack(ns) && mLocal.Bind(key, {ns, 0}, false);
}

bool ElementWriter::AddToDeclare(NamespaceObject* ns) {
  if (!mToDeclare.PushBack(ns) || !mLocal.Bind(UriKindKey(kKey_DeclaredUriKind, ns), {ns, 0}, false)) return false;
  const Value& prefix = ns->GetPrefix();
  return !IsStringPrefix(prefix) || mLocal.Bind({kKey_DeclaredPrefix, prefix.GetStringNode(), nullptr}, {ns, 0}, false);
}

ScriptString ElementWriter::GeneratePrefix(bool forAttribute) const {
  StringBuffer text(mpVM->GetHeap());
  if (forAttribute && !text.Append("aaa", 3)) return ScriptString();
  for (;;) {
    const ScriptString candidate = mpVM->Intern(text.ToCStr(), text.GetSize());
    if (!candidate.IsValid()) return candidate;
    if (!FindAny({kKey_Prefix, candidate.GetNode(), nullptr})) return candidate;
    if (!text.Append("aaa", 3)) return ScriptString();
  }
}

bool ElementWriter::SetGeneratedPrefix(NamespaceObject* ns, bool forAttribute) {
  // The XML namespace URI may be bound to "xml" only.
  const NamespaceObject* xml = mpVM->GetXmlNamespace();
  const bool isXml = xml && xml->GetUriNode() == ns->GetUriNode();
  const ScriptString prefix = isXml ? mpVM->InternConst("xml") : GeneratePrefix(forAttribute);
  if (!prefix.IsValid()) return false;
  CountedValue v;
  v.AssignString(prefix);
  SetNamespacePrefix(ns, v);
  return true;
}

bool ElementWriter::Write(XMLElementNode* root, SInt32 indent, const NamespaceArray* ancestors,
                          const NamespaceArray* extra) {
  if (ancestors)
    for (UPInt i = 0; i < ancestors->GetCount(); ++i)
      if (ancestors->Get(i) && !AddUniquely(ancestors->Get(i))) return false;
  if (!Open(root, indent, extra)) return false;
  while (!mFrames.IsEmpty()) {
    Frame& top = mFrames.Back();
    if (top.NextChild >= top.Element->GetChildCount()) {
      if (!Close(top)) return false;
      mFrames.PopBack();
      continue;
    }
    XMLNode* child = top.Element->GetChild(top.NextChild++);
    if (child && !WriteChild(child, top)) return false;
  }
  return true;
}

bool ElementWriter::WriteChild(XMLNode* child, const Frame& frame) {
  if (frame.Layout && !mpOut->Append("\n", 1)) return false;
  const SInt32 indent = frame.Layout ? frame.ChildIndent : 0;
  XMLElementNode* element = child->AsElement();
  if (!element) return child->AppendXMLString(mpOut, indent, nullptr, nullptr);
  // Open may grow the frame stack: frame is not used after this point.
  return Open(element, indent, nullptr);
}

bool ElementWriter::Open(XMLElementNode* element, SInt32 indent, const NamespaceArray* extra) {
  StringBuffer* out = mpOut;
  const UPInt scopeCount = mScope.GetCount();
  const UPInt sharedMark = mShared.Mark();
  mUsed.Resize(0);
  mToDeclare.Resize(0);
  if (!AppendLeadingIndent(out, mSettings, indent) || !AddDeclarations(element, extra) ||
      !AddUsedNamespaces(element))
    return false;
  GcRef<NamespaceObject> nameNs(mUsed[0]);
  if (!out->Append("<", 1) || !AppendPrefixed(out, WrittenPrefix(mpVM, nameNs.Get()), element->GetLocalName()) ||
      !WriteAttributes(element, indent) || !WriteDeclarations())
    return false;
  // The element's own namespaces of a URI in scope and its sets end with
  // the start tag.
  mLocal.RestoreTo(0);

  const UInt32 childCount = element->GetChildCount();
  if (childCount == 0) {
    mShared.RestoreTo(sharedMark);
    mScope.Resize(scopeCount);
    return out->Append("/>", 2);
  }
  if (!out->Append(">", 1)) return false;
  Frame frame;
  frame.Element = element;
  frame.NextChild = 0;
  frame.Indent = indent;
  frame.ChildIndent = AddIndent(indent, mSettings.PrettyIndent);
  const XMLNode* first = element->GetChild(0);
  frame.Layout = IsLayoutOn(mSettings) && !(childCount == 1 && first && first->GetNodeKind() == kXMLKind_Text);
  frame.ScopeCount = scopeCount;
  frame.SharedMark = sharedMark;
  frame.NameNamespace = nameNs;
  return mFrames.PushBack(frame);
}

bool ElementWriter::AddDeclarations(XMLElementNode* element, const NamespaceArray* extra) {
  const NamespaceArray* sources[2] = {element->GetNamespaceDeclarations(), extra};
  for (const NamespaceArray* source : sources) {
    if (!source) continue;
    for (UPInt i = 0; i < source->GetCount(); ++i) {
      NamespaceObject* ns = source->Get(i);
      // Every declaration not in scope is written, also a second prefix
      // for a URI declared here; a prefix declared here already (the
      // element's own first) is not declared again.
      if (!ns || HoldsUriAndPrefix(ns) || DeclaresPrefix(ns->GetPrefix())) continue;
      if (!AddToDeclare(ns) || !AddPlainly(ns)) return false;
    }
  }
  return true;
}

bool ElementWriter::AddUsedNamespaces(XMLElementNode* element) {
  // Private copies of the element's and the attributes' namespaces, with
  // the prefixes in scope.
  const UInt32 attributeCount = element->GetAttributeCount();
  for (UInt32 i = 0; i <= attributeCount; ++i) {
    const NamespaceObject* source = i == 0 ? element->GetNamespace() : element->GetAttribute(i - 1)->GetNamespace();
    GcRef<NamespaceObject> copy = GcRef<NamespaceObject>::Adopt(CopyNamespace(mpVM, source));
    if (!copy) return false;
    TakePrefixInScope(copy.Get());
    if (!AddUsed(copy.Get())) return false;
  }
  // Those not in scope are declared (the empty URI never is).
  for (UPInt i = 0; i < mUsed.GetCount(); ++i) {
    NamespaceObject* ns = mUsed[i];
    if (HoldsUriAndPrefix(ns) || ns->GetUri().IsEmpty()) continue;
    // Entries after the first come from attributes only.
    if (ns->GetPrefix().IsUndefined() && !SetGeneratedPrefix(ns, i > 0)) return false;
    if (!AddToDeclareUniquely(ns) || !AddUniquely(ns)) return false;
  }
  return true;
}

bool ElementWriter::WriteAttributes(XMLElementNode* element, SInt32 indent) {
  StringBuffer* out = mpOut;
  for (UInt32 i = 0; i < element->GetAttributeCount(); ++i) {
    XMLAttributeNode* attribute = element->GetAttribute(i);
    GcRef<NamespaceObject> ns = GcRef<NamespaceObject>::Adopt(CopyNamespace(mpVM, attribute->GetNamespace()));
    if (!ns) return false;
    TakePrefixInScope(ns.Get());
    if (!ns->GetUri().IsEmpty() && !IsNonEmptyStringPrefix(ns->GetPrefix())) {
      // Unprefixed, the attribute would lose its namespace: another prefix
      // in scope for the URI, else one made and declared here.
      if (const NamespaceObject* other = FindPrefixedByUri(ns.Get())) {
        SetNamespacePrefix(ns.Get(), other->GetPrefix());
      } else if (!SetGeneratedPrefix(ns.Get(), true) || !AddToDeclare(ns.Get()) || !AddPlainly(ns.Get())) {
        return false;
      }
    }
    const Value* prefix = IsNonEmptyStringPrefix(ns->GetPrefix()) ? &ns->GetPrefix() : nullptr;
    if (!out->Append(" ", 1) || !AppendPrefixed(out, prefix, attribute->GetLocalName()) || !out->Append("=\"", 2) ||
        !attribute->AppendXMLString(out, indent, nullptr, nullptr) || !out->Append("\"", 1))
      return false;
  }
  return true;
}

bool ElementWriter::WriteDeclarations() {
  StringBuffer* out = mpOut;
  for (UPInt i = 0; i < mToDeclare.GetCount(); ++i) {
    GcRef<NamespaceObject> ns(mToDeclare[i]);
    if (!ns->GetUri().IsEmpty() && ns->GetPrefix().IsUndefined()) {
      // Kept in scope so that later declarations choose other prefixes.
      ns = GcRef<NamespaceObject>::Adopt(CopyNamespace(mpVM, ns.Get()));
      if (!ns || !SetGeneratedPrefix(ns.Get(), false) || !AddPlainly(ns.Get())) return false;
    }
    if (!out->Append(" xmlns", 6)) return false;
    if (const Value* prefix = WrittenPrefix(mpVM, ns.Get())) {
      const ScriptStringNode* node = prefix->GetStringNode();
      if (!out->Append(":", 1) || !AppendBytes(out, node->pData, node->Size)) return false;
    }
    // A URI is attribute text: escaped like any attribute value.
    if (!out->Append("=\"", 2) || !XMLNode::EscapeAttributeValue(out, ns->GetUri()) || !out->Append("\"", 1))
      return false;
  }
  return true;
}

bool ElementWriter::Close(const Frame& frame) {
  StringBuffer* out = mpOut;
  mShared.RestoreTo(frame.SharedMark);
  mScope.Resize(frame.ScopeCount);
  if (frame.Layout && (!out->Append("\n", 1) || !AppendIndent(out, frame.Indent))) return false;
  return out->Append("</", 2) &&
         AppendPrefixed(out, WrittenPrefix(mpVM, frame.NameNamespace.Get()), frame.Element->GetLocalName()) &&
         out->Append(">", 1);
}

bool RaiseOutOfMemory(VirtualMachine* vm) {
  if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
  return false;
}

}  // namespace

bool XMLNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                              const NamespaceArray* extra) {
  (void)indent;
  (void)ancestors;
  (void)extra;
  return AppendString(out, mName) || RaiseOutOfMemory(GetVM());
}

bool XMLTextNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                                  const NamespaceArray* extra) {
  (void)ancestors;
  (void)extra;
  VirtualMachine* vm = GetVM();
  const XMLSettings& settings = GetSettings();
  if (!AppendLeadingIndent(out, settings, indent)) return RaiseOutOfMemory(vm);
  const ScriptString text = settings.PrettyPrinting ? TrimXMLWhitespace(vm, mName) : mName;
  return (text.IsValid() && EscapeText(out, text)) || RaiseOutOfMemory(vm);
}

bool XMLCommentNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                                     const NamespaceArray* extra) {
  (void)ancestors;
  (void)extra;
  const bool ok = AppendLeadingIndent(out, GetSettings(), indent) && out->Append("<!--", 4) &&
                  AppendString(out, mName) && out->Append("-->", 3);
  return ok || RaiseOutOfMemory(GetVM());
}

bool XMLProcessingInstructionNode::AppendXMLString(StringBuffer* out, SInt32 indent,
                                                   const NamespaceArray* ancestors, const NamespaceArray* extra) {
  (void)ancestors;
  (void)extra;
  const bool ok = AppendLeadingIndent(out, GetSettings(), indent) && out->Append("<?", 2) &&
                  AppendString(out, mName) && out->Append(" ", 1) && AppendString(out, mData) &&
                  out->Append("?>", 2);
  return ok || RaiseOutOfMemory(GetVM());
}

bool XMLAttributeNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                                       const NamespaceArray* extra) {
  (void)indent;
  (void)ancestors;
  (void)extra;
  return EscapeAttributeValue(out, mValue) || RaiseOutOfMemory(GetVM());
}

bool XMLElementNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                                     const NamespaceArray* extra) {
  VirtualMachine* vm = GetVM();
  ElementWriter writer(vm, out);
  return writer.Write(this, indent, ancestors, extra) || RaiseOutOfMemory(vm);
}

bool XMLNode::CollectUndeclaredPrefixes(StringNodeSet* set, const XMLNode* stop) {
  (void)set;
  (void)stop;
  return true;
}

bool XMLAttributeNode::CollectUndeclaredPrefixes(StringNodeSet* set, const XMLNode* stop) {
  const Value& prefix = mpNamespace->GetPrefix();
  if (!IsStringPrefix(prefix)) return true;
  const ScriptString text(prefix.GetStringNode());
  if (FindNamespaceByPrefix(text, stop) || set->Set(text.GetNode())) return true;
  return RaiseOutOfMemory(GetVM());
}

bool XMLElementNode::CollectUndeclaredPrefixes(StringNodeSet* set, const XMLNode* stop) {
  // Elements still to visit; the other nodes are visited where found.
  VmArray<XMLElementNode*> pending;
  if (!pending.PushBack(this)) return RaiseOutOfMemory(GetVM());
  while (!pending.IsEmpty()) {
    XMLElementNode* element = pending.Back();
    pending.PopBack();
    const Value& prefix = element->mpNamespace->GetPrefix();
    if (IsStringPrefix(prefix)) {
      const ScriptString text(prefix.GetStringNode());
      if (!element->FindNamespaceByPrefix(text, stop) && !set->Set(text.GetNode())) return RaiseOutOfMemory(GetVM());
    }
    for (UInt32 i = 0; i < element->GetAttributeCount(); ++i)
      if (!element->GetAttribute(i)->CollectUndeclaredPrefixes(set, stop)) return false;
    // Pushed last first, so that children are visited in order.
    for (UInt32 i = element->GetChildCount(); i > 0; --i) {
      XMLNode* child = element->GetChild(i - 1);
      if (!child) continue;
      XMLElementNode* childElement = child->AsElement();
      if (childElement ? !pending.PushBack(childElement) : !child->CollectUndeclaredPrefixes(set, stop))
        return childElement ? RaiseOutOfMemory(GetVM()) : false;
    }
  }
  return true;
}

bool XMLNode::EscapeAttributeValue(StringBuffer* out, const ScriptString& text) {
  return AppendEscaped(out, text, AttributeEscape);
}

bool XMLNode::EscapeText(StringBuffer* out, const ScriptString& text) {
  return AppendEscaped(out, text, TextEscape);
}

ScriptString XMLNode::GetXMLString() {
  VirtualMachine* vm = GetVM();
  StringBuffer out(vm->GetHeap());
  if (!AppendXMLString(&out, 0, nullptr, nullptr)) return ScriptString();
  const ScriptString text = vm->Intern(out.ToCStr(), out.GetSize());
  if (!text.IsValid()) RaiseOutOfMemory(vm);
  return text;
}

}  // namespace AS3
}  // namespace Ambrel
