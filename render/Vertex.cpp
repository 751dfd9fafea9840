/*
 * Defines four mesh vertex layouts and converts vertex arrays between layouts. ConvertVertices
 * matches each destination element to a source element by usage byte through FindUsage, keeps the
 * matches as a plan, then applies the plan to each vertex. An element is zeroed, copied bytewise,
 * or carried through a double by ReadComponent and WriteComponent. The element lists end at
 * attribute 0, the only thing that stops the lookups.
 */
#include "render/Vertex.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

// Each entry is a byte offset and an attribute code: 0x1211 at offset 8 is usage 0x12, type 1, one
// component.
const VertexElement kShapeElements[] = {
    {0, 0x132}, {4, 0x251}, {8, 0x1211}, {9, 0x2211}, {0, 0}};
const VertexElement kImageElements[] = {{0, 0x162}, {8, 0x362}, {0, 0}};
const VertexElement kMaskElements[] = {{0, 0x132}, {4, 0x1211}, {0, 0}};
const VertexElement kGlyphElements[] = {{0, 0x162}, {8, 0x251}, {12, 0x362}, {0, 0}};

// memcpy is used because a component's address need not be aligned for its type. A double holds
// even a full 32-bit integer exactly; an unknown type reads as 0.
double ReadComponent(const UInt8* p, UInt32 type) {
  switch (type) {
    case kVertexType_U8N: return p[0] / 255.0;
    case kVertexType_U8: return p[0];
    case kVertexType_S16: { SInt16 v; memcpy(&v, p, 2); return v; }
    case kVertexType_U16: { UInt16 v; memcpy(&v, p, 2); return v; }
    case kVertexType_U32: { UInt32 v; memcpy(&v, p, 4); return v; }
    case kVertexType_Float: { float v; memcpy(&v, p, 4); return v; }
    default: return 0.0;
  }
}

double Clamp(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;  // NaN too
  return v > hi ? hi : v;
}

// Integer types round to nearest, halves upwards, and are clamped before the cast, since casting
// an out-of-range double to an integer is undefined. A normalized 0.5 gives floor(128.0) = 128;
// 300 written to a plain byte gives 255. Floats are stored unclamped.
void WriteComponent(UInt8* p, UInt32 type, double v) {
  switch (type) {
    case kVertexType_U8N: p[0] = UInt8(Clamp(std::floor(v * 255.0 + 0.5), 0, 255)); break;
    case kVertexType_U8: p[0] = UInt8(Clamp(std::floor(v + 0.5), 0, 255)); break;
    case kVertexType_S16: { SInt16 s = SInt16(Clamp(std::floor(v + 0.5), -32768, 32767)); memcpy(p, &s, 2); break; }
    case kVertexType_U16: { UInt16 s = UInt16(Clamp(std::floor(v + 0.5), 0, 65535)); memcpy(p, &s, 2); break; }
    case kVertexType_U32: { UInt32 s = UInt32(Clamp(std::floor(v + 0.5), 0, 4294967295.0)); memcpy(p, &s, 4); break; }
    case kVertexType_Float: { float f = float(v); memcpy(p, &f, 4); break; }
    default: break;
  }
}

// How one destination element is produced.
struct ElementPlan {
  const VertexElement* pDest;
  const VertexElement* pSource;  // null: zeros
  bool Bytewise;
};

}  // namespace

UInt32 VertexTypeSize(UInt32 type) {
  static const UInt8 kSizes[7] = {0, 1, 1, 2, 2, 4, 4};
  return type < 7 ? kSizes[type] : 0;
}

// Size is the stride, padding included: the shape elements end at byte 10 of 12, the mask elements
// at byte 5 of 8.
const VertexFormat kShapeVertexFormat = {12, kShapeElements, nullptr};
const VertexFormat kImageVertexFormat = {16, kImageElements, nullptr};
const VertexFormat kMaskVertexFormat = {8, kMaskElements, nullptr};
const VertexFormat kGlyphVertexFormat = {20, kGlyphElements, nullptr};

UInt32 VertexFormat::GetElementCount() const {
  UInt32 n = 0;
  while (pElements[n].Attribute != 0) ++n;
  return n;
}

