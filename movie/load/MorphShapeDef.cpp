#include "movie/load/MorphShapeDef.h"

#include "movie/load/LoadJob.h"
#include "movie/load/StateRegistry.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeMeshProvider.h"

#include <new>

namespace Ambrel {
namespace Vyx {

namespace {

enum : UInt8 {
  kFill_Solid = 0x00,
  kFill_LinearGradient = 0x10,
  kFill_RadialGradient = 0x12,
  kFill_FocalGradient = 0x13,
  kFill_FirstBitmap = 0x40,
  kFill_LastBitmap = 0x43,
};

// Both colours and both ratios of one MORPHGRADIENT record.
constexpr SInt32 kMorphGradientRecordBytes = 10;
// The records a gradient holds; DefineMorphShape gradients take the whole
// count byte, so more can be in the tag.
constexpr UInt32 kMaxFormatGradientRecords = 15;

// LINESTYLE2 flags as a little-endian UI16 into the line-style flag word:
// fill, join and both caps stay in bits 3-9; the scale and hinting bits
// keep bits 0-2, hinting dropped when neither scale applies.
UInt32 ConvertLineFlags(UInt32 raw) {
  UInt32 flags = raw & 0x3F8u;
  UInt32 low = raw & 0x7u;
  if ((low & 0x6u) == 0x6u) low &= ~0x1u;
  return flags | low;
}

bool IsGradientType(UInt8 type) {
  return type == kFill_LinearGradient || type == kFill_RadialGradient || type == kFill_FocalGradient;
}

void ReadMorphGradients(MovieLoadJob* job, SInt32 tagCode, UInt8 type, Render::FillStyle* startFill,
                        Render::FillStyle* endFill) {
  Stream* stream = job->GetStream();
  Render::Matrix2D startMatrix, endMatrix;
  stream->ReadMatrix(&startMatrix);
  stream->ReadMatrix(&endMatrix);
  const UInt8 countByte = stream->ReadU8();
  UInt32 count = countByte;
  UInt8 interpolation = 0;
  if (tagCode == MorphShapeDef::kTag_DefineMorphShape2 || type == kFill_FocalGradient) {
    count = countByte & 0xFu;
    interpolation = (countByte >> 4) & 1u;
  }
  // Records the tag cannot hold are not read.
  const UInt32 fit = UInt32(stream->GetBytesLeft() / kMorphGradientRecordBytes);
  if (count > fit) count = fit;
  // Every record is read; a gradient keeps the first 15.
  const UInt32 kept = Min(count, kMaxFormatGradientRecords);
  if (count > kept) {
    LogFormatted(job->GetLog(), kMsg_Warning, "Morph gradient with %u records, more than %u; the first %u kept",
                 count, kMaxFormatGradientRecords, kMaxFormatGradientRecords);
  }

  const UInt8 kind = type == kFill_FocalGradient   ? Render::GradientData::kFocal
                     : type == kFill_RadialGradient ? Render::GradientData::kRadial
                                                    : Render::GradientData::kLinear;
  Heap* heap = job->GetHeap();
  Ptr<Render::GradientData> startGradient =
      Ptr<Render::GradientData>::Adopt(Render::GradientData::Create(heap, kind, UInt16(kept), interpolation));
  Ptr<Render::GradientData> endGradient =
      Ptr<Render::GradientData>::Adopt(Render::GradientData::Create(heap, kind, UInt16(kept), interpolation));
  Ptr<Render::ComplexFill> startComplex = Ptr<Render::ComplexFill>::Adopt(new (heap) Render::ComplexFill());
  Ptr<Render::ComplexFill> endComplex = Ptr<Render::ComplexFill>::Adopt(new (heap) Render::ComplexFill());
  if (!startGradient || !endGradient || !startComplex || !endComplex) {
    LogFormatted(job->GetLog(), kMsg_Error, "Morph gradient of %u records: out of memory", count);
    stream->SetPosition(stream->Tell() + SInt32(count) * kMorphGradientRecordBytes);
    if (type == kFill_FocalGradient) stream->SetPosition(stream->Tell() + 4);
    return;
  }
  Render::GradientRecord* startRecords = startGradient->GetRecords();
  Render::GradientRecord* endRecords = endGradient->GetRecords();
  for (UInt32 i = 0; i < count; ++i) {
    const UInt8 startRatio = stream->ReadU8();
    const UInt32 startColor = stream->ReadRgba();
    const UInt8 endRatio = stream->ReadU8();
    const UInt32 endColor = stream->ReadRgba();
    if (i >= kept) continue;
    startRecords[i].Ratio = startRatio;
    startRecords[i].ColorValue = Render::Color(startColor);
    endRecords[i].Ratio = endRatio;
    endRecords[i].ColorValue = Render::Color(endColor);
  }
  if (type == kFill_FocalGradient) {
    startGradient->SetFocalPoint(stream->ReadFixed8());
    endGradient->SetFocalPoint(stream->ReadFixed8());
  }
  MakeGradientFillMatrix(startMatrix, type, &startComplex->ImageMatrix);
  MakeGradientFillMatrix(endMatrix, type, &endComplex->ImageMatrix);
  startComplex->pGradient = startGradient;
  endComplex->pGradient = endGradient;
  startFill->pFill = startComplex;
  endFill->pFill = endComplex;
}

void ReadMorphBitmap(MovieLoadJob* job, UInt8 type, Render::FillStyle* startFill, Render::FillStyle* endFill,
                     bool* unresolved) {
  Stream* stream = job->GetStream();
  const UInt32 bitmapId = stream->ReadU16();
  Render::Matrix2D startMatrix, endMatrix;
  stream->ReadMatrix(&startMatrix);
  stream->ReadMatrix(&endMatrix);
  // The image is looked up (and a missing one reported) once; the end
  // fill is a copy of the start fill with its own matrix.
  UInt8 flags = 0;
  SetBitmapFill(job, bitmapId, type, startMatrix, startFill, &flags);
  if (flags & kShapeFlag_UnresolvedImages) *unresolved = true;
  endFill->Color = startFill->Color;
  if (!startFill->pFill) return;
  Render::ComplexFill* copy = startFill->pFill->Clone(job->GetHeap());
  if (!copy) {
    LogFormatted(job->GetLog(), kMsg_Error, "Morph bitmap fill %u: out of memory", bitmapId);
    endFill->Color = kMissingImageColor;
    return;
  }
  copy->ImageMatrix.SetInverse(endMatrix);
  endFill->pFill = Ptr<Render::ComplexFill>::Adopt(copy);
}

// The colour a filled line shows where its fill is not drawn.
UInt32 LineColorOfFill(const Render::FillStyle& fill) {
  const Render::GradientData* gradient = fill.pFill ? fill.pFill->pGradient.Get() : nullptr;
  if (gradient && gradient->GetRecordCount() > 0) return gradient->GetRecords()[0].ColorValue.Raw;
  return fill.Color;
}

void ReadMorphLineStyle(MovieLoadJob* job, SInt32 tagCode, Render::LineStyle* startLine,
                        Render::LineStyle* endLine, bool* unresolved) {
  Stream* stream = job->GetStream();
  *startLine = Render::LineStyle();
  *endLine = Render::LineStyle();
  startLine->Width = float(stream->ReadU16());
  endLine->Width = float(stream->ReadU16());
  if (tagCode != MorphShapeDef::kTag_DefineMorphShape2) {
    startLine->Color = stream->ReadRgba();
    endLine->Color = stream->ReadRgba();
    return;
  }
  const UInt32 flags = ConvertLineFlags(stream->ReadU16());
  startLine->Flags = endLine->Flags = flags;
  if ((flags & Render::LineStyle::kFlag_JoinMask) == 0x20) {
    startLine->MiterFactor = endLine->MiterFactor = float(stream->ReadU16()) / 256.0f;
  }
  if (flags & Render::LineStyle::kFlag_HasFill) {
    Render::FillStyle startFill, endFill;
    ReadMorphFillStyle(job, tagCode, &startFill, &endFill, unresolved);
    startLine->pFill = startFill.pFill;
    endLine->pFill = endFill.pFill;
    startLine->Color = LineColorOfFill(startFill);
    endLine->Color = LineColorOfFill(endFill);
  } else {
    startLine->Color = stream->ReadRgba();
    endLine->Color = stream->ReadRgba();
  }
}

// A style count: UI8, 0xFF followed by a UI16.
UInt32 ReadStyleCount(Stream* stream) {
  UInt32 count = stream->ReadU8();
  if (count == 0xFF) count = stream->ReadU16();
  return count;
}

void MarkUnresolved(SwfShapeData* shape) {
  shape->SetRecords(shape->GetRecords(), shape->GetRecordSize(), shape->GetFlags() | kShapeFlag_UnresolvedImages);
}

}  // namespace

// MorphShapeDef - Styles

void ReadMorphFillStyle(MovieLoadJob* job, SInt32 tagCode, Render::FillStyle* startFill,
                        Render::FillStyle* endFill, bool* unresolved) {
  Stream* stream = job->GetStream();
  *startFill = Render::FillStyle();
  *endFill = Render::FillStyle();
  const UInt8 type = stream->ReadU8();
  if (type == kFill_Solid) {
    startFill->Color = stream->ReadRgba();
    endFill->Color = stream->ReadRgba();
  } else if (IsGradientType(type)) {
    ReadMorphGradients(job, tagCode, type, startFill, endFill);
  } else if (type >= kFill_FirstBitmap && type <= kFill_LastBitmap) {
    ReadMorphBitmap(job, type, startFill, endFill, unresolved);
  }
  // Other types carry nothing further: the pair stays empty.
}

// MorphShapeDef - Reading

bool MorphShapeDef::Read(MovieLoadJob* job, const TagInfo& tagInfo, bool) {
  // The shapes exist whatever the tag holds, and the provider over them
  // once it is read.
  if (!CreateShapes(job)) return false;
  Stream* stream = job->GetStream();
  const SInt32 tagCode = tagInfo.TagCode;
  // Reads are bounded by the data, not by the tag: styles cut by the tag's
  // end show as a position past it.
  const SInt64 tagEnd = SInt64(stream->Tell()) + stream->GetBytesLeft();
  // The provider computes its own bounds from the edges.
  Render::RectF bounds;
  stream->ReadRect(&bounds);
  stream->ReadRect(&bounds);
  if (tagCode == kTag_DefineMorphShape2) {
    stream->ReadRect(&bounds);
    stream->ReadRect(&bounds);
    stream->ReadU8();
  }
  const UInt32 offset = stream->ReadU32();
  const SInt64 endEdges = SInt64(stream->Tell()) + SInt64(offset);

  // Pairs: start records then end records, as the two shapes take them.
  Array<Render::FillStyle> startFills, endFills;
  Array<Render::LineStyle> startLines, endLines;
  bool unresolved = false;
  bool ok = true;
  const UInt32 fillCount = ReadStyleCount(stream);
  for (UInt32 i = 0; ok && i < fillCount && stream->GetBytesLeft() > 0; ++i) {
    ok = startFills.Resize(i + 1) && endFills.Resize(i + 1);
    if (ok) ReadMorphFillStyle(job, tagCode, &startFills[i], &endFills[i], &unresolved);
  }
  const UInt32 lineCount = ok ? ReadStyleCount(stream) : 0;
  for (UInt32 i = 0; ok && i < lineCount && stream->GetBytesLeft() > 0; ++i) {
    ok = startLines.Resize(i + 1) && endLines.Resize(i + 1);
    if (ok) ReadMorphLineStyle(job, tagCode, &startLines[i], &endLines[i], &unresolved);
  }
  if (!ok) {
    LogFormatted(job->GetLog(), kMsg_Error, "Morph shape %u: out of memory for its styles", GetId());
    MakeMorphProvider(job);
    return false;
  }

  // EndEdges before the end of the styles (an Offset of 0 among them) or
  // past the tag: no edges are read and both shapes stay empty.
  const SInt64 position = stream->Tell();
  if (endEdges >= position && endEdges <= tagEnd) {
    mpStartShape->Read(job, tagCode, UInt32(endEdges - position), false);
    ok = mpStartShape->SetStyles(UInt32(startFills.GetSize()), startFills.GetDataPtr(),
                                 UInt32(startLines.GetSize()), startLines.GetDataPtr());
    stream->SetPosition(SInt32(endEdges));
    mpEndShape->Read(job, tagCode, UInt32(stream->GetBytesLeft()), false);
    ok = mpEndShape->SetStyles(UInt32(endFills.GetSize()), endFills.GetDataPtr(), UInt32(endLines.GetSize()),
                               endLines.GetDataPtr()) &&
         ok;
    if (unresolved) {
      MarkUnresolved(mpStartShape.Get());
      MarkUnresolved(mpEndShape.Get());
    }
    if (!ok) LogFormatted(job->GetLog(), kMsg_Error, "Morph shape %u: out of memory for its styles", GetId());
  }
  return MakeMorphProvider(job) && ok;
}

bool MorphShapeDef::CreateShapes(MovieLoadJob* job) {
  Heap* heap = Memory::HeapOrGlobal(this);
  mpStartShape = Ptr<SwfShapeDataWithStyles>::Adopt(new (heap) SwfShapeDataWithStyles());
  mpEndShape = Ptr<SwfShapeDataWithStyles>::Adopt(new (heap) SwfShapeDataWithStyles());
  if (mpStartShape && mpEndShape) return true;
  LogFormatted(job->GetLog(), kMsg_Error, "Morph shape %u: out of memory", GetId());
  return false;
}

bool MorphShapeDef::MakeMorphProvider(MovieLoadJob* job) {
  // The provider aligns the two shapes once, over their final records.
  Render::ShapeMeshProvider* provider =
      new (Memory::HeapOrGlobal(this)) Render::ShapeMeshProvider(mpStartShape.Get(), mpEndShape.Get());
  SetProvider(provider);
  if (provider) return true;
  LogFormatted(job->GetLog(), kMsg_Error, "Morph shape %u: out of memory", GetId());
  return false;
}

MorphShapeDef::~MorphShapeDef() {
  // The provider holds its own references to both shapes.
  mpEndShape.Clear();
  mpStartShape.Clear();
}

// MorphShapeDef - Geometry

// The provider interpolates the aligned shapes at the ratio.
void MorphShapeDef::GetMorphBounds(Render::RectF* rectOut, float ratio) const {
  const Render::ShapeMeshProvider* provider = GetShapeProvider();
  if (!provider) {
    *rectOut = Render::RectF();
    return;
  }
  provider->GetBounds(rectOut, Render::Matrix2D::Identity, ratio, nullptr, nullptr);
}

bool MorphShapeDef::PointTestAtRatio(const Render::PointF& p, UInt32 flags, float ratio,
                                     Render::StrokeToolkit* toolkit, const Render::Scale9GridInfo* grid) const {
  const Render::ShapeMeshProvider* provider = GetShapeProvider();
  if (!provider) return false;
  if (flags & kPointTest_Exact)
    return provider->HitTest(Render::Matrix2D::Identity, p.x, p.y, ratio, toolkit, nullptr, grid);
  // The cheap test takes the bounds at ratio 0 whatever the ratio.
  Render::RectF bounds;
  GetMorphBounds(&bounds, 0.0f);
  Render::Scale9GridInfo::Compute(&bounds, grid, bounds);
  return p.x >= bounds.x1 && p.x <= bounds.x2 && p.y >= bounds.y1 && p.y <= bounds.y2;
}

bool MorphShapeDef::HasUnresolvedImages() const {
  const UInt8 flags = (mpStartShape ? mpStartShape->GetFlags() : 0) | (mpEndShape ? mpEndShape->GetFlags() : 0);
  return (flags & kShapeFlag_UnresolvedImages) != 0;
}

Render::MeshProviderBase* MorphShapeDef::CreateMeshProvider(ResourceBindTable* bindings) {
  if (!mpStartShape || !mpEndShape) return nullptr;
  Ptr<SwfShapeData> start = Ptr<SwfShapeData>::Adopt(mpStartShape->Clone());
  Ptr<SwfShapeData> end = Ptr<SwfShapeData>::Adopt(mpEndShape->Clone());
  if (!start || !end) return nullptr;
  start->ResolveImages(bindings);
  end->ResolveImages(bindings);
  return new (Memory::HeapOrGlobal(this)) Render::ShapeMeshProvider(start.Get(), end.Get());
}

}  // namespace Vyx
}  // namespace Ambrel
