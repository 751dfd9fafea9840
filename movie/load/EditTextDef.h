// The edit-text character definition: what a dynamic or input text field
// starts from (bounds, font, size, colour, layout, flags, variable name,
// initial text). Built on the loading thread; read-only afterwards.
#ifndef AMBREL_MOVIE_LOAD_EDITTEXTDEF_H
#define AMBREL_MOVIE_LOAD_EDITTEXTDEF_H

#include "kernel/String.h"
#include "movie/load/MovieData.h"
#include "movie/load/Stream.h"

namespace Ambrel {
namespace Vyx {

class EditTextCharacterDef : public CharacterDef {
 public:
  enum : UInt16 {
    kFlag_WordWrap = 0x1,
    kFlag_Multiline = 0x2,
    kFlag_Password = 0x4,
    kFlag_ReadOnly = 0x8,
    kFlag_AutoSize = 0x10,
    kFlag_Selectable = 0x20,
    kFlag_Border = 0x40,
    kFlag_Html = 0x80,
    kFlag_DeviceFont = 0x100,
    kFlag_HasLayout = 0x200,
    kFlag_AdvancedText = 0x400,
    kFlag_Defaults = 0x800,
    kFlag_WasStatic = 0x1000,
  };
  enum : UInt8 { kAlign_Left = 0, kAlign_Right = 1, kAlign_Center = 2, kAlign_Justify = 3 };

  EditTextCharacterDef() {}
  ~EditTextCharacterDef() override {}
  // The built-in text character's settings: 240 twips, opaque black, read
  // only, selectable, device font, 0x400 and 0x800.
  void SetDefaults();
  // Reads the DefineEditText body after the character id, up to the tag
  // end of stream; the font id is looked up in content (an unknown id
  // leaves the font empty, the id stored).
  void Read(Stream* stream, MovieDataContent* content);

  UInt32 GetResourceTypeCode() const override { return kResourceType_EditTextDef; }
  UInt32 GetCharacterType() const override { return kCharacterType_EditText; }

  ResourceHandle Font;
  UInt16 FontId = 0;
  String FontClass;
  Render::RectF Bounds;
  float TextHeight = 1.0f;
  UInt32 Color = 0xFF000000u;
  UInt32 MaxLength = 0;
  float LeftMargin = 0.0f;
  float RightMargin = 0.0f;
  float Indent = 0.0f;
  float Leading = 0.0f;
  String InitialText;
  String VariableName;
  UInt16 Flags = 0;
  UInt8 Alignment = kAlign_Left;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_EDITTEXTDEF_H
