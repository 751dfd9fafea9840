// Character and paragraph formats: partial descriptions of the look of
// text, one presence bit per attribute, and the inline image descriptors a
// character format may carry.
//
// Both formats are plainly counted records; a format interned in a
// TextFormatPool is shared and never modified (build a new one, intern it
// and swap pointers). Scratch formats on the stack are destroyed directly.
// A CharFormat's strings live in the heap it was made for. Movie thread
// only.
#ifndef AMBREL_TEXT_TEXTFORMAT_H
#define AMBREL_TEXT_TEXTFORMAT_H

#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "render/Image.h"
#include "render/Matrix2D.h"

namespace Ambrel {
namespace Vyx {

class FontHandle;

// An inline image of a text: the render image (null until the text's owner
// loads it) and where it sits. Offsets and sizes are twips but the
// baseline offset, which is in the image's own units.
class TextImageDesc : public LocalRefCountBase {
 public:
  TextImageDesc() {}
  ~TextImageDesc() override;

  Render::ImageBase* GetImage() const { return mpImage; }
  // Takes a reference to image and drops the old one.
  void SetImage(Render::ImageBase* image);

  float mOffsetX = 0;
  float mBaselineOffset = 0;
  float mWidth = 0;
  float mHeight = 0;
  Render::Matrix2D mMatrix;

 private:
  Render::ImageBase* mpImage = nullptr;  // counted
};

// The descriptor of an IMG element; its text fields and spacing are the
// image's identity in format hashing and equality.
class HtmlImageDesc : public TextImageDesc {
 public:
  enum Align : UInt8 { kAlign_Baseline = 0, kAlign_Right = 1, kAlign_Left = 2 };

  HtmlImageDesc() {}
  ~HtmlImageDesc() override {}

  // Same source and id (exact) and the same spacing, value and alignment.
  static bool IsEqual(const HtmlImageDesc& a, const HtmlImageDesc& b);
  UInt32 Hash() const;

  String mSrc;
  String mId;
  SInt32 mVSpace = 0;  // twips
  SInt32 mHSpace = 0;  // twips
  SInt32 mUserValue = -1;
  UInt8 mAlign = kAlign_Baseline;
};

// The look of characters. Invariant: mpFontHandle is non-null only with
// kPresent_FontHandle; kPresent_SingleFontName tells that the stored name
// holds no comma whenever a font-name setter ran.
class CharFormat {
 public:
  enum Presence : UInt16 {
    kPresent_Color = 0x0001,  // the RGB part of the colour
    kPresent_LetterSpacing = 0x0002,
    kPresent_FontName = 0x0004,
    kPresent_Size = 0x0008,
    kPresent_Bold = 0x0010,
    kPresent_Italic = 0x0020,
    kPresent_Underline = 0x0040,
    kPresent_Kerning = 0x0080,
    kPresent_Url = 0x0100,
    kPresent_Image = 0x0200,
    kPresent_Alpha = 0x0400,
    kPresent_FontHandle = 0x0800,  // a cache, not an attribute
    kPresent_SingleFontName = 0x1000,
  };
  enum Style : UInt8 {
    kStyle_Bold = 0x01,
    kStyle_Italic = 0x02,
    kStyle_Underline = 0x04,
    kStyle_Kerning = 0x08,
  };

  // The empty format: count 1, colour 0xFF000000, nothing present; its
  // strings go to heap (null: the global heap).
  explicit CharFormat(Heap* heap = nullptr);
  ~CharFormat();
  CharFormat(const CharFormat&) = delete;
  CharFormat& operator=(const CharFormat&) = delete;

  void AddRef() { ++mRefCount; }
  // The last release destroys the format and frees it in its heap; only
  // for formats allocated from a heap.
  void Release();
  SInt32 GetRefCount() const { return mRefCount; }

  // Onto an empty format: a copy of source with count 1, its strings in
  // heap (null: the heap of source's font name).
  void CopyConstruct(const CharFormat& source, Heap* heap = nullptr);
  // Member-wise copy, count included; only for unshared formats.
  void Assign(const CharFormat& source);
  // Black 12-point "Times New Roman", no style, alpha 0xFF (not present),
  // no letter spacing and no URL.
  void InitDefault();
  // Onto an empty format: base with every attribute present in overlay
  // laid over it.
  void Merge(const CharFormat& base, const CharFormat& overlay);
  // Onto an empty format: the attributes a and b both specify with equal
  // values (letter spacing equal in whole points), taken from b.
  void InitCommon(const CharFormat& a, const CharFormat& b);

