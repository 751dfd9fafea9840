// Test support: builds a whole ABC block from a description. Pools are
// filled on demand (each string, namespace and multiname once), methods
// and bodies are listed in order, one script runs a chosen method, and
// every class gets a class trait in that script. Code is given as bytes;
// AsmCode writes op-codes and their u30 / s24 operands.
#ifndef AMBREL_TESTS_AS3_VM_ABCASSEMBLER_H
#define AMBREL_TESTS_AS3_VM_ABCASSEMBLER_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/as3/vm/AbcWriter.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// The byte code of one method body.
class AsmCode {
 public:
  AsmCode() {}
  AsmCode(std::initializer_list<uint8_t> bytes) : mBytes(bytes) {}

  AsmCode& Op(uint8_t op) { return U8(op); }
  AsmCode& U8(uint8_t v) {
    mBytes.push_back(v);
    return *this;
  }
  AsmCode& Raw(std::initializer_list<uint8_t> bytes) {
    mBytes.insert(mBytes.end(), bytes);
    return *this;
  }
  AsmCode& U30(uint32_t v) {
    AbcWriter w;
    w.U30(v);
    mBytes.insert(mBytes.end(), w.Data().begin(), w.Data().end());
    return *this;
  }
  AsmCode& S24(int32_t v) {
    const uint32_t u = uint32_t(v);
    return U8(uint8_t(u)).U8(uint8_t(u >> 8)).U8(uint8_t(u >> 16));
  }
  // op with one u30 operand, op with two.
  AsmCode& Op(uint8_t op, uint32_t a) { return U8(op).U30(a); }
  AsmCode& Op(uint8_t op, uint32_t a, uint32_t b) { return U8(op).U30(a).U30(b); }
  // A branch to the byte offset target (s24 counted from after the operand).
  AsmCode& BranchTo(uint8_t op, uint32_t target) { return U8(op).S24(int32_t(target) - int32_t(Here() + 3)); }
  // A forward branch whose target is set later by Land(position).
  size_t BranchForward(uint8_t op) {
    U8(op);
    const size_t at = mBytes.size();
    S24(0);
    return at;
  }
  // Points the s24 at position to the current offset.
  AsmCode& Land(size_t position) {
    const int32_t rel = int32_t(Here()) - int32_t(position + 3);
    mBytes[position] = uint8_t(rel);
    mBytes[position + 1] = uint8_t(rel >> 8);
    mBytes[position + 2] = uint8_t(rel >> 16);
    return *this;
  }

  uint32_t Here() const { return uint32_t(mBytes.size()); }
  const std::vector<uint8_t>& Bytes() const { return mBytes; }

 private:
  std::vector<uint8_t> mBytes;
};

struct AsmTrait {
  enum : uint8_t { kSlot = 0, kMethod = 1, kGetter = 2, kSetter = 3, kClass = 4, kFunction = 5, kConst = 6 };
  uint32_t Name;       // multiname index
  uint8_t Kind;        // low 4 bits the kind, high 4 bits attributes (no metadata)
  uint32_t Id;         // slot id or disp id
  uint32_t Index;      // slot type, method or class index
  uint32_t ValueIndex = 0;
  uint8_t ValueKind = 0;

  static AsmTrait Slot(uint32_t name, uint32_t type, uint32_t id = 0) { return {name, kSlot, id, type}; }
  static AsmTrait Method(uint32_t name, uint32_t method, uint8_t kind = kMethod) { return {name, kind, 0, method}; }
};

struct AsmMethod {
  std::vector<uint32_t> Params;  // multiname indices (0 the any type)
  uint32_t ReturnType = 0;
  uint8_t Flags = 0;
  // {value index, constant kind}; sets the optional flag when not empty.
  std::vector<std::pair<uint32_t, uint8_t>> Optional;
};

struct AsmException {
  uint32_t From, To, Target;
  uint32_t Type = 0;  // multiname index, 0 any
  uint32_t Name = 0;
};

struct AsmBody {
  uint32_t Method;
  uint32_t MaxStack;
  uint32_t LocalCount;
  uint32_t InitScope;
  uint32_t MaxScope;
  std::vector<uint8_t> Code;
  std::vector<AsmException> Exceptions;
  std::vector<AsmTrait> Traits;
};

struct AsmClass {
  uint32_t Name;
  uint32_t Super;  // multiname index, 0 none
  uint8_t Flags = 0x01;  // sealed
  std::vector<uint32_t> Interfaces;
  uint32_t InstanceInit;
  std::vector<AsmTrait> InstanceTraits;
  uint32_t ClassInit;
  std::vector<AsmTrait> ClassTraits;
};

