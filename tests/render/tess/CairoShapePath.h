// Test support: a ListShape's paths as the current path of a cairo
// context (quadratics raised to cubics, as cairo has none; a path that
// ends at its start is closed), for comparisons with cairo's point tests
// and extents. Tests and benchmarks only.
#ifndef AMBREL_TESTS_RENDER_TESS_CAIROSHAPEPATH_H
#define AMBREL_TESTS_RENDER_TESS_CAIROSHAPEPATH_H

#include "tests/render/ListShape.h"

#include <cairo.h>

#include <vector>

namespace Ambrel {
namespace Test {

inline void AddCairoPath(cairo_t* cr, const std::vector<Render::ListShape::Path>& paths) {
  for (const Render::ListShape::Path& p : paths) {
    cairo_move_to(cr, p.X, p.Y);
    double x = p.X, y = p.Y;
    for (const Render::ListShape::Edge& e : p.Edges) {
      if (e.Kind == Render::kEdge_Line) {
        cairo_line_to(cr, e.C[0], e.C[1]);
        x = e.C[0];
        y = e.C[1];
      } else if (e.Kind == Render::kEdge_Quad) {
        cairo_curve_to(cr, x + 2.0 / 3 * (e.C[0] - x), y + 2.0 / 3 * (e.C[1] - y),
                       e.C[2] + 2.0 / 3 * (e.C[0] - e.C[2]), e.C[3] + 2.0 / 3 * (e.C[1] - e.C[3]), e.C[2], e.C[3]);
        x = e.C[2];
        y = e.C[3];
      } else {
        cairo_curve_to(cr, e.C[0], e.C[1], e.C[2], e.C[3], e.C[4], e.C[5]);
        x = e.C[4];
        y = e.C[5];
      }
    }
    if (p.X == x && p.Y == y) cairo_close_path(cr);
  }
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_TESS_CAIROSHAPEPATH_H
