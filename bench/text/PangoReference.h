// Pango over fontconfig and FreeType laying out a text in DejaVu Sans,
// word-wrapped: the reference of the text layout benchmarks. Pango has no
// incremental layout, so every new text costs a full layout.
#ifndef AMBREL_BENCH_TEXT_PANGOREFERENCE_H
#define AMBREL_BENCH_TEXT_PANGOREFERENCE_H

#include <pango/pangoft2.h>

#include <string>

namespace Ambrel {
namespace Bench {

struct PangoFixture {
  PangoFontMap* Map = pango_ft2_font_map_new();
  PangoContext* Context = pango_font_map_create_context(Map);
  PangoLayout* Layout = pango_layout_new(Context);
  PangoFixture(int sizePx, int widthPx) {
    PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(desc, sizePx * PANGO_SCALE);
    pango_layout_set_font_description(Layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_width(Layout, widthPx * PANGO_SCALE);
    pango_layout_set_wrap(Layout, PANGO_WRAP_WORD);
  }
  ~PangoFixture() {
    g_object_unref(Layout);
    g_object_unref(Context);
    g_object_unref(Map);
  }
  // The number of lines of text laid out in full.
  int LayOut(const std::string& text) {
    pango_layout_set_text(Layout, text.data(), int(text.size()));
    return pango_layout_get_line_count(Layout);
  }
};

}  // namespace Bench
}  // namespace Ambrel

#endif  // AMBREL_BENCH_TEXT_PANGOREFERENCE_H
