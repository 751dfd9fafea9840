/*
 * Turns the image-describing tags of a movie stream into resource data registered with the load
 * job. Loaders that read fields take them in stream order and pass a file or sub-image description
 * to the job, under an id whose upper bits can carry a kind. The external-file tags share
 * AddExternalImageResource. The font texture tag also gives the resulting handle to fonts of the
 * current frame, so its image is registered before its glyphs are added. No state is kept here
 * between calls.
 */
#include "movie/load/OwnTagLoaders.h"

#include "kernel/MessageIds.h"
#include "movie/load/FontResource.h"
#include "movie/load/FontTextureInfo.h"
#include "movie/load/ImageCreator.h"
#include "movie/load/LoadJob.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Resource-id kinds in bits 16 and up.
constexpr UInt32 kIdKind_ExternalImage = 5;
// Tested by AddExternalImageResource. An id from DefineExternalImage2 cannot have this kind, since
// its mask drops bits 17 and 18, the two bits that make up the 6.
constexpr UInt32 kIdKind_ScaledImage = 6;
// Needs bits 16 and 19, both kept by kExternalImage2IdMask, so an id 0x90007 read by
// DefineExternalImage2 equals the parent id that DefineSubImage forms for source 7.
constexpr UInt32 kIdKind_SubImageSource = 9;
// DefineExternalImage2 keeps bits 0-16 and 19 of its id.
constexpr UInt32 kExternalImage2IdMask = 0x9FFFF;

String ReadString8(Stream* stream, Heap* heap) {
  String text;
  String::InitEmptyInHeap(&text, heap);
  stream->ReadStringWithLength(&text);
  return text;
}

}  // namespace

ResourceHandle AddExternalImageResource(MovieLoadJob* job, UInt32 resourceId, const String& fileName,
                                        const String& exportName, UInt32 bitmapFormat, UInt32 targetWidth,
                                        UInt32 targetHeight) {
  ImageFileInfo* info = new ImageFileInfo();
  if (!info) return ResourceHandle();
  // Id 0x60005 has kind 6 and gets the scaled use; 0x50005 has kind 5 and gets the bitmap use.
  // Bits 28 and up are ignored.
  info->Use = ((resourceId >> 16) & 0xFFF) == kIdKind_ScaledImage ? kImageUse_Scaled : kImageUse_Bitmap;
  info->FileName = fileName;
  info->ExportName = exportName;
  info->Format = bitmapFormat;
  info->pExporterInfo = job->GetContent() ? job->GetContent()->GetExporterInfo() : nullptr;
  info->TargetWidth = UInt16(targetWidth);
  info->TargetHeight = UInt16(targetHeight);
  const ResourceHandle handle = job->AddResourceData(resourceId, ResourceData(GetImageFileCreator(), info));
  // Gives up the reference held since new, once the job has been handed the data; info is not
  // touched after this.
  info->ReleaseLocal();
  return handle;
}

void Vyx_ExporterInfoLoader(MovieLoadJob*, const TagInfo&) {}

namespace {

// One font entry of a checked FontTextureInfo tag: the glyphs of a font of
// the frame being read draw from texture.
void AddFontTextureGlyphs(MovieLoadJob* job, const FontTextureInfo& info, const FontTextureFont& font,
                          const ResourceHandle& texture) {
  LoaderFontFace* face = job->FindFrameFont(font.FontId);
  if (!face) {
    // An unknown id is passed over. A font of an earlier frame may be bound
    // and drawn already: its face is not changed under the renderer.
    if (job->GetContent() && job->GetContent()->FindFontById(font.FontId))
      LogFormatted(job->GetLog(), kMsg_Error,
                   "FontTextureInfo (tag 1002): font %u was defined in an earlier frame; its texture glyphs are "
                   "ignored",
                   unsigned(font.FontId));
    return;
  }
  const UInt32 glyphCount = face->GetGlyphCount();
  // Checks each glyph index before AddTextureGlyphs runs, so one bad index refuses this font's
  // entry with its face unchanged, and the loader goes on to the next font. With 10 glyphs, index
  // 9 passes and 10 is refused.
  for (UInt32 r = 0; r < font.RefCount; ++r) {
    // A font's references are a run in the tag-wide array: FirstRef 4 with RefCount 3 reads
    // entries 4, 5 and 6.
    const FontTextureRef& ref = info.Refs[font.FirstRef + r];
    if (ref.FontGlyph >= glyphCount) {
      LogFormatted(job->GetLog(), kMsg_Error,
                   "FontTextureInfo (tag 1002) refused for font %u: glyph %u is past its %u glyphs",
                   unsigned(font.FontId), unsigned(ref.FontGlyph), unsigned(glyphCount));
      return;
    }
  }
  if (!face->AddTextureGlyphs(info, font, texture, job->GetHeap()))
    LogFormatted(job->GetLog(), kMsg_Error, "FontTextureInfo (tag 1002): out of memory for the glyphs of font %u",
                 unsigned(font.FontId));
}

}  // namespace