  // The interning key.
  static bool Equals(const CharFormat& a, const CharFormat& b);
  UInt32 Hash() const;
  // Same font (names ignoring case, else the same cached handle) and the
  // same bold and italic.
  static bool IsSameFont(const CharFormat& a, const CharFormat& b);
  // Same font, colour word, size in points, kerning and letter spacing in
  // whole points: one FONT element of HTML output covers both.
  static bool IsSameHtmlFont(const CharFormat& a, const CharFormat& b);

  UInt16 GetPresence() const { return mPresence; }
  bool IsPresent(UInt16 bits) const { return (mPresence & bits) == bits; }
  // Clears presence bits; the values stay. Drops the handle with
  // kPresent_FontHandle and empties the URL with kPresent_Url.
  void ClearPresence(UInt16 bits);

  UInt32 GetColor() const { return mColor; }
  UInt8 GetAlpha() const { return UInt8(mColor >> 24); }
  // The RGB part (alpha kept), kPresent_Color set.
  void SetColor(UInt32 rgb);
  // The alpha byte, kPresent_Alpha set.
  void SetAlpha(UInt8 alpha);
  SInt16 GetLetterSpacing() const { return mLetterSpacing; }
  void SetLetterSpacing(SInt16 twips);
  UInt16 GetSize() const { return mSize; }
  void SetSize(UInt16 twips);
  UInt8 GetStyle() const { return mStyle; }
  bool IsBold() const { return (mStyle & kStyle_Bold) != 0; }
  bool IsItalic() const { return (mStyle & kStyle_Italic) != 0; }
  bool IsUnderline() const { return (mStyle & kStyle_Underline) != 0; }
  bool IsKerning() const { return (mStyle & kStyle_Kerning) != 0; }
  // Bold and italic drop a cached font handle when the value changes.
  void SetBold(bool on);
  void SetItalic(bool on);
  void SetUnderline(bool on);
  void SetKerning(bool on);

  // The name when present, else a shared empty string.
  const String& GetFontName() const;
  // A cached handle is dropped unless the new name differs only in case.
  void SetFontName(const String& name);
  void SetFontName(const Char32* text, SPInt count = -1);
  void SetFontName(const char* text, SPInt size = -1);

  const String& GetUrl() const { return mUrl; }
  // Sets kPresent_Url, also for an empty text.
  void SetUrl(const String& url);
  void SetUrl(const Char32* text, SPInt count = -1);
  void SetUrl(const char* text, SPInt size = -1);

  HtmlImageDesc* GetImage() const { return mpImage; }
  // Takes a reference (null allowed) and sets kPresent_Image.
  void SetImage(HtmlImageDesc* image);

  FontHandle* GetFontHandle() const { return mpFontHandle; }
  // Takes a reference (null allowed) and sets kPresent_FontHandle.
  void SetFontHandle(FontHandle* handle);

  // The heap of the format's strings.
  Heap* GetHeap() const { return mpHeap; }
  // Text of a link: kPresent_Url with a non-empty URL.
  bool HasLink() const { return (mPresence & kPresent_Url) && !mUrl.IsEmpty(); }

 private:
  void DropFontHandle();
  // Image, handle (references exchanged) and the plain fields.
  void CopyValues(const CharFormat& source);
  void SetStyleBit(UInt8 bit, UInt16 presence, bool on);
  void StoreText(String* dest, const char* bytes, UPInt size);
  void StoreFontName(const char* bytes, UPInt size);

  SInt32 mRefCount;
  String mFontName;
  String mUrl;
  Heap* mpHeap;
  HtmlImageDesc* mpImage;   // counted
  FontHandle* mpFontHandle; // counted
  UInt32 mColor;            // ARGB
  SInt16 mLetterSpacing;    // twips
  UInt16 mSize;             // twips
  UInt8 mStyle;
  UInt16 mPresence;
};

inline void PtrAddRef(CharFormat* p) { p->AddRef(); }
inline void PtrRelease(CharFormat* p) { p->Release(); }

// The look of a paragraph. Values are pixels. Tab stops live in a block
// of the global heap {count, stops} owned by the format.
class ParaFormat {
 public:
  enum Flags : UInt16 {
    kPresent_Align = 0x0001,
    kPresent_BlockIndent = 0x0002,
    kPresent_Indent = 0x0004,
    kPresent_Leading = 0x0008,
    kPresent_LeftMargin = 0x0010,
    kPresent_RightMargin = 0x0020,
    kPresent_TabStops = 0x0040,
    kPresent_Bullet = 0x0080,
    kPresent_Display = 0x0100,
    kAlign_Mask = 0x0600,
    kDisplay_Mask = 0x1800,
    kBullet_On = 0x8000,
  };
  enum Align : UInt8 { kAlign_Left = 0, kAlign_Right = 1, kAlign_Justify = 2, kAlign_Center = 3 };
  enum Display : UInt8 { kDisplay_Inline = 0, kDisplay_Block = 1, kDisplay_None = 2 };

