// The ABC reader under untrusted blocks. A block that reads must leave
// every pointer inside the block and every index inside its table, so
// that the loader and the translator can decode without bounds tests.
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcParser.h"
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/MessageLog.h"

#include <cstring>

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

// Parses each input with AbcParser and, when ReadFile accepts it, walks the resulting AbcFile
// table by table. CheckFile takes the constant pool first, then methods, classes, scripts and
// bodies, passing their trait lists to CheckTraitList, while Bounds tells whether a range of bytes
// stays in the input. A refused input only has to return without a fault and give up its file. The
// pool and the method code point into the input itself, so the checks run while those bytes are
// still alive.
constexpr size_t kMaxInput = 1 << 20;

struct Bounds {
  const UInt8* pStart;
  const UInt8* pEnd;

  bool Holds(const void* p, UPInt size) const {
    const UInt8* b = static_cast<const UInt8*>(p);
    // The order matters: b <= pEnd is settled before the subtraction, so pEnd - b cannot wrap, and
    // size is compared with the room left instead of being added to b. In a 10-byte block, offset
    // 8 holds 2 bytes but not 3, and pEnd itself holds only a size of 0.
    return b >= pStart && b <= pEnd && size <= UPInt(pEnd - b);
  }
};

void CheckTraitList(const AbcFile& file, const ArrayLH<UInt32>& list) {
  for (UInt32 t : list) {
    FUZZ_CHECK(t < file.Traits.GetSize());
    const AbcTraitInfo* trait = file.Traits[t];
    FUZZ_CHECK(trait->Name < file.ConstPool.Multinames.GetSize());
    switch (trait->GetKind()) {
      case AbcTraitInfo::kSlot:
      case AbcTraitInfo::kConst:
        FUZZ_CHECK(trait->Index < file.ConstPool.Multinames.GetSize());
        break;
      case AbcTraitInfo::kClass:
        FUZZ_CHECK(trait->Index < file.Classes.GetSize());
        break;
      default:
        // The remaining kinds index the method table; a kind past kFunction fails here first.
        FUZZ_CHECK(trait->GetKind() <= AbcTraitInfo::kFunction);
        FUZZ_CHECK(trait->Index < file.Methods.GetSize());
    }
    for (UInt32 m : trait->Metadata) FUZZ_CHECK(m < file.Metadata.GetSize());
  }
}

