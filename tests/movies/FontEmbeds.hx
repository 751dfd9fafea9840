// Embedded fonts (DefineFont3) for the font face tests and the glyph path
// benchmark: DejaVu Sans over U+0020-U+217F (3,134 glyphs) and Liberation
// Serif over Basic Latin and Latin-1.
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", " -ⅿ") class EmbeddedDejaVuSans extends flash.text.Font {}
@:font("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", " -ÿ") class EmbeddedLiberationSerif extends flash.text.Font {}

class FontEmbeds {
  static function main() {
    flash.text.Font.registerFont(EmbeddedDejaVuSans);
    flash.text.Font.registerFont(EmbeddedLiberationSerif);
  }
}