  struct TabStopBlock {
    UInt32 Count;
    UInt32 Stops[1];  // Count entries
  };

  ParaFormat() {}
  ~ParaFormat() { FreeFormatBlock(); }
  ParaFormat(const ParaFormat&) = delete;
  ParaFormat& operator=(const ParaFormat&) = delete;

  void AddRef() { ++mRefCount; }
  // The last release destroys the format and frees it in its heap; only
  // for formats allocated from a heap.
  void Release();
  SInt32 GetRefCount() const { return mRefCount; }

  // Values 0, alignment present and left, other presence bits and the
  // bullet cleared, display kept, tab stops freed.
  void SetDefaults();
  // Copies values, flags and tab stops; the count stays.
  void Assign(const ParaFormat& source);
  // Onto an empty format: base with overlay's present attributes laid over.
  void InitMerged(const ParaFormat& base, const ParaFormat& overlay);
  // Onto an empty format: the attributes both specify with equal values.
  void InitCommon(const ParaFormat& a, const ParaFormat& b);
  static bool Equals(const ParaFormat& a, const ParaFormat& b);
  UInt32 Hash() const;

  // The stops and their count (null and 0 without a block).
  const UInt32* GetTabStops(UInt32* countOut) const;
  // Sets one stop when index < count; ignored otherwise.
  void SetTabStop(UInt32 index, UInt32 value);
  // A new block of n unset stops replaces the old one; flags unchanged.
  // false when out of memory (no block then).
  bool AllocTabStops(UInt32 n);
  // Copies a block (null or count 0 frees ours); flags unchanged.
  void SetTabStops(const TabStopBlock* block);
  const TabStopBlock* GetTabStopBlock() const { return mpTabStops; }
  // Frees the tab-stop block.
  void FreeFormatBlock();

  UInt16 GetFlags() const { return mFlags; }
  bool IsPresent(UInt16 bits) const { return (mFlags & bits) == bits; }
  // Sets or clears presence bits directly (kPresent_TabStops after
  // AllocTabStops or SetTabStops).
  void SetPresence(UInt16 bits, bool on) { mFlags = on ? UInt16(mFlags | bits) : UInt16(mFlags & ~bits); }

  UInt8 GetAlign() const { return UInt8((mFlags & kAlign_Mask) >> 9); }
  void SetAlign(UInt8 align);
  bool IsBullet() const { return (mFlags & kBullet_On) != 0; }
  void SetBullet(bool on);
  UInt8 GetDisplay() const { return UInt8((mFlags & kDisplay_Mask) >> 11); }
  void SetDisplay(UInt8 display);
  UInt16 GetBlockIndent() const { return mBlockIndent; }
  void SetBlockIndent(UInt16 v) { mBlockIndent = v; mFlags |= kPresent_BlockIndent; }
  SInt16 GetIndent() const { return mIndent; }
  void SetIndent(SInt16 v) { mIndent = v; mFlags |= kPresent_Indent; }
  SInt16 GetLeading() const { return mLeading; }
  void SetLeading(SInt16 v) { mLeading = v; mFlags |= kPresent_Leading; }
  UInt16 GetLeftMargin() const { return mLeftMargin; }
  void SetLeftMargin(UInt16 v) { mLeftMargin = v; mFlags |= kPresent_LeftMargin; }
  UInt16 GetRightMargin() const { return mRightMargin; }
  void SetRightMargin(UInt16 v) { mRightMargin = v; mFlags |= kPresent_RightMargin; }

 private:
  static bool SameTabStops(const TabStopBlock* a, const TabStopBlock* b);

  SInt32 mRefCount = 1;
  TabStopBlock* mpTabStops = nullptr;
  UInt16 mBlockIndent = 0;
  SInt16 mIndent = 0;
  SInt16 mLeading = 0;
  UInt16 mLeftMargin = 0;
  UInt16 mRightMargin = 0;
  UInt16 mFlags = 0;
};

inline void PtrAddRef(ParaFormat* p) { p->AddRef(); }
inline void PtrRelease(ParaFormat* p) { p->Release(); }

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTFORMAT_H
