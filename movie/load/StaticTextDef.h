// The static text character definition of DefineText (11) and DefineText2
// (33): runs of glyphs, each naming a font by handle, a colour, a pen
// position and a height, with every glyph given as an index into that font
// and an advance. Fonts stay unresolved handles until a display object is
// made through a binding. Allocated in the movie data heap and read on the
// tag loop's thread; only the flags word changes afterwards (CSMTextSettings
// and the first construction set its bits).
#ifndef AMBREL_MOVIE_LOAD_STATICTEXTDEF_H
#define AMBREL_MOVIE_LOAD_STATICTEXTDEF_H

#include <atomic>

#include "kernel/Array.h"
#include "movie/load/MovieData.h"
#include "render/Matrix2D.h"

namespace Ambrel {
namespace Vyx {

class Stream;

struct StaticTextGlyph {
  UInt32 GlyphIndex = 0;
  float AdvanceTwips = 0.0f;  // may be negative
};

// One run of glyphs sharing a style.
struct StaticTextRecord {
  ArrayLH<StaticTextGlyph> Glyphs;
  ResourceHandle Font;  // empty for a font id the movie does not hold or that is no font
  UInt32 Color = 0xFF000000u;
  float X = 0.0f;       // pen x of the first glyph, twips
  float Y = 0.0f;       // baseline, twips
  float Height = 0.0f;  // font size, twips
  UInt16 FontId = 0;    // kept for messages
};

class StaticTextDef : public CharacterDef {
 public:
  enum : SInt32 { kTag_DefineText = 11, kTag_DefineText2 = 33 };
  enum : UInt32 {
    kFlag_AdvancedText = 1,    // a CSMTextSettings tag named the character
    kFlag_ImportsChecked = 2,  // the imported-font check has run
  };
  // Glyph index and advance fields wider than this are refused.
  static constexpr UInt32 kMaxFieldBits = 32;

  StaticTextDef() {}
  ~StaticTextDef() override;

  // Reads the tag body after the character id, up to the tag end of stream.
  // Fonts are looked up in content by id; an id naming another kind of
  // resource is kept as an undefined font. A body that ends early, or whose
  // bit counts exceed kMaxFieldBits, keeps the runs read so far (logged).
  // false only when out of memory.
  bool Read(Stream* stream, SInt32 tagCode, MovieDataContent* content, MessageLog* log);

  UInt32 GetResourceTypeCode() const override { return kResourceType_StaticTextDef; }
  UInt32 GetCharacterType() const override { return kCharacterType_StaticText; }
  // Inside the text bounds, edges included; flags and the rest are unused.
  bool PointTest(const Render::PointF& pointTwips, UInt32 flags, Render::StrokeToolkit* toolkit = nullptr,
                 const Render::Scale9GridInfo* grid = nullptr) const override;
  void GetBounds(Render::RectF* rectOut) const override { *rectOut = mBounds; }

  const Render::RectF& GetTextBounds() const { return mBounds; }
  const Render::Matrix2D& GetTextMatrix() const { return mMatrix; }
  const ArrayLH<StaticTextRecord>& GetRecords() const { return mRecords; }
  // The loading thread (CSMTextSettings) and the main thread (the first
  // display object) may each add a bit while the other reads.
  UInt32 GetFlags() const { return mFlags.load(std::memory_order_acquire); }
  void AddFlags(UInt32 flags) { mFlags.fetch_or(flags, std::memory_order_acq_rel); }

 private:
  Render::RectF mBounds;
  Render::Matrix2D mMatrix;
  ArrayLH<StaticTextRecord> mRecords;
  std::atomic<UInt32> mFlags{0};
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_STATICTEXTDEF_H
