/*
 * Fills an edit-text definition either with built-in settings or from a DefineEditText body. The
 * body starts with a rectangle and sixteen one-bit flags, and the flags decide which of the later
 * fields are present, so fields must be read in exactly this order. A field whose flag is clear
 * keeps the value it had before the call.
 */
#include "movie/load/EditTextDef.h"

namespace Ambrel {
namespace Vyx {

void EditTextCharacterDef::SetDefaults() {
  TextHeight = 240.0f;
  Color = 0xFF000000u;
  Flags = UInt16(Flags | kFlag_ReadOnly | kFlag_Selectable | kFlag_DeviceFont | kFlag_AdvancedText | kFlag_Defaults);
}

void EditTextCharacterDef::Read(Stream* stream, MovieDataContent* content) {
  stream->ReadRect(&Bounds);
  // The rectangle is bit-packed and may end inside a byte; the flags start at the next whole byte.
  stream->Align();
  const bool hasText = stream->ReadUInt1();
  const bool wordWrap = stream->ReadUInt1();
  const bool multiline = stream->ReadUInt1();
  const bool password = stream->ReadUInt1();
  const bool readOnly = stream->ReadUInt1();
  const bool hasColor = stream->ReadUInt1();
  const bool hasMaxLength = stream->ReadUInt1();
  const bool hasFont = stream->ReadUInt1();
  const bool hasFontClass = stream->ReadUInt1();
  const bool autoSize = stream->ReadUInt1();
  const bool hasLayout = stream->ReadUInt1();
  const bool noSelect = stream->ReadUInt1();
  const bool border = stream->ReadUInt1();
  const bool wasStatic = stream->ReadUInt1();
  const bool html = stream->ReadUInt1();
  const bool useOutlines = stream->ReadUInt1();
  // Sets or clears the bit, so a value left by SetDefaults gives way to the tag's. Bits not passed
  // through here, such as kFlag_AdvancedText, survive the read.
  const auto set = [this](bool on, UInt16 bit) { Flags = UInt16(on ? (Flags | bit) : (Flags & ~bit)); };
  set(wordWrap, kFlag_WordWrap);
  set(multiline, kFlag_Multiline);
  set(password, kFlag_Password);
  set(readOnly, kFlag_ReadOnly);
  set(autoSize, kFlag_AutoSize);
  set(!noSelect, kFlag_Selectable);
  set(border, kFlag_Border);
  set(html, kFlag_Html);
  set(!useOutlines, kFlag_DeviceFont);
  set(wasStatic, kFlag_WasStatic);
  // With both font bits set the id wins and no class name is read.
  if (hasFont) {
    FontId = stream->ReadU16();
    ResourceHandle handle;
    Font = content && content->GetResourceHandle(FontId, &handle) ? handle : ResourceHandle();
  } else if (hasFontClass) {
    stream->ReadString(&FontClass);
  }
  if (hasFont || hasFontClass) TextHeight = float(stream->ReadU16());
  if (hasColor) Color = stream->ReadRgba();
  if (hasMaxLength) MaxLength = stream->ReadU16();
  if (hasLayout) {
    Flags = UInt16(Flags | kFlag_HasLayout);
    Alignment = stream->ReadU8();
    LeftMargin = float(stream->ReadU16());
    RightMargin = float(stream->ReadU16());
    // Indent and leading are signed, unlike the margins: 0xFFEC is -20, not 65516.
    Indent = float(stream->ReadS16());
    Leading = float(stream->ReadS16());
  }
  stream->ReadString(&VariableName);
  if (hasText) stream->ReadString(&InitialText);
}

}  // namespace Vyx
}  // namespace Ambrel