void Vyx_FontTextureInfoLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  FontTextureInfo info;
  if (!ReadFontTextureInfo(stream, &info, job->GetLog())) return;
  if (stream->IsParseLogEnabled())
    LogDisabledf("FontTextureInfo: id %u, format %u, '%s', %ux%u, padding %u, size %u", unsigned(info.TextureId),
                 unsigned(info.BitmapFormat), info.FileName.ToCStr(), unsigned(info.TextureWidth),
                 unsigned(info.TextureHeight), unsigned(info.PadPixels), unsigned(info.NominalGlyphSize));
  // Registered once per tag; the font entries share this handle. The image stays registered even
  // when no font takes its glyphs.
  const ResourceHandle texture = AddExternalImageResource(job, info.TextureId, info.FileName, String(),
                                                          info.BitmapFormat, info.TextureWidth, info.TextureHeight);
  for (const FontTextureFont& font : info.Fonts) AddFontTextureGlyphs(job, info, font, texture);
}

void Vyx_DefineExternalImageLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  const UInt32 id = stream->ReadU16();
  const UInt32 bitmapFormat = stream->ReadU16();
  // The value is not used, but the read moves the stream on to the file name; without it the
  // string would be read two bytes early.
  stream->ReadU16();
  const String fileName = ReadString8(stream, job->GetHeap());
  AddExternalImageResource(job, id | (kIdKind_ExternalImage << 16), fileName, String(), bitmapFormat, 0, 0);
}

void Vyx_DefineGradientMapLoader(MovieLoadJob* job, const TagInfo&) {
  LogFormatted(job->GetLog(), kMsg_Warning, "Deprecated tag 1004 - DefineGradientMapLoader encountered, ignored");
}

void Vyx_DefineSubImageLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  const UInt32 id = stream->ReadU16();
  const UInt32 sourceId = stream->ReadU16();
  SInt32 rect[4];
  for (SInt32& v : rect) v = SInt32(stream->ReadU16());
  SubImageInfo* info = new SubImageInfo();
  if (!info) return;
  // The source is named by id and not looked up here.
  info->ParentId = sourceId | (kIdKind_SubImageSource << 16);
  info->Rect = Render::RectI(rect[0], rect[1], rect[2], rect[3]);
  job->AddResourceData(id, ResourceData(GetSubImageCreator(), info));
  info->Release();
}

void Vyx_DefineExternalImage2Loader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  const UInt32 id = stream->ReadU32();
  const UInt32 bitmapFormat = stream->ReadU16();
  const UInt32 width = stream->ReadU16();
  const UInt32 height = stream->ReadU16();
  // Separate statements fix the order of the two reads, export name first. As arguments of one
  // call they could be evaluated in either order and the names swapped.
  const String exportName = ReadString8(stream, job->GetHeap());
  const String fileName = ReadString8(stream, job->GetHeap());
  // Id 0x60007 is registered as 7, while 0x90007 passes unchanged.
  AddExternalImageResource(job, id & kExternalImage2IdMask, fileName, exportName, bitmapFormat, width, height);
}

}  // namespace Vyx
}  // namespace Ambrel
