// The embedded fonts enumerateFonts lists, in a movie whose DefineFont2
// tags the test adds (PlayMoviesTest): by name with case ignored, equal
// names in definition order, each with the style of its tag's bold and
// italic flags, and no font without layout.
import flash.text.Font;

class PlayFontOrder {
  static function main() {
    for (f in Font.enumerateFonts()) flash.Lib.trace(f.fontName + " " + f.fontStyle + " " + f.fontType);
  }
}
