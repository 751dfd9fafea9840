// A shape, morph shape or image shape that a timeline placed: its
// definition's render node, bounds and hit tests. The shape holds its
// definition and the movie definition that supplied it. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_TIMELINESHAPE_H
#define AMBREL_MOVIE_DISPLAY_TIMELINESHAPE_H

#include "movie/display/DisplayObject.h"

namespace Ambrel {
namespace Vyx {

class CharacterDef;

// A shape, morph shape or image shape on the display list.
class TimelineShape : public DisplayObject {
 public:
  TimelineShape(CharacterDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                UInt32 characterId);
  ~TimelineShape() override;
  bool CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) override;
  CharacterDef* GetCharacterDef() const override { return mpDef; }
  MovieDef* GetResourceMovieDef() const override { return mpResourceDef; }
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  void GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  bool PointTestLocal(const Render::PointF& p, UInt32 flags) const override;
  UInt32 GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) override;

 private:
  CharacterDef* mpDef;      // counted
  MovieDef* mpResourceDef;  // counted
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_TIMELINESHAPE_H
