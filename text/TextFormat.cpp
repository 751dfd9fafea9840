/*
 * Implements reference-counted character and paragraph formats whose attributes each pair a value
 * with a presence bit, so that a format can state some attributes and leave the rest open. Setters
 * write both halves; merging lays the present attributes of an overlay over a base, and the
 * InitCommon methods keep what two formats agree on. Equality and hashing are written as pairs:
 * whatever Equals accepts must hash alike. Character formats keep their texts in their own heap
 * and drop a font handle once the name, bold or italic it was set with changes. Paragraph formats
 * own a separately allocated block of tab stops.
 */
#include "text/TextFormat.h"

#include "kernel/HashSet.h"
#include "kernel/Unicode.h"
#include "kernel/Utf8.h"
#include "text/FontHandle.h"

#include <cstring>
#include <new>
#include <utility>

namespace Ambrel {
namespace Vyx {

namespace {

// Case folding shared by the equality and the hash of names and URLs, so
// that texts equal ignoring case hash alike: ASCII letters fold directly,
// other characters through the Unicode simple lower-case mapping.
Char32 NextFolded(const char** pp, const char* end) {
  // Needs *pp before end, since the byte is read unchecked; both branches advance *pp, which ends
  // the callers' loops.
  unsigned char c = static_cast<unsigned char>(**pp);
  if (c < 0x80) {
    ++*pp;
    return (c >= 'A' && c <= 'Z') ? Char32(c + 32) : Char32(c);
  }
  return Unicode::ToLowerChar(Utf8::DecodeNextChar(pp, end));
}

// Compares character by character and has no early exit on differing sizes, because two cases of
// one letter can take different numbers of UTF-8 bytes. Texts match only if both run out together.
bool SameTextNoCase(const char* a, UPInt aSize, const char* b, UPInt bSize) {
  const char* aEnd = a + aSize;
  const char* bEnd = b + bSize;
  while (a < aEnd && b < bEnd) {
    if (NextFolded(&a, aEnd) != NextFolded(&b, bEnd)) return false;
  }
  return a == aEnd && b == bEnd;
}

bool SameTextNoCase(const String& a, const String& b) {
  return SameTextNoCase(a.ToCStr(), a.GetSize(), b.ToCStr(), b.GetSize());
}

UInt32 HashFolded(const String& s) {
  const char* p = s.ToCStr();
  const char* end = p + s.GetSize();
  // For "A" and "a" alike the single step is 5381 * 33 = 177573, xor 97, giving 177604.
  UInt32 h = 5381;
  while (p < end) h = (h * 33) ^ NextFolded(&p, end);
  return h;
}

// Four words of equal size leave no padding, so hashing the raw bytes depends on the values alone.
struct HashKey {
  UInt32 Words[4];
};

UInt32 HashKeyWords(UInt32 w0, UInt32 w1, UInt32 w2, UInt32 w3) {
  HashKey key = {{w0, w1, w2, w3}};
  return UInt32(FixedSizeHash<HashKey>()(key));
}

// Lets GetFontName return a reference even when no name is present; the static outlives every
// caller's use of it.
const String& EmptyString() {
  static const String sEmpty;
  return sEmpty;
}

}  // namespace

// TextImageDesc - HtmlImageDesc

TextImageDesc::~TextImageDesc() {
  if (mpImage) mpImage->Release();
}

void TextImageDesc::SetImage(Render::ImageBase* image) {
  // The new reference is taken before the old one is dropped, so setting the image already held
  // cannot destroy it halfway.
  if (image) image->AddRef();
  if (mpImage) mpImage->Release();
  mpImage = image;
}

bool HtmlImageDesc::IsEqual(const HtmlImageDesc& a, const HtmlImageDesc& b) {
  return a.mSrc == b.mSrc && a.mId == b.mId && a.mVSpace == b.mVSpace && a.mHSpace == b.mHSpace &&
         a.mUserValue == b.mUserValue && a.mAlign == b.mAlign;
}

// Source and id are hashed ignoring case although IsEqual compares them exactly. Equal
// descriptions still hash alike; those differing only in case merely collide.
UInt32 HtmlImageDesc::Hash() const {
  UInt32 h = HashKeyWords(UInt32(mVSpace), UInt32(mHSpace), UInt32(mUserValue), mAlign);
  h ^= String::HashTextNoCase(mSrc.ToCStr(), mSrc.GetSize(), 5381);
  h ^= String::HashTextNoCase(mId.ToCStr(), mId.GetSize(), 5381);
  return h;
}

// CharFormat - lifetime and copies

CharFormat::CharFormat(Heap* heap)
    : mRefCount(1),
      mpHeap(heap ? heap : Memory::GetGlobalHeap()),
      mpImage(nullptr),
      mpFontHandle(nullptr),
      mColor(0xFF000000u),
      mLetterSpacing(0),
      mSize(0),
      mStyle(0),
      mPresence(0) {}

CharFormat::~CharFormat() {
  if (mpFontHandle) mpFontHandle->Release();
  if (mpImage) mpImage->ReleaseLocal();
}

void CharFormat::Release() {
  AMB_ASSERT(mRefCount > 0);
  // The count starts at 1 for the creator. The last release runs the destructor by hand and frees
  // the memory through Memory, so only a format allocated there may be released down to zero.
  if (--mRefCount == 0) {
    this->~CharFormat();
    Memory::Free(this);
  }
}

// Puts text into dest so that non-empty text ends up in this format's heap. The empty string is
// exempt, and the heap is compared again on the next store.
void CharFormat::StoreText(String* dest, const char* bytes, UPInt size) {
  if (size == 0) {
    *dest = String();
    return;
  }
  if (dest->GetHeap() == mpHeap) {
    dest->Assign(bytes, size);
    return;
  }
  // Built aside first: bytes may lie in dest's own text.
  alignas(String) char raw[sizeof(String)];
  // The string is constructed in raw storage because it must start out in mpHeap; that is also why
  // its destructor is called explicitly after the move.
  String* fresh = reinterpret_cast<String*>(raw);
  String::InitEmptyInHeap(fresh, mpHeap);
  fresh->Assign(bytes, size);
  *dest = std::move(*fresh);
  fresh->~String();
}

// Expects an already constructed object, since the old texts, image and font handle are replaced
// rather than ignored. The heap must be set before the texts, because StoreText reads mpHeap.
void CharFormat::CopyConstruct(const CharFormat& source, Heap* heap) {
  mRefCount = 1;
  mpHeap = heap ? heap : source.mpHeap;
  StoreText(&mFontName, source.mFontName.ToCStr(), source.mFontName.GetSize());
  StoreText(&mUrl, source.mUrl.ToCStr(), source.mUrl.GetSize());
  CopyValues(source);
}

// Copies everything except the texts, heap and reference count, which callers handle themselves.
// Each AddRef precedes the matching release, in case both formats hold the same object.
void CharFormat::CopyValues(const CharFormat& source) {
  if (source.mpImage) source.mpImage->AddRef();
  if (mpImage) mpImage->ReleaseLocal();
  mpImage = source.mpImage;
  if (source.mpFontHandle) source.mpFontHandle->AddRef();
  if (mpFontHandle) mpFontHandle->Release();
  mpFontHandle = source.mpFontHandle;
  mColor = source.mColor;
  mLetterSpacing = source.mLetterSpacing;
  mSize = source.mSize;
  mStyle = source.mStyle;
  mPresence = source.mPresence;
}

void CharFormat::Assign(const CharFormat& source) {
  if (this == &source) return;
  mRefCount = source.mRefCount;
  // Unlike CopyConstruct, this takes over the source's heap together with its strings, so the
  // texts need no rebuilding through StoreText.
  mFontName = source.mFontName;
  mUrl = source.mUrl;
  mpHeap = source.mpHeap;
  CopyValues(source);
}

void CharFormat::InitDefault() {
  SetColor(0);
  SetFontName("Times New Roman");
  // 240 twips are 12 points.
  SetSize(240);
  SetBold(false);
  SetItalic(false);
  SetUnderline(false);
  SetKerning(false);
  // Opaque alpha, zero spacing and the empty URL are set as values but marked not present, so
  // merging this format over another leaves those attributes of the base alone.
  mColor |= 0xFF000000u;
  mPresence &= UInt16(~kPresent_Alpha);
  mLetterSpacing = 0;
  mPresence &= UInt16(~kPresent_LetterSpacing);
  mUrl = String();
  mPresence &= UInt16(~kPresent_Url);
}

// CharFormat - attributes

void CharFormat::DropFontHandle() {
  if (mpFontHandle) mpFontHandle->Release();
  mpFontHandle = nullptr;
  mPresence &= UInt16(~kPresent_FontHandle);
}

// Only the font handle and the URL give up their values here. Other attributes keep a stale value
// behind a cleared bit, so readers must test presence first.
void CharFormat::ClearPresence(UInt16 bits) {
  if (bits & kPresent_FontHandle) DropFontHandle();
  if (bits & kPresent_Url) mUrl = String();
  mPresence &= UInt16(~bits);
}

void CharFormat::SetColor(UInt32 rgb) {
  // The alpha byte survives: 0x80112233 with rgb 0xFF445566 becomes 0x80445566.
  mColor = (mColor & 0xFF000000u) | (rgb & 0x00FFFFFFu);
  mPresence |= kPresent_Color;
}

void CharFormat::SetAlpha(UInt8 alpha) {
  mColor = (mColor & 0x00FFFFFFu) | (UInt32(alpha) << 24);
  mPresence |= kPresent_Alpha;
}

void CharFormat::SetLetterSpacing(SInt16 twips) {
  mLetterSpacing = twips;
  mPresence |= kPresent_LetterSpacing;
}

void CharFormat::SetSize(UInt16 twips) {
  mSize = twips;
  mPresence |= kPresent_Size;
}

void CharFormat::SetStyleBit(UInt8 bit, UInt16 presence, bool on) {
  mStyle = on ? UInt8(mStyle | bit) : UInt8(mStyle & ~bit);
  mPresence |= presence;
}

void CharFormat::SetBold(bool on) {
  // Must run before the style bit changes, as IsBold still has to report the old state. Setting
  // the same weight again keeps the handle.
  if ((mPresence & kPresent_FontHandle) && IsBold() != on) DropFontHandle();
  SetStyleBit(kStyle_Bold, kPresent_Bold, on);
}

void CharFormat::SetItalic(bool on) {
  if ((mPresence & kPresent_FontHandle) && IsItalic() != on) DropFontHandle();
  SetStyleBit(kStyle_Italic, kPresent_Italic, on);
}

void CharFormat::SetUnderline(bool on) { SetStyleBit(kStyle_Underline, kPresent_Underline, on); }

void CharFormat::SetKerning(bool on) { SetStyleBit(kStyle_Kerning, kPresent_Kerning, on); }

const String& CharFormat::GetFontName() const {
  return (mPresence & kPresent_FontName) ? mFontName : EmptyString();
}

void CharFormat::StoreFontName(const char* bytes, UPInt size) {
  // The comparison needs the old name, so it comes before StoreText. A change of case alone does
  // not count as a new font.
  if ((mPresence & kPresent_FontHandle) &&
      !SameTextNoCase(mFontName.ToCStr(), mFontName.GetSize(), bytes, size)) {
    DropFontHandle();
  }
  StoreText(&mFontName, bytes, size);
  mPresence |= kPresent_FontName;
  // A comma marks a list of names: "A,B" clears the single-name bit, "A" sets it, and so does an
  // empty name.
  if (std::memchr(mFontName.ToCStr(), ',', mFontName.GetSize())) {
    mPresence &= UInt16(~kPresent_SingleFontName);
  } else {
    mPresence |= kPresent_SingleFontName;
  }
}

void CharFormat::SetFontName(const String& name) {
  // A string already in this heap, or an empty one, can be assigned directly; others are rebuilt
  // in mpHeap by StoreFontName.
  if (name.GetHeap() == mpHeap || name.IsEmpty()) {
    if ((mPresence & kPresent_FontHandle) && !SameTextNoCase(mFontName, name)) DropFontHandle();
    mFontName = name;
    mPresence |= kPresent_FontName;
    if (std::memchr(mFontName.ToCStr(), ',', mFontName.GetSize())) {
      mPresence &= UInt16(~kPresent_SingleFontName);
    } else {
      mPresence |= kPresent_SingleFontName;
    }
    return;
  }
  StoreFontName(name.ToCStr(), name.GetSize());
}

void CharFormat::SetFontName(const Char32* text, SPInt count) {
  // The UTF-8 text is only a temporary; StoreFontName places the result in the format's heap.
  String utf8;
  utf8.AppendWide(text, count);
  StoreFontName(utf8.ToCStr(), utf8.GetSize());
}

void CharFormat::SetFontName(const char* text, SPInt size) {
  if (!text) text = "";
  // A negative size means the text is NUL-terminated. Null was turned into "" above, so it stores
  // an empty name that still counts as present.
  StoreFontName(text, size < 0 ? std::strlen(text) : UPInt(size));
}

void CharFormat::SetUrl(const String& url) {
  if (url.GetHeap() == mpHeap || url.IsEmpty()) {
    mUrl = url;
  } else {
    StoreText(&mUrl, url.ToCStr(), url.GetSize());
  }
  // An empty URL is marked present too; Merge reads that as a request to remove the link.
  mPresence |= kPresent_Url;
}

void CharFormat::SetUrl(const Char32* text, SPInt count) {
  String utf8;
  utf8.AppendWide(text, count);
  StoreText(&mUrl, utf8.ToCStr(), utf8.GetSize());
  mPresence |= kPresent_Url;
}

void CharFormat::SetUrl(const char* text, SPInt size) {
  if (!text) text = "";
  StoreText(&mUrl, text, size < 0 ? std::strlen(text) : UPInt(size));
  mPresence |= kPresent_Url;
}

void CharFormat::SetImage(HtmlImageDesc* image) {
  if (image) image->AddRef();
  if (mpImage) mpImage->ReleaseLocal();
  mpImage = image;
  // Null is also marked present, which lets an overlay take the image away in Merge.
  mPresence |= kPresent_Image;
}

void CharFormat::SetFontHandle(FontHandle* handle) {
  if (handle) handle->AddRef();
  if (mpFontHandle) mpFontHandle->Release();
  mpFontHandle = handle;
  mPresence |= kPresent_FontHandle;
}

// CharFormat - combining and comparing

void CharFormat::Merge(const CharFormat& base, const CharFormat& overlay) {
  // Starts as a full copy of base in base's heap, with a count of 1; the overlay's present
  // attributes then go on top through the setters.
  CopyConstruct(base, base.mpHeap);
  UInt16 p = overlay.mPresence;
  if (p & kPresent_Bold) SetBold(overlay.IsBold());
  if (p & kPresent_Italic) SetItalic(overlay.IsItalic());
  if (p & kPresent_Underline) SetUnderline(overlay.IsUnderline());
  if (p & kPresent_Kerning) SetKerning(overlay.IsKerning());
  if (p & kPresent_Color) {
    // The whole ARGB word is taken, so the alpha byte follows the overlay's colour even if its
    // alpha is not marked present. SetColor would have kept the base's alpha.
    mColor = overlay.mColor;
    mPresence |= kPresent_Color;
  }
  if (p & kPresent_Alpha) SetAlpha(overlay.GetAlpha());
  if (p & kPresent_LetterSpacing) SetLetterSpacing(overlay.mLetterSpacing);
  if (p & kPresent_Size) SetSize(overlay.mSize);
  if (p & kPresent_FontName) SetFontName(overlay.mFontName);
  // Has to follow bold, italic and the font name, because each of those setters may drop the
  // handle. If the overlay changes one of them and brings no handle, the base's handle is gone.
  if (p & kPresent_FontHandle) SetFontHandle(overlay.mpFontHandle);
  if (p & kPresent_Url) {
    if (overlay.mUrl.IsEmpty()) {
      ClearPresence(kPresent_Url);
    } else {
      SetUrl(overlay.mUrl);
    }
  }
  if (p & kPresent_Image) SetImage(overlay.mpImage);
}

// Only adds attributes and never clears any, so the result is the plain intersection only when
// this format starts with nothing present.
void CharFormat::InitCommon(const CharFormat& a, const CharFormat& b) {
  mpHeap = b.mpHeap;
  UInt16 both = UInt16(a.mPresence & b.mPresence);
  if ((both & kPresent_Bold) && a.IsBold() == b.IsBold()) SetBold(b.IsBold());
  if ((both & kPresent_Italic) && a.IsItalic() == b.IsItalic()) SetItalic(b.IsItalic());
  if ((both & kPresent_Underline) && a.IsUnderline() == b.IsUnderline()) SetUnderline(b.IsUnderline());
  if ((both & kPresent_Kerning) && a.IsKerning() == b.IsKerning()) SetKerning(b.IsKerning());
  // Compares alpha along with the colour, so two equal colours of different opacity are not
  // common.
  if ((both & kPresent_Color) && a.mColor == b.mColor) {
    mColor = b.mColor;
    mPresence |= kPresent_Color;
  }
  if ((both & kPresent_Alpha) && a.GetAlpha() == b.GetAlpha()) SetAlpha(b.GetAlpha());
  // Spacing is compared in whole units of 20 twips: 25 and 39 both give 1 and count as equal, and
  // b's 39 is kept.
  if ((both & kPresent_LetterSpacing) && a.mLetterSpacing / 20 == b.mLetterSpacing / 20) {
    SetLetterSpacing(b.mLetterSpacing);
  }
  if ((both & kPresent_Size) && a.mSize == b.mSize) SetSize(b.mSize);
  if ((both & kPresent_FontName) && SameTextNoCase(a.mFontName, b.mFontName)) SetFontName(b.mFontName);
  if ((both & kPresent_FontHandle) && a.mpFontHandle == b.mpFontHandle) SetFontHandle(b.mpFontHandle);
  if ((both & kPresent_Url) && !a.mUrl.IsEmpty() && !b.mUrl.IsEmpty() && SameTextNoCase(a.mUrl, b.mUrl)) {
    SetUrl(b.mUrl);
  }
  if ((both & kPresent_Image) && a.mpImage == b.mpImage) SetImage(b.mpImage);
}

bool CharFormat::Equals(const CharFormat& a, const CharFormat& b) {
  // Style, colour and size are compared even where their presence bits are clear, so a leftover
  // value can make two formats unequal.
  if (a.mPresence != b.mPresence || a.mStyle != b.mStyle || a.mColor != b.mColor || a.mSize != b.mSize) {
    return false;
  }
  if ((a.mPresence & kPresent_FontName) && !SameTextNoCase(a.mFontName, b.mFontName)) return false;
  if (a.mLetterSpacing != b.mLetterSpacing) return false;
  // Distinct handle or image objects may still be equal by content, so a pointer mismatch only
  // leads to the deeper comparison.
  if ((a.mPresence & kPresent_FontHandle) && a.mpFontHandle != b.mpFontHandle) {
    if (!a.mpFontHandle || !b.mpFontHandle) return false;
    if (!FontHandle::IsEqual(*a.mpFontHandle, *b.mpFontHandle)) return false;
  }
  bool aLink = a.HasLink();
  if (aLink != b.HasLink()) return false;
  if (aLink && !SameTextNoCase(a.mUrl, b.mUrl)) return false;
  if (a.mpImage != b.mpImage) {
    if (!a.mpImage || !b.mpImage) return false;
    if (!HtmlImageDesc::IsEqual(*a.mpImage, *b.mpImage)) return false;
  }
  return true;
}

UInt32 CharFormat::Hash() const {
  UInt32 w0 = (mPresence & (kPresent_Color | kPresent_Alpha)) ? mColor : 0;
  // Style shares the top byte with alpha, and below a negative spacing fills the bits of the size.
  // Such overlaps cost only collisions, since equal formats still produce equal words.
  w0 |= UInt32(mStyle) << 24;
  UInt32 w1 = (mPresence & kPresent_LetterSpacing) ? UInt32(SInt32(mLetterSpacing)) : 0;
  if (mPresence & kPresent_Size) w1 |= UInt32(mSize) << 16;
  w1 |= UInt32(mPresence) << 24;
  // Only the existence of a handle is hashed: Equals may accept two different handle objects, so
  // hashing the pointer would separate equal formats.
  UInt32 w2 = mpFontHandle ? 1 : 0;
  UInt32 w3 = ((mPresence & kPresent_Image) && mpImage) ? mpImage->Hash() : 0;
  UInt32 h = HashKeyWords(w0, w1, w2, w3);
  if (mPresence & kPresent_FontName) h ^= HashFolded(mFontName);
  if (HasLink()) h ^= HashFolded(mUrl);
  return h;
}

namespace {

// Names decide when both formats have one; otherwise both need a handle, and it must be the same
// object. A format with only a name never matches one with only a handle.
bool SameFontOf(const CharFormat& a, const CharFormat& b) {
  if (a.IsPresent(CharFormat::kPresent_FontName) && b.IsPresent(CharFormat::kPresent_FontName)) {
    return SameTextNoCase(a.GetFontName(), b.GetFontName());
  }
  return a.IsPresent(CharFormat::kPresent_FontHandle) && b.IsPresent(CharFormat::kPresent_FontHandle) &&
         a.GetFontHandle() == b.GetFontHandle();
}

}  // namespace

bool CharFormat::IsSameFont(const CharFormat& a, const CharFormat& b) {
  return SameFontOf(a, b) && a.IsBold() == b.IsBold() && a.IsItalic() == b.IsItalic();
}

bool CharFormat::IsSameHtmlFont(const CharFormat& a, const CharFormat& b) {
  // Bold and italic are left out here, in contrast to IsSameFont, while colour, size, kerning and
  // spacing in whole units of 20 twips must agree.
  return SameFontOf(a, b) && a.mColor == b.mColor && float(a.mSize) * 0.05f == float(b.mSize) * 0.05f &&
         a.IsKerning() == b.IsKerning() && a.mLetterSpacing / 20 == b.mLetterSpacing / 20;
}

// ParaFormat

void ParaFormat::Release() {
  AMB_ASSERT(mRefCount > 0);
  if (--mRefCount == 0) {
    this->~ParaFormat();
    Memory::Free(this);
  }
}

void ParaFormat::FreeFormatBlock() {
  // The presence bit is not touched; callers that remove the stops for good clear it themselves.
  Memory::Free(mpTabStops);
  mpTabStops = nullptr;
}

void ParaFormat::SetDefaults() {
  mBlockIndent = 0;
  mIndent = 0;
  mLeading = 0;
  mLeftMargin = 0;
  mRightMargin = 0;
  // The mask has bits 9 and 10 clear, and SetAlign stores from bit 9 up, so an earlier alignment
  // of 1 to 3 goes back to 0.
  mFlags = UInt16((mFlags | kPresent_Align) & 0x7941);
  FreeFormatBlock();
  mFlags &= UInt16(~kPresent_TabStops);
}

const UInt32* ParaFormat::GetTabStops(UInt32* countOut) const {
  if (!mpTabStops) {
    *countOut = 0;
    return nullptr;
  }
  *countOut = mpTabStops->Count;
  // Points into the format's own block, so it is valid only until the stops are replaced or freed.
  return mpTabStops->Stops;
}

void ParaFormat::SetTabStop(UInt32 index, UInt32 value) {
  if (mpTabStops && index < mpTabStops->Count) mpTabStops->Stops[index] = value;
}

bool ParaFormat::AllocTabStops(UInt32 n) {
  // The old stops are gone before the allocation, so a failure leaves the format with none. On
  // success the entries are uninitialised and the caller must fill them.
  FreeFormatBlock();
  UPInt bytes = offsetof(TabStopBlock, Stops) + UPInt(Max<UInt32>(n, 1)) * sizeof(UInt32);
  mpTabStops = static_cast<TabStopBlock*>(Memory::Alloc(bytes));
  if (!mpTabStops) return false;
  mpTabStops->Count = n;
  return true;
}

void ParaFormat::SetTabStops(const TabStopBlock* block) {
  if (!block || block->Count == 0) {
    FreeFormatBlock();
    return;
  }
  // Without this check the copy below would run onto itself. A block of the same length is reused,
  // and only another length allocates anew.
  if (block == mpTabStops) return;
  if (!mpTabStops || mpTabStops->Count != block->Count) {
    if (!AllocTabStops(block->Count)) return;
  }
  std::memcpy(mpTabStops->Stops, block->Stops, block->Count * sizeof(UInt32));
}

void ParaFormat::Assign(const ParaFormat& source) {
  // The reference count is left out on purpose of identity: holders of this object keep their
  // claims whatever values it takes on.
  if (this == &source) return;
  mBlockIndent = source.mBlockIndent;
  mIndent = source.mIndent;
  mLeading = source.mLeading;
  mLeftMargin = source.mLeftMargin;
  mRightMargin = source.mRightMargin;
  mFlags = source.mFlags;
  SetTabStops(source.mpTabStops);
}

void ParaFormat::SetAlign(UInt8 align) {
  // Alignment 2 becomes 2 << 9 = 0x400; the mask keeps a larger value from spilling into
  // neighbouring flags.
  mFlags = UInt16((mFlags & ~kAlign_Mask) | ((UInt16(align) << 9) & kAlign_Mask) | kPresent_Align);
}

void ParaFormat::SetBullet(bool on) {
  mFlags = UInt16(on ? (mFlags | kBullet_On) : (mFlags & ~kBullet_On));
  mFlags |= kPresent_Bullet;
}

void ParaFormat::SetDisplay(UInt8 display) {
  mFlags = UInt16((mFlags & ~kDisplay_Mask) | ((UInt16(display) << 11) & kDisplay_Mask) | kPresent_Display);
}

void ParaFormat::InitMerged(const ParaFormat& base, const ParaFormat& overlay) {
  mRefCount = 1;
  Assign(base);
  UInt16 f = overlay.mFlags;
  if (f & kPresent_Align) SetAlign(overlay.GetAlign());
  if (f & kPresent_Bullet) SetBullet(overlay.IsBullet());
  if (f & kPresent_BlockIndent) SetBlockIndent(overlay.mBlockIndent);
  if (f & kPresent_Indent) SetIndent(overlay.mIndent);
  if (f & kPresent_Leading) SetLeading(overlay.mLeading);
  if (f & kPresent_LeftMargin) SetLeftMargin(overlay.mLeftMargin);
  if (f & kPresent_RightMargin) SetRightMargin(overlay.mRightMargin);
  if (f & kPresent_TabStops) {
    // Stops that are present but empty in the overlay remove those of the base, like an empty URL
    // in CharFormat::Merge.
    if (overlay.mpTabStops && overlay.mpTabStops->Count > 0) {
      SetTabStops(overlay.mpTabStops);
      mFlags |= kPresent_TabStops;
    } else {
      FreeFormatBlock();
      mFlags &= UInt16(~kPresent_TabStops);
    }
  }
  if (f & kPresent_Display) SetDisplay(overlay.GetDisplay());
}

bool ParaFormat::SameTabStops(const TabStopBlock* a, const TabStopBlock* b) {
  if (a == b) return true;
  if (!a || !b || a->Count != b->Count) return false;
  return std::memcmp(a->Stops, b->Stops, a->Count * sizeof(UInt32)) == 0;
}

void ParaFormat::InitCommon(const ParaFormat& a, const ParaFormat& b) {
  UInt16 both = UInt16(a.mFlags & b.mFlags);
  if ((both & kPresent_Align) && a.GetAlign() == b.GetAlign()) SetAlign(b.GetAlign());
  if ((both & kPresent_Bullet) && a.IsBullet() == b.IsBullet()) SetBullet(b.IsBullet());
  if ((both & kPresent_Display) && a.GetDisplay() == b.GetDisplay()) SetDisplay(b.GetDisplay());
  if ((both & kPresent_BlockIndent) && a.mBlockIndent == b.mBlockIndent) SetBlockIndent(b.mBlockIndent);
  if ((both & kPresent_Indent) && a.mIndent == b.mIndent) SetIndent(b.mIndent);
  if ((both & kPresent_Leading) && a.mLeading == b.mLeading) SetLeading(b.mLeading);
  if ((both & kPresent_LeftMargin) && a.mLeftMargin == b.mLeftMargin) SetLeftMargin(b.mLeftMargin);
  if ((both & kPresent_RightMargin) && a.mRightMargin == b.mRightMargin) SetRightMargin(b.mRightMargin);
  if ((both & kPresent_TabStops) && SameTabStops(a.mpTabStops, b.mpTabStops) && b.mpTabStops &&
      b.mpTabStops->Count > 0) {
    SetTabStops(b.mpTabStops);
    // The bit is set only if the block exists, as SetTabStops may have failed to allocate it.
    if (mpTabStops) mFlags |= kPresent_TabStops;
  }
}

bool ParaFormat::Equals(const ParaFormat& a, const ParaFormat& b) {
  // Flags carry presence, alignment, bullet and display together, so one comparison covers them
  // all.
  return a.mFlags == b.mFlags && a.mBlockIndent == b.mBlockIndent && a.mIndent == b.mIndent &&
         a.mLeading == b.mLeading && a.mLeftMargin == b.mLeftMargin && a.mRightMargin == b.mRightMargin &&
         SameTabStops(a.mpTabStops, b.mpTabStops);
}

UInt32 ParaFormat::Hash() const {
  UInt32 f = mFlags;
  UInt32 h = 0;
  if ((f & kPresent_TabStops) && mpTabStops) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(mpTabStops);
    UPInt n = offsetof(TabStopBlock, Stops) + UPInt(mpTabStops->Count) * sizeof(UInt32);
    h = 5381;
    // Runs over the block from its last byte to its first, count included.
    for (UPInt i = n; i > 0; --i) h = h * 65599u + p[i - 1];
  }
  // Absent values are skipped, and the shifts keep equal numbers in different fields apart: 40 as
  // block indent adds 40, as left margin 40 << 16 = 2621440.
  if (f & kPresent_BlockIndent) h ^= mBlockIndent;
  if (f & kPresent_Indent) h ^= UInt32(SInt32(mIndent)) << 8;
  if (f & kPresent_Leading) h ^= UInt32(SInt32(mLeading)) << 12;
  if (f & kPresent_LeftMargin) h ^= UInt32(mLeftMargin) << 16;
  if (f & kPresent_RightMargin) h ^= UInt32(mRightMargin) << 18;
  // Moves the display bits down by one: display 1 is stored as 0x800 and contributes 0x400.
  h ^= (f >> 1) & 0x0C00;
  UInt32 m = (((f >> 8) & 6) | (f << 9) | (f >> 15)) ^ 1;
  UInt32 n = ((f >> 7) & 1) ^ 1;
  return h ^ (m | n) ^ 1;
}

}  // namespace Vyx
}  // namespace Ambrel