const VertexElement* VertexFormat::FindUsage(UInt32 usage) const {
  for (const VertexElement* e = pElements; e->Attribute != 0; ++e)
    if (VertexAttrUsage(e->Attribute) == usage) return e;
  return nullptr;
}

const VertexElement* VertexFormat::FindInstanceElement() const {
  for (const VertexElement* e = pElements; e && e->Attribute != 0; ++e)
    if (e->Attribute & kVertexAttr_Instance) return e;
  return nullptr;
}

void ConvertVertices(const VertexFormat& sourceFormat, const void* source, const VertexFormat& destFormat,
                     void* dest, UInt32 count) {
  if (count == 0) return;
  // Compared by address: equal descriptors at different addresses take the element path, which
  // leaves destination padding untouched, while this copy carries it over.
  if (&sourceFormat == &destFormat) {
    memcpy(dest, source, UPInt(count) * destFormat.Size);
    return;
  }
  // Formats have a handful of elements; 32 is far above any of ours.
  ElementPlan plans[32];
  UInt32 planCount = 0;
  for (const VertexElement* e = destFormat.pElements; e->Attribute != 0 && planCount < 32; ++e) {
    ElementPlan& plan = plans[planCount++];
    plan.pDest = e;
    plan.pSource = sourceFormat.FindUsage(VertexAttrUsage(e->Attribute));
    plan.Bytewise = false;
    if (plan.pSource) {
      UInt32 s = plan.pSource->Attribute & ~UInt32(kVertexAttr_Instance);
      UInt32 d = e->Attribute & ~UInt32(kVertexAttr_Instance);
      // One 32-bit word (0x251) and four normalized bytes (0x214) are both 4 bytes of colour;
      // converted as numbers, the whole word would land in the first component.
      bool colorPair = VertexAttrUsage(d) == kVertexUsage_Color && VertexAttrBytes(s) == VertexAttrBytes(d) &&
                       VertexTypeSize(VertexAttrType(s)) != 2 && VertexTypeSize(VertexAttrType(d)) != 2;
      plan.Bytewise = s == d || colorPair;
    }
  }
  const UInt8* src = static_cast<const UInt8*>(source);
  UInt8* dst = static_cast<UInt8*>(dest);
  for (UInt32 v = 0; v < count; ++v, src += sourceFormat.Size, dst += destFormat.Size) {
    for (UInt32 i = 0; i < planCount; ++i) {
      const ElementPlan& plan = plans[i];
      UInt32 d = plan.pDest->Attribute;
      UInt8* out = dst + plan.pDest->Offset;
      UInt32 bytes = VertexAttrBytes(d);
      if (!plan.pSource) {
        memset(out, 0, bytes);
        continue;
      }
      if (plan.Bytewise) {
        memcpy(out, src + plan.pSource->Offset, bytes);
        continue;
      }
      UInt32 s = plan.pSource->Attribute;
      UInt32 sType = VertexAttrType(s), dType = VertexAttrType(d);
      UInt32 sSize = VertexTypeSize(sType), dSize = VertexTypeSize(dType);
      for (UInt32 c = 0; c < VertexAttrCount(d); ++c) {
        // Destination components beyond the source's count become 0.
        double value = c < VertexAttrCount(s) ? ReadComponent(src + plan.pSource->Offset + c * sSize, sType) : 0.0;
        // Normalized bytes stand for 0..1; a plain integer type takes them as 0..255.
        if (sType == kVertexType_U8N && dType != kVertexType_U8N && dType != kVertexType_Float) value *= 255.0;
        // The reverse scaling: a plain 51 becomes 0.2, which WriteComponent stores as byte 51
        // again.
        if (dType == kVertexType_U8N && sType != kVertexType_U8N && sType != kVertexType_Float) value /= 255.0;
        WriteComponent(out + c * dSize, dType, value);
      }
    }
  }
}

// The sum is cut to 16 bits, so source[i] + base must stay within 65535: 65530 + 10 would come out
// as 4.
void CopyIndicesWithBase(UInt16* dest, const UInt16* source, UInt32 count, UInt32 base) {
  for (UInt32 i = 0; i < count; ++i) dest[i] = UInt16(source[i] + base);
}

}  // namespace Render
}  // namespace Ambrel