class AbcAssembler {
 public:
  // Namespace kind bytes.
  enum : uint8_t {
    kNs_Namespace = 0x08, kNs_Package = 0x16, kNs_PackageInternal = 0x17, kNs_Protected = 0x18,
    kNs_Explicit = 0x19, kNs_StaticProtected = 0x1A, kNs_Private = 0x05,
  };
  // Multiname kind bytes.
  enum : uint8_t {
    kMn_QName = 0x07, kMn_QNameA = 0x0D, kMn_RTQName = 0x0F, kMn_RTQNameA = 0x10, kMn_RTQNameL = 0x11,
    kMn_RTQNameLA = 0x12, kMn_Multiname = 0x09, kMn_MultinameA = 0x0E, kMn_MultinameL = 0x1B,
    kMn_MultinameLA = 0x1C, kMn_TypeName = 0x1D,
  };

  // Pools; every call answers the entry's index (1-based).
  uint32_t Int(int32_t v) { return Find(&mInts, v); }
  uint32_t UInt(uint32_t v) { return Find(&mUInts, v); }
  uint32_t Double(double v) {
    for (size_t i = 0; i < mDoubles.size(); ++i)
      if (std::memcmp(&mDoubles[i], &v, sizeof v) == 0) return uint32_t(i + 1);
    mDoubles.push_back(v);
    return uint32_t(mDoubles.size());
  }
  uint32_t String(const std::string& s) { return Find(&mStrings, s); }
  uint32_t Namespace(uint8_t kind, const std::string& uri) { return Find(&mNamespaces, {kind, {String(uri)}}); }
  uint32_t Package(const std::string& uri) { return Namespace(kNs_Package, uri); }
  uint32_t NsSet(const std::vector<uint32_t>& namespaces) { return Find(&mNsSets, namespaces); }
  uint32_t QName(uint32_t ns, const std::string& name) { return Name({kMn_QName, {ns, String(name)}}); }
  // A QName in the package uri ("" the public package).
  uint32_t QName(const std::string& uri, const std::string& name) { return QName(Package(uri), name); }
  uint32_t RTQName(const std::string& name) { return Name({kMn_RTQName, {String(name)}}); }
  uint32_t RTQNameL() { return Name({kMn_RTQNameL, {}}); }
  uint32_t Multiname(const std::string& name, uint32_t nsSet) { return Name({kMn_Multiname, {String(name), nsSet}}); }
  uint32_t MultinameL(uint32_t nsSet) { return Name({kMn_MultinameL, {nsSet}}); }
  uint32_t TypeName(uint32_t base, uint32_t parameter) { return Name({kMn_TypeName, {base, 1, parameter}}); }
  // Any entry written as given: the kind byte and its u30 fields.
  uint32_t Name(const std::pair<uint8_t, std::vector<uint32_t>>& entry) { return Find(&mNames, entry); }

  // Methods and bodies answer their 0-based index.
  uint32_t Method(const AsmMethod& m) {
    mMethods.push_back(m);
    return uint32_t(mMethods.size() - 1);
  }
  uint32_t Body(const AsmBody& b) {
    mBodies.push_back(b);
    return uint32_t(mBodies.size() - 1);
  }
  // A method without parameters and its body; answers the body index.
  uint32_t Function(const AsmCode& code, uint32_t maxStack = 4, uint32_t localCount = 1, AsmMethod m = AsmMethod()) {
    const uint32_t method = Method(m);
    return Body({method, maxStack, localCount, 0, 4, code.Bytes(), {}, {}});
  }
  uint32_t Class(const AsmClass& c) {
    mClasses.push_back(c);
    return uint32_t(mClasses.size() - 1);
  }
  // The one script: its initializer and its own traits (the classes'
  // traits follow them). Without a call, the script runs method 0.
  void Script(uint32_t initMethod, const std::vector<AsmTrait>& traits = {}) {
    mScriptInit = initMethod;
    mScriptTraits = traits;
  }

