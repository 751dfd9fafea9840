#include "movie/load/TagLoaders.h"

#include "movie/load/BitmapTagLoaders.h"
#include "movie/load/CharacterTagLoaders.h"
#include "movie/load/ControlTagLoaders.h"
#include "movie/load/OwnTagLoaders.h"
#include "movie/load/TimelineCommands.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/SoundTagLoaders.h"

namespace Ambrel {
namespace Vyx {

// TagLoaders - Table
//
// One line per code. An entry stays null until its loader is built; a null
// entry makes the tag loop skip the tag. The script support fills 76 and 82
// through RegisterTagLoader when it starts.

namespace {

TagLoaderTable sTagLoaders = {
  {
    /* 0 */ Vyx_EndLoader,  // End
    /* 1 */ nullptr,  // ShowFrame: closed by the tag loop, never dispatched
    /* 2 */ Vyx_DefineShapeLoader,  // DefineShape
    /* 3 */ nullptr,  // skipped
    /* 4 */ Vyx_PlaceObjectLoader,  // PlaceObject
    /* 5 */ Vyx_RemoveObjectLoader,  // RemoveObject
    /* 6 */ Vyx_DefineBitsJpegLoader,  // DefineBits
    /* 7 */ Vyx_ButtonLoader,  // DefineButton
    /* 8 */ Vyx_JpegTablesLoader,  // JPEGTables
    /* 9 */ Vyx_SetBackgroundColorLoader,  // SetBackgroundColor
    /* 10 */ Vyx_DefineFontLoader,  // DefineFont
    /* 11 */ Vyx_DefineTextLoader,  // DefineText
    /* 12 */ Vyx_DoActionLoader,  // DoAction
    /* 13 */ Vyx_DefineFontInfoLoader,  // DefineFontInfo
    /* 14 */ Vyx_DefineSoundLoader,  // DefineSound
    /* 15 */ Vyx_StartSoundLoader,  // StartSound
    /* 16 */ nullptr,  // skipped
    /* 17 */ Vyx_ButtonSoundLoader,  // DefineButtonSound
    /* 18 */ Vyx_SoundStreamHeadLoader,  // SoundStreamHead
    /* 19 */ Vyx_SoundStreamBlockLoader,  // SoundStreamBlock
    /* 20 */ Vyx_DefineBitsLosslessLoader,  // DefineBitsLossless
    /* 21 */ Vyx_DefineBitsJpeg2Loader,  // DefineBitsJPEG2
    /* 22 */ Vyx_DefineShapeLoader,  // DefineShape2
    /* 23 */ nullptr,  // DefineButtonCxform: skipped
    /* 24 */ Vyx_ProtectLoader,  // Protect
    /* 25 */ nullptr,  // skipped
    /* 26 */ Vyx_PlaceObject2Loader,  // PlaceObject2
    /* 27 */ nullptr,  // skipped
    /* 28 */ Vyx_RemoveObject2Loader,  // RemoveObject2
    /* 29 */ nullptr,  // skipped
    /* 30 */ nullptr,  // skipped
    /* 31 */ nullptr,  // skipped
    /* 32 */ Vyx_DefineShapeLoader,  // DefineShape3
    /* 33 */ Vyx_DefineTextLoader,  // DefineText2
    /* 34 */ Vyx_ButtonLoader,  // DefineButton2
    /* 35 */ Vyx_DefineBitsJpeg3Loader,  // DefineBitsJPEG3
    /* 36 */ Vyx_DefineBitsLosslessLoader,  // DefineBitsLossless2
    /* 37 */ Vyx_DefineEditTextLoader,  // DefineEditText
    /* 38 */ nullptr,  // skipped
    /* 39 */ Vyx_DefineSpriteLoader,  // DefineSprite
    /* 40 */ nullptr,  // skipped
    /* 41 */ nullptr,  // skipped
    /* 42 */ nullptr,  // skipped
    /* 43 */ Vyx_FrameLabelLoader,  // FrameLabel
    /* 44 */ nullptr,  // skipped
    /* 45 */ Vyx_SoundStreamHeadLoader,  // SoundStreamHead2
    /* 46 */ Vyx_DefineMorphShapeLoader,  // DefineMorphShape
    /* 47 */ nullptr,  // skipped
    /* 48 */ Vyx_DefineFontLoader,  // DefineFont2
    /* 49 */ nullptr,  // skipped
    /* 50 */ nullptr,  // skipped
    /* 51 */ nullptr,  // skipped
    /* 52 */ nullptr,  // skipped
    /* 53 */ nullptr,  // skipped
    /* 54 */ nullptr,  // skipped
    /* 55 */ nullptr,  // skipped
    /* 56 */ Vyx_ExportLoader,  // ExportAssets
    /* 57 */ Vyx_ImportLoader,  // ImportAssets
    /* 58 */ nullptr,  // skipped
    /* 59 */ Vyx_DoInitActionLoader,  // DoInitAction
    /* 60 */ nullptr,  // DefineVideoStream: skipped
    /* 61 */ nullptr,  // VideoFrame: skipped
    /* 62 */ Vyx_DefineFontInfoLoader,  // DefineFontInfo2
    /* 63 */ Vyx_DebugIdLoader,  // DebugID
    /* 64 */ nullptr,  // EnableDebugger2: skipped
    /* 65 */ nullptr,  // ScriptLimits: skipped
    /* 66 */ Vyx_SetTabIndexLoader,  // SetTabIndex
    /* 67 */ nullptr,  // skipped
    /* 68 */ nullptr,  // skipped
    /* 69 */ Vyx_FileAttributesLoader,  // FileAttributes
    /* 70 */ Vyx_PlaceObject3Loader,  // PlaceObject3
    /* 71 */ Vyx_ImportLoader,  // ImportAssets2
    /* 72 */ nullptr,  // skipped
    /* 73 */ nullptr,  // DefineFontAlignZones: skipped
    /* 74 */ Vyx_CSMTextSettingsLoader,  // CSMTextSettings
    /* 75 */ Vyx_DefineFontLoader,  // DefineFont3
    /* 76 */ nullptr,  // SymbolClass: registered by the script support
    /* 77 */ Vyx_MetadataLoader,  // Metadata
    /* 78 */ Vyx_DefineScalingGridLoader,  // DefineScalingGrid
    /* 79 */ nullptr,  // skipped
    /* 80 */ nullptr,  // skipped
    /* 81 */ nullptr,  // skipped
    /* 82 */ nullptr,  // DoABC: registered by the script support
    /* 83 */ Vyx_DefineShapeLoader,  // DefineShape4
    /* 84 */ Vyx_DefineMorphShapeLoader,  // DefineMorphShape2
    /* 85 */ nullptr,  // skipped
    /* 86 */ Vyx_DefineSceneAndFrameLabelDataLoader,  // DefineSceneAndFrameLabelData
    /* 87 */ Vyx_DefineBinaryDataLoader,  // DefineBinaryData
    /* 88 */ nullptr,  // DefineFontName: skipped
    /* 89 */ nullptr,  // StartSound2: skipped
    /* 90 */ Vyx_DefineBitsJpeg3Loader,  // DefineBitsJPEG4
    /* 91 */ nullptr,  // DefineFont4: skipped
  },
  {
    /* 1000 */ Vyx_ExporterInfoLoader,  // ExporterInfo
    /* 1001 */ nullptr,  // skipped
    /* 1002 */ Vyx_FontTextureInfoLoader,  // FontTextureInfo
    /* 1003 */ Vyx_DefineExternalImageLoader,  // DefineExternalImage
    /* 1004 */ Vyx_DefineGradientMapLoader,  // DefineGradientMap
    /* 1005 */ Vyx_DefineFontLoader,  // DefineCompactedFont
    /* 1006 */ Vyx_DefineExternalSoundLoader,  // DefineExternalSound
    /* 1007 */ Vyx_DefineExternalStreamSoundLoader,  // DefineExternalStreamSound
    /* 1008 */ Vyx_DefineSubImageLoader,  // DefineSubImage
    /* 1009 */ Vyx_DefineExternalImage2Loader,  // DefineExternalImage2
  },
};

}  // namespace

// TagLoaders - Registration and lookup

TagLoaderTable* GetTagLoaderTable() { return &sTagLoaders; }

bool RegisterTagLoader(SInt32 code, TagLoader loader) {
  if (code < 0 || code > TagLoaderTable::kLastSwfCode) return false;
  sTagLoaders.SwfLoaders[code] = loader;
  return true;
}

TagLoader LookupTagLoader(SInt32 code) {
  if (code >= 0 && code <= TagLoaderTable::kLastSwfCode) return sTagLoaders.SwfLoaders[code];
  if (code >= TagLoaderTable::kFirstOwnCode && code <= TagLoaderTable::kLastOwnCode)
    return sTagLoaders.OwnLoaders[code - TagLoaderTable::kFirstOwnCode];
  return nullptr;
}

// TagLoaders - Dispatch

bool DispatchTag(MovieLoadJob* job, Stream* stream, const TagInfo& tagInfo) {
  AMB_ASSERT(stream);
  const int depth = stream->GetTagDepth();
  const SInt64 end = SInt64(tagInfo.TagDataOffset) + SInt64(tagInfo.TagLength);
  // A tag refused for nesting too deep pushed nothing: its close only
  // undoes the refusal, and popping here would close the enclosing tag.
  if (depth == 0 || SInt64(stream->GetTagEndPosition()) != end) {
    stream->CloseTag();
    return false;
  }
  bool ran = false;
  if (tagInfo.TagCode != TagLoaderTable::kShowFrameCode) {
    if (TagLoader loader = LookupTagLoader(tagInfo.TagCode)) {
      loader(job, tagInfo);
      ran = true;
    } else if (stream->IsParseLogEnabled()) {
      LogDisabledf("Tag %d at %d has no loader, skipped", int(tagInfo.TagCode), int(tagInfo.TagOffset));
    }
  }
  // Each close either pops a tag or undoes one refused open, so this ends.
  while (stream->GetTagDepth() >= depth) stream->CloseTag();
  // Only a loader that also closed the enclosing tag, or a failed seek,
  // leaves the stream elsewhere; the next header is still at this end.
  if (stream->Tell() != end) stream->SetPosition(SInt32(end));
  return ran;
}

}  // namespace Vyx
}  // namespace Ambrel
