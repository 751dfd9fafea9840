// Test support: shape data held as plain path records, for tests of the
// readers of the shape-data interface. Test code only.
#ifndef AMBREL_TESTS_RENDER_LISTSHAPE_H
#define AMBREL_TESTS_RENDER_LISTSHAPE_H

#include "render/ShapeData.h"

#include <vector>

namespace Ambrel {
namespace Render {

// Paths as plain records, each marked when it begins a layer; the cursor's
// Pos is the path index, X the edge index within it.
class ListShape : public ShapeDataBase {
 public:
  struct Edge {
    UInt32 Kind;
    float C[6];
  };
  struct Path {
    bool NewLayer;
    UInt32 Styles[3];
    float X, Y;
    std::vector<Edge> Edges;
  };
  std::vector<Path> Paths;
  // Line styles 1 ..; empty: one default style.
  std::vector<LineStyle> Lines;

  UInt32 GetFillStyleCount() const override { return 2; }
  UInt32 GetLineStyleCount() const override { return Lines.empty() ? 1 : UInt32(Lines.size()); }
  void GetFillStyle(UInt32, FillStyle* out) const override { *out = FillStyle(); }
  void GetLineStyle(UInt32 i, LineStyle* out) const override {
    *out = i >= 1 && i <= Lines.size() ? Lines[i - 1] : LineStyle();
  }
  UInt32 ReadPathInfo(ShapePosInfo* pos, float* start, UInt32* styles) const override {
    if (pos->Started) ++pos->Pos;
    pos->Started = true;
    pos->X = 0;
    if (pos->Pos >= Paths.size()) return kPath_End;
    const Path& p = Paths[pos->Pos];
    start[0] = p.X;
    start[1] = p.Y;
    for (int i = 0; i < 3; ++i) styles[i] = p.Styles[i];
    return p.NewLayer ? kPath_NewShape : kPath_Path;
  }
  UInt32 ReadEdge(ShapePosInfo* pos, float* coords) const override {
    const Path& p = Paths[pos->Pos];
    if (UInt32(pos->X) >= p.Edges.size()) return kEdge_End;
    const Edge& e = p.Edges[pos->X++];
    for (int i = 0; i < 6; ++i) coords[i] = e.C[i];
    return e.Kind;
  }

  // An axis-aligned square, clockwise on screen (y down).
  void AddSquare(bool newLayer, UInt32 fill0, UInt32 fill1, float x, float y, float size, UInt32 line = 0) {
    Paths.push_back({newLayer, {fill0, fill1, line}, x, y,
                     {{kEdge_Line, {x + size, y}},
                      {kEdge_Line, {x + size, y + size}},
                      {kEdge_Line, {x, y + size}},
                      {kEdge_Line, {x, y}}}});
  }
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_LISTSHAPE_H