  std::vector<uint8_t> Build() const {
    AbcWriter w;
    w.Version();
    PoolCount(&w, mInts.size());
    for (int32_t v : mInts) w.U30(uint32_t(v));
    PoolCount(&w, mUInts.size());
    for (uint32_t v : mUInts) w.U30(v);
    PoolCount(&w, mDoubles.size());
    for (double v : mDoubles) w.Double(v);
    PoolCount(&w, mStrings.size());
    for (const std::string& s : mStrings) w.Str(s);
    PoolCount(&w, mNamespaces.size());
    for (const auto& ns : mNamespaces) w.U8(ns.first).U30(ns.second[0]);
    PoolCount(&w, mNsSets.size());
    for (const auto& set : mNsSets) {
      w.U30(uint32_t(set.size()));
      for (uint32_t ns : set) w.U30(ns);
    }
    PoolCount(&w, mNames.size());
    for (const auto& mn : mNames) {
      w.U8(mn.first);
      for (uint32_t v : mn.second) w.U30(v);
    }
    w.U30(uint32_t(mMethods.size()));
    for (const AsmMethod& m : mMethods) WriteMethod(&w, m);
    w.U30(0);  // metadata
    w.U30(uint32_t(mClasses.size()));
    for (const AsmClass& c : mClasses) {
      w.U30(c.Name).U30(c.Super).U8(c.Flags);
      if (c.Flags & 0x08) w.U30(1);  // protected namespace: namespace 1
      w.U30(uint32_t(c.Interfaces.size()));
      for (uint32_t i : c.Interfaces) w.U30(i);
      w.U30(c.InstanceInit);
      WriteTraits(&w, c.InstanceTraits);
    }
    for (const AsmClass& c : mClasses) {
      w.U30(c.ClassInit);
      WriteTraits(&w, c.ClassTraits);
    }
    w.U30(1).U30(mScriptInit);
    std::vector<AsmTrait> traits = mScriptTraits;
    for (size_t i = 0; i < mClasses.size(); ++i)
      traits.push_back({mClasses[i].Name, AsmTrait::kClass, 0, uint32_t(i)});
    WriteTraits(&w, traits);
    w.U30(uint32_t(mBodies.size()));
    for (const AsmBody& b : mBodies) {
      w.U30(b.Method).U30(b.MaxStack).U30(b.LocalCount).U30(b.InitScope).U30(b.MaxScope);
      w.U30(uint32_t(b.Code.size()));
      for (uint8_t byte : b.Code) w.U8(byte);
      w.U30(uint32_t(b.Exceptions.size()));
      for (const AsmException& e : b.Exceptions) w.U30(e.From).U30(e.To).U30(e.Target).U30(e.Type).U30(e.Name);
      WriteTraits(&w, b.Traits);
    }
    return w.Data();
  }

 private:
  template <typename T>
  static uint32_t Find(std::vector<T>* table, const T& v) {
    for (size_t i = 0; i < table->size(); ++i)
      if ((*table)[i] == v) return uint32_t(i + 1);
    table->push_back(v);
    return uint32_t(table->size());
  }
  // Pool counts include the implicit entry 0; an empty pool is 0.
  static void PoolCount(AbcWriter* w, size_t entries) { w->U30(entries ? uint32_t(entries + 1) : 0); }

  static void WriteMethod(AbcWriter* w, const AsmMethod& m) {
    w->U30(uint32_t(m.Params.size())).U30(m.ReturnType);
    for (uint32_t p : m.Params) w->U30(p);
    const uint8_t flags = uint8_t((m.Flags & ~0x88) | (m.Optional.empty() ? 0 : 0x08));
    w->U30(0).U8(flags);
    if (!m.Optional.empty()) {
      w->U30(uint32_t(m.Optional.size()));
      for (const auto& o : m.Optional) w->U30(o.first).U8(o.second);
    }
  }
  static void WriteTraits(AbcWriter* w, const std::vector<AsmTrait>& traits) {
    w->U30(uint32_t(traits.size()));
    for (const AsmTrait& t : traits) {
      w->U30(t.Name).U8(uint8_t(t.Kind & 0x3F));
      switch (t.Kind & 0x0F) {
        case AsmTrait::kSlot:
        case AsmTrait::kConst:
          w->U30(t.Id).U30(t.Index).U30(t.ValueIndex);
          if (t.ValueIndex) w->U8(t.ValueKind);
          break;
        default:  // class, function, method, getter, setter: id then index
          w->U30(t.Id).U30(t.Index);
      }
    }
  }

  std::vector<int32_t> mInts;
  std::vector<uint32_t> mUInts;
  std::vector<double> mDoubles;
  std::vector<std::string> mStrings;
  std::vector<std::pair<uint8_t, std::vector<uint32_t>>> mNamespaces;
  std::vector<std::vector<uint32_t>> mNsSets;
  std::vector<std::pair<uint8_t, std::vector<uint32_t>>> mNames;
  std::vector<AsmMethod> mMethods;
  std::vector<AsmBody> mBodies;
  std::vector<AsmClass> mClasses;
  uint32_t mScriptInit = 0;
  std::vector<AsmTrait> mScriptTraits;
};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_ABCASSEMBLER_H
