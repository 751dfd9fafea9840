/*
 * Turns definition tags into objects of the movie data and lets later tags amend them. A
 * definition loader reads the id, allocates the object in the job's heap, fills it from the
 * current stream and hands it to RegisterDefinition, which ends the loader's hold on it. Scaling
 * grids and text settings look their character up by id instead, so they take effect only once it
 * is registered. Fonts go through the installed font tag reader, and script tags only log. Loaders
 * return nothing, so a failure shows only in the log or as an id that has no resource.
 */
#include "movie/load/CharacterTagLoaders.h"

#include "movie/load/ButtonDef.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/FontResource.h"
#include "movie/load/LoadJob.h"
#include "movie/load/MorphShapeDef.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/StaticTextDef.h"
#include "movie/load/StateRegistry.h"

namespace Ambrel {
namespace Vyx {

namespace {

// The low byte of a type code is shifted out, so codes that differ only there count as one kind.
// The scaling grid loader picks its static_cast by these values.
constexpr UInt32 kTypeKind_Button = kResourceType_ButtonDef >> 8;
constexpr UInt32 kTypeKind_Sprite = kResourceType_SpriteDef >> 8;

bool IsTopLevel(MovieLoadJob* job) { return job->GetTimelineIndex() != MovieLoadJob::kTimeline_Sprite; }

// Both users skip their tag whatever this returns; it only picks the wording of the message.
bool IsAS3Movie(MovieLoadJob* job) { return (job->GetContent()->GetFileAttributes() & kFileAttr_AS3) != 0; }

// The character id that opens every definition tag; a tag too short for it
// reads 0 rather than bytes of the next tag.
bool ReadCharacterId(Stream* stream, UInt32* idOut) {
  // With 0 or 1 byte left nothing is consumed and *idOut keeps its value. Callers then return
  // before allocating, so a cut tag registers nothing.
  if (stream->GetBytesLeft() < 2) return false;
  *idOut = stream->ReadU16();
  return true;
}

// Files def (created with one reference, which this drops) under id when
// the job is at the top level; definitions read in a sprite body die here.
void RegisterDefinition(MovieLoadJob* job, UInt32 id, CharacterDef* def) {
  // Edit texts and the binary data button get their id only here; the other loaders have set it
  // already.
  def->SetId(id);
  // Inside a sprite body the && stops before AddResource, so nothing is filed and no error is
  // logged.
  if (IsTopLevel(job) && !job->GetContent()->AddResource(id, def)) {
    LogFormatted(job->GetLog(), kMsg_Error, "Character %u: out of memory registering it", id);
  }
  // After a failed or skipped AddResource this drops the last reference and destroys def, so
  // callers must not touch it after this call.
  def->Release();
}

}  // namespace

// CharacterTagLoaders - Buttons and binary data

void Vyx_ButtonLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  UInt32 id = 0;
  if (!ReadCharacterId(job->GetStream(), &id)) return;
  ButtonDef* button = new (job->GetHeap()) ButtonDef();
  if (!button) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_ButtonLoader - out of memory for button %u", id);
    return;
  }
  // Must come before Read, whose error messages print the button's id.
  button->SetId(id);
  // The result can be ignored: false means out of memory, which Read has already logged. The
  // button is still registered with the records it got, so its id resolves.
  button->Read(job, tagInfo.TagCode);
  RegisterDefinition(job, id, button);
}

void Vyx_DefineBinaryDataLoader(MovieLoadJob* job, const TagInfo&) {
  // Logged before the id is read, so even a tag too short to hold one is reported.
  LogFormatted(job->GetLog(), kMsg_Error,
               "Tag 'DefineBinaryData' (87) is not supported, potentially 'TLF text' fields are used. "
               "Switch to 'Classic Text'.");
  Stream* stream = job->GetStream();
  UInt32 id = 0;
  if (!ReadCharacterId(stream, &id)) return;
  if (stream->GetBytesLeft() >= 4) stream->ReadU32();  // reserved
  // An id that places nothing, rather than one that fails to resolve.
  ButtonDef* button = new (job->GetHeap()) ButtonDef();
  if (!button) {
    LogFormatted(job->GetLog(), kMsg_Error, "DefineBinaryData %u: out of memory", id);
    return;
  }
  RegisterDefinition(job, id, button);
}

