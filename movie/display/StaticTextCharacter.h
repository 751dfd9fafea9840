// A static text on the display list: the glyph runs of a StaticTextDef
// with their fonts resolved through the defining movie's binding, one
// formatted line per run, laid out into the text layout its render node
// draws. Lines are in text space (the definition's text matrix undone)
// relative to the text rectangle's top-left corner; the render node's
// matrix is the own matrix times the text matrix. The character holds its
// definition and movie definition; its highlighter, made on the first
// selection through a snapshot, belongs to it. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_STATICTEXTCHARACTER_H
#define AMBREL_MOVIE_DISPLAY_STATICTEXTCHARACTER_H

#include "movie/display/DisplayObject.h"
#include "movie/load/StaticTextDef.h"
#include "text/TextFilter.h"
#include "text/TextHighlighter.h"
#include "text/TextLine.h"

namespace Ambrel {
namespace Vyx {

class StaticTextCharacter : public DisplayObject {
 public:
  static constexpr UInt32 kObjectType = 5;
  // Glyphs laid out per text: runs past them are dropped (logged). A file
  // with zero-bit glyph fields describes 255 glyphs in two bytes.
  static constexpr UPInt kMaxGlyphs = UPInt(1) << 20;

  // def and resourceDef (the movie definition whose binding holds the
  // fonts) get references. Init builds the lines.
  StaticTextCharacter(StaticTextDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                      UInt32 characterId);
  ~StaticTextCharacter() override;

  // One line per run and the layout. A run whose font the binding does not
  // hold is logged and ends the lines there: the text then has no layout
  // and draws nothing. false only when out of memory.
  bool Init();

  bool CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) override;
  Render::Matrix2D GetMatrix() const override { return mOwnMatrix; }
  // Keeps m; the render node gets m times the text matrix.
  void SetMatrix(const Render::Matrix2D& m) override;
  // The blurs, drop shadows and glows of filters become the glyphs' text
  // filter; the render node keeps no filters.
  void SetFilters(Render::FilterSet* filters) override;
  Render::FilterSet* GetFilters() const override { return nullptr; }
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  void GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  bool PointTestLocal(const Render::PointF& p, UInt32 flags) const override;
  UInt32 GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) override;
  CharacterDef* GetCharacterDef() const override { return mpDef; }
  MovieDef* GetResourceMovieDef() const override { return mpResourceDef; }
  void AdvanceFrame(bool nextFrame, float position) override;
  UInt32 GetObjectType() const override { return kObjectType; }

  // The text filter and a new layout.
  void SetTextFilter(const TextFilter& filter);
  // Rebuilds the render layout from the lines and the highlighter.
  void BuildLayout();

  StaticTextDef* GetDef() const { return mpDef; }
  const TextLineStore& GetLines() const { return mLines; }
  // In text space; empty until Init has laid out every run.
  const Render::RectF& GetTextRect() const { return mLines.GetInnerRect(); }
  bool HasTextRect() const { return mHasTextRect; }
  // The own matrix times the text matrix: text space to parent space.
  Render::Matrix2D GetTextToParentMatrix() const;
  // Null until the first selection.
  TextHighlighter* GetHighlighter() const { return mpHighlighter; }
  // Made in the object's heap when missing; null when out of memory.
  TextHighlighter* GetOrCreateHighlighter();

 private:
  enum : UInt8 { kState_NextFrame = 0x02 };

  // The font resource of record, or null (logged) when the binding lacks
  // it; imported fonts are reported once per definition.
  Ptr<ResourceBase> ResolveFont(const StaticTextRecord& record, bool checkImports) const;
  // Appends the line of record at text position firstChar; false when out
  // of memory.
  bool AddRecordLine(UInt32 index, const StaticTextRecord& record, FontFace* face, ResourceBase* font, SInt32 firstChar,
                     Render::RectF* textRect);

  StaticTextDef* mpDef;     // counted
  MovieDef* mpResourceDef;  // counted, may be null
  Render::Matrix2D mOwnMatrix;
  TextLineStore mLines;
  TextFilter mFilter;
  TextHighlighter* mpHighlighter = nullptr;  // owned
  bool mHasTextRect = false;
  UInt8 mState = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_STATICTEXTCHARACTER_H