void CheckFile(const AbcFile& file, const Bounds& block) {
  const AbcConstPool& pool = file.ConstPool;
  FUZZ_CHECK(file.MajorVersion == 46 && file.MinorVersion == 16);
  FUZZ_CHECK(!pool.Strings.IsEmpty() && !pool.Namespaces.IsEmpty() && !pool.Multinames.IsEmpty());
  // The count includes the implied entry 0, which has no bytes in the block: a count of 3 means 16
  // bytes. Counts of 0 and 1 have no data to check.
  if (pool.DoubleCount > 1) FUZZ_CHECK(block.Holds(pool.pDoubleData, UPInt(pool.DoubleCount - 1) * 8));
  for (UPInt i = 1; i < pool.Strings.GetSize(); ++i) {
    const AbcStringView s = pool.GetString(UInt32(i));
    FUZZ_CHECK(block.Holds(s.pText, s.Length));
  }
  for (UPInt i = 1; i < pool.Namespaces.GetSize(); ++i) {
    FUZZ_CHECK(pool.Namespaces[i].Kind <= kAbcNs_PackageInternal);
    // URI index 0 is the static empty text.
    const AbcNamespaceInfo& ns = pool.Namespaces[i];
    FUZZ_CHECK(ns.UriLength == 0 || block.Holds(ns.pUri, ns.UriLength));
  }
  for (UPInt i = 1; i < pool.NamespaceSets.GetSize(); ++i) {
    // A set stays encoded as a count followed by that many indices. AbcReadU30 moves p along, so
    // the last check covers where the whole set ends.
    const UInt8* p = pool.NamespaceSets[i];
    FUZZ_CHECK(block.Holds(p, 1));
    const UInt32 n = AbcReadU30(&p);
    for (UInt32 k = 0; k < n; ++k) {
      const UInt32 ns = AbcReadU30(&p);
      FUZZ_CHECK(ns != 0 && ns < pool.Namespaces.GetSize());
    }
    FUZZ_CHECK(p <= block.pEnd);
  }
  for (UPInt i = 0; i < pool.Multinames.GetSize(); ++i) {
    const AbcMultinameInfo& mn = pool.Multinames[i];
    FUZZ_CHECK(mn.Kind < kAbcMn_TypeName);
    FUZZ_CHECK(mn.Name < pool.Strings.GetSize());
    if (mn.TypeParameter != kAbcNoIndex) FUZZ_CHECK(mn.TypeParameter < pool.Multinames.GetSize());
    if (mn.Kind & kAbcMn_RuntimeNamespace) FUZZ_CHECK(mn.Namespace == kAbcNoIndex);
    else if (mn.Kind & kAbcMn_NamespaceSet) FUZZ_CHECK(mn.Namespace > 0 && mn.Namespace < pool.NamespaceSets.GetSize());
    else FUZZ_CHECK(mn.Namespace < pool.Namespaces.GetSize());
    // Parameter chains end (the loader follows them).
    if (pool.Multinames.GetSize() <= 4096) {
      // A chain without a cycle takes fewer steps than there are multinames. With 3 entries it
      // takes at most 2, while a cycle runs until the counter stops it at 5 and the check fails.
      // Walking from every entry can cost the square of the table size, hence the cap on it.
      UPInt at = i, steps = 0;
      while (pool.Multinames[at].TypeParameter != kAbcNoIndex && steps++ <= pool.Multinames.GetSize())
        at = pool.Multinames[at].TypeParameter;
      FUZZ_CHECK(steps <= pool.Multinames.GetSize());
    }
  }
  for (const AbcMethodInfo* m : file.Methods) {
    FUZZ_CHECK(m->ReturnType < pool.Multinames.GetSize());
    FUZZ_CHECK(m->ParamNames.IsEmpty() || m->ParamNames.GetSize() == m->ParamTypes.GetSize());
    if (m->BodyIndex >= 0) {
      FUZZ_CHECK(UPInt(m->BodyIndex) < file.MethodBodies.GetSize());
      // The link must hold both ways, so two different methods cannot claim one body.
      FUZZ_CHECK(file.Methods[file.MethodBodies[m->BodyIndex]->Method] == m);
    }
  }
  for (const AbcClassInfo* c : file.Classes) {
    FUZZ_CHECK(c->InstanceInit >= 0 && UPInt(c->InstanceInit) < file.Methods.GetSize());
    FUZZ_CHECK(c->ClassInit >= 0 && UPInt(c->ClassInit) < file.Methods.GetSize());
    CheckTraitList(file, c->InstanceTraits);
    CheckTraitList(file, c->ClassTraits);
  }
  for (const AbcScriptInfo* s : file.Scripts) CheckTraitList(file, s->Traits);
  for (const AbcMethodBodyInfo* b : file.MethodBodies) {
    FUZZ_CHECK(b->Method >= 0 && UPInt(b->Method) < file.Methods.GetSize());
    FUZZ_CHECK(block.Holds(b->Code.GetBytes(), b->Code.GetLength()));
    for (const AbcExceptionInfo& e : b->Exceptions) {
      FUZZ_CHECK(e.ExceptionType < pool.Multinames.GetSize());
      // Handler ranges and targets lie inside the method's code.
      FUZZ_CHECK(e.From <= b->Code.GetLength() && e.To <= b->Code.GetLength());
      // Strict, unlike the range ends: with 10 bytes of code, To may be 10 but Target at most 9,
      // since execution resumes there.
      FUZZ_CHECK(e.Target < b->Code.GetLength());
    }
    CheckTraitList(file, b->Traits);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  AbcFile* file = new AbcFile;
  FUZZ_CHECK(file);
  // The size cap above keeps this narrowing to UInt32 lossless.
  AbcParser parser(data, UInt32(size), MessageLog::GetDefaultLog());
  const bool read = parser.ReadFile(file);
  if (read) CheckFile(*file, {data, data + size});
  file->Release();
  return 0;
}