// CharacterTagLoaders - Morph shapes

void Vyx_DefineMorphShapeLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  UInt32 id = 0;
  if (!ReadCharacterId(job->GetStream(), &id)) return;
  MorphShapeDef* morph = new (job->GetHeap()) MorphShapeDef();
  if (!morph) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_DefineMorphShapeLoader - out of memory for morph shape %u", id);
    return;
  }
  morph->SetId(id);
  morph->Read(job, tagInfo, true);
  RegisterDefinition(job, id, morph);
}

// CharacterTagLoaders - Scaling grids

void Vyx_DefineScalingGridLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  UInt32 id = 0;
  if (!ReadCharacterId(stream, &id)) return;
  Render::RectF grid;
  stream->ReadRect(&grid);
  if (stream->IsParseLogEnabled()) {
    LogDisabledf("  DefineScalingGrid: id = %u, grid = (%g, %g) - (%g, %g)", id, double(grid.x1), double(grid.y1),
                 double(grid.x2), double(grid.y2));
  }
  // Equal edges are refused too: x1 = x2 = 400 logs a width of 0. Coordinates are in twips, 20 to
  // a pixel, so x1 = 400 and x2 = 200 log -10.
  if (grid.x1 >= grid.x2) {
    LogFormatted(job->GetLog(), kMsg_Warning, "Scale9Grid for resource=%d has negative width %f", int(id),
                 double(grid.x2 - grid.x1) / 20.0);
    return;
  }
  if (grid.y1 >= grid.y2) {
    LogFormatted(job->GetLog(), kMsg_Warning, "Scale9Grid for resource=%d has negative height %f", int(id),
                 double(grid.y2 - grid.y1) / 20.0);
    return;
  }
  ResourceHandle handle;
  // The lookup happens now and the grid is not kept for later, so a grid tag that precedes its
  // character has no effect.
  if (!job->GetContent()->GetResourceHandle(id, &handle)) return;
  ResourceBase* resource = handle.GetResource();
  if (!resource) return;  // unknown, or an import still to be bound
  // The kind must be checked before the casts below. A resource of another kind leaves ok true and
  // is passed over without a message.
  const UInt32 kind = resource->GetResourceTypeCode() >> 8;
  bool ok = true;
  if (kind == kTypeKind_Sprite) {
    ok = static_cast<SpriteDef*>(resource)->SetScale9Grid(grid);
  } else if (kind == kTypeKind_Button) {
    ok = static_cast<ButtonDef*>(resource)->SetScale9Grid(grid);
  }
  if (!ok) LogFormatted(job->GetLog(), kMsg_Error, "Scale9Grid for resource=%d: out of memory", int(id));
}

// CharacterTagLoaders - Script tags

void Vyx_DoActionLoader(MovieLoadJob* job, const TagInfo&) {
  if (IsAS3Movie(job)) {
    LogFormatted(job->GetLog(), kMsg_Error,
                 "Vyx_DoActionLoader - DoAction tag shouldn't appear in AS3 swf. Tag is skipped.");
  } else {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_DoActionLoader - AS2 support is not installed. Tag is skipped.");
  }
}

// Nothing is read here, not even the sprite id that opens the tag.
void Vyx_DoInitActionLoader(MovieLoadJob* job, const TagInfo&) {
  if (IsAS3Movie(job)) {
    LogFormatted(job->GetLog(), kMsg_Error,
                 "Vyx_DoInitActionLoader - DoInitAction tag shouldn't appear in AS3 swf. Tag is skipped.");
  } else {
    LogFormatted(job->GetLog(), kMsg_Error,
                 "Vyx_DoInitActionLoader - AS2 support is not installed. Tag is skipped.");
  }
}

// CharacterTagLoaders - Texts

void Vyx_DefineEditTextLoader(MovieLoadJob* job, const TagInfo&) {
  UInt32 id = 0;
  if (!ReadCharacterId(job->GetStream(), &id)) return;
  EditTextCharacterDef* text = new (job->GetHeap()) EditTextCharacterDef();
  if (!text) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_DefineEditTextLoader - out of memory for text %u", id);
    return;
  }
  text->Read(job->GetStream(), job->GetContent());
  RegisterDefinition(job, id, text);
}

void Vyx_DefineTextLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  UInt32 id = 0;
  if (!ReadCharacterId(job->GetStream(), &id)) return;
  StaticTextDef* text = new (job->GetHeap()) StaticTextDef();
  if (!text) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_DefineTextLoader - out of memory for text %u", id);
    return;
  }
  text->SetId(id);
  // On failure the text is still registered, in the state Read left it.
  if (!text->Read(job->GetStream(), tagInfo.TagCode, job->GetContent(), job->GetLog())) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_DefineTextLoader - out of memory for text %u", id);
  }
  RegisterDefinition(job, id, text);
}

void Vyx_CSMTextSettingsLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  UInt32 id = 0;
  if (!ReadCharacterId(stream, &id)) return;
  // Renderer, grid fit, thickness and sharpness only tune rendering this
  // player does its own way; the tag marks the text as tuned.
  ResourceHandle handle;
  if (!job->GetContent()->GetResourceHandle(id, &handle)) return;
  ResourceBase* resource = handle.GetResource();
  if (!resource) return;
  const UInt32 kind = resource->GetResourceTypeCode() >> 8;
  if (kind == (kResourceType_EditTextDef >> 8)) {
    EditTextCharacterDef* text = static_cast<EditTextCharacterDef*>(resource);
    // The OR keeps the flags already set; it is computed as int, hence the cast back to 16 bits.
    text->Flags = UInt16(text->Flags | EditTextCharacterDef::kFlag_AdvancedText);
  } else if (kind == (kResourceType_StaticTextDef >> 8)) {
    static_cast<StaticTextDef*>(resource)->AddFlags(StaticTextDef::kFlag_AdvancedText);
  }
}

// CharacterTagLoaders - Fonts

// The installed font tag reader builds the faces; without one the font
// tags are read past and no font is registered. DefineFontInfo's "can't
// find FontResource" message would then fire for every such tag, so it
// too reads past silently.
void Vyx_DefineFontLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  UInt32 id = 0;
  if (!ReadCharacterId(job->GetStream(), &id)) return;
  FontTagReader* reader = job->GetLoaderStates()->GetFontTagReader();
  if (!reader) {
    if (job->GetStream()->IsParseLogEnabled()) {
      LogDisabledf("  Font %u (tag %d) read past", id, int(tagInfo.TagCode));
    }
    return;
  }
  // The id is already consumed, so the reader starts at the byte after it. Adopt takes over the
  // returned reference without adding one, and face drops it when the function returns.
  Ptr<LoaderFontFace> face = Ptr<LoaderFontFace>::Adopt(reader->ReadFont(job, tagInfo));
  if (!face) return;
  // Fonts bypass RegisterDefinition and its top-level test, so one read inside a sprite body is
  // handed to the job as well.
  job->AddFontData(id, face.Get());
}

void Vyx_DefineFontInfoLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  UInt32 id = 0;
  if (!ReadCharacterId(job->GetStream(), &id)) return;
  FontTagReader* reader = job->GetLoaderStates()->GetFontTagReader();
  if (!reader) {
    if (job->GetStream()->IsParseLogEnabled()) {
      LogDisabledf("  FontInfo of font %u (tag %d) read past", id, int(tagInfo.TagCode));
    }
    return;
  }
  // Font info amends a face that an earlier font tag added, so it must follow that tag in the
  // file.
  LoaderFontFace* face = job->GetContent() ? job->GetContent()->FindFontById(id) : nullptr;
  if (!face) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_DefineFontInfoLoader - can't find FontResource w/ id %d", int(id));
    return;
  }
  // Checked before ReadFontInfo so that the reader is given only SWF font faces; a compacted font
  // stays as it was read.
  if (!face->IsSwfFontFace()) {
    LogFormatted(job->GetLog(), kMsg_Warning, "DefineFontInfo (tag %d) skipped: font %u is a compacted font",
                 int(tagInfo.TagCode), id);
    return;
  }
  reader->ReadFontInfo(face, job->GetStream(), tagInfo.TagCode);
}

}  // namespace Vyx
}  // namespace Ambrel
