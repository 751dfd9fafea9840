// flash.text.Font in a playing movie: the fonts the movie embeds (one
// @:font class per DefineFont3 with its SymbolClass name) are listed once
// each however often they are registered, a script Font class takes the
// face its movie exports under its name (a class without one logs and
// stays empty), the embedded fonts come by name and the device fonts
// after them, and the
// constant classes and TextRenderer's logging members.
import flash.text.Font;
import flash.text.FontStyle;
import flash.text.FontType;
import flash.text.TextDisplayMode;
import flash.text.TextRenderer;

@:font("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "A-Z") class PlayDejaVuSerif extends Font {}
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "A-Za-z0-9") class PlayDejaVuSans extends Font {}
class PlayNotExported extends Font {}

class PlayFonts {
  static var out = flash.Lib.trace;

  static function failure(f:Void->Void):String {
    try {
      f();
      return "no error";
    } catch (e:Dynamic) {
      return Std.string(e);
    }
  }

  // The fonts in their order (the embedded ones by name).
  static function names(fonts:Array<Font>):String {
    return [for (f in fonts) f.fontName + " " + f.fontStyle + " " + f.fontType].join(", ");
  }

  static function main() {
    var plain = new Font();
    out("new Font() -> " + plain.fontName + " " + plain.fontStyle + " " + plain.fontType + ", hasGlyphs(\"\") "
      + plain.hasGlyphs(""));

    out("enumerateFonts() -> " + names(Font.enumerateFonts()));
    Font.registerFont(PlayDejaVuSans);
    Font.registerFont(PlayDejaVuSans);
    out("after registerFont twice -> " + names(Font.enumerateFonts(false)));
    var loose:Dynamic = Font;
    out("registerFont(null) -> " + failure(function() Font.registerFont(null)));
    out("registerFont(String) -> " + failure(function() loose.registerFont(String)));
    out("registerFont(a Font) -> " + failure(function() loose.registerFont(plain)));
    out("registerFont(Font) -> " + failure(function() Font.registerFont(Font)));

    var sans = new PlayDejaVuSans();
    out("exported class -> " + sans.fontName + " " + sans.fontStyle + " " + sans.fontType);
    // [label, text]: U+10041 is looked up as U+0041; the scan goes on past
    // a NUL.
    var texts = [["empty", ""], ["Abc9", "Abc9"], ["A!", "A!"], ["a b", "a b"], ["U+10041", "\u{10041}"],
      ["A NUL !", "A\u0000!"]];
    out("hasGlyphs -> " + [for (t in texts) t[0] + " " + sans.hasGlyphs(t[1])].join(", "));
    var serif = new PlayDejaVuSerif();
    out("exported capitals only -> " + serif.fontName + " " + serif.hasGlyphs("ABC") + " " + serif.hasGlyphs("Abc"));
    var missing = new PlayNotExported();
    out("class without export -> " + missing.fontName + " " + missing.fontStyle + " " + missing.hasGlyphs(""));

    var all = Font.enumerateFonts(true);
    var devices = all.slice(2);
    var deviceNames = [for (f in devices) f.fontName];
    out("enumerateFonts(true) -> embedded first " + names(all.slice(0, 2)) + ", device fonts listed "
      + (devices.length > 0) + ", DejaVu Sans among them " + (deviceNames.indexOf("DejaVu Sans") >= 0)
      + ", style and type " + devices[0].fontStyle + " " + devices[0].fontType);

    out("FontStyle -> " + FontStyle.BOLD + " " + FontStyle.BOLD_ITALIC + " " + FontStyle.ITALIC + " "
      + FontStyle.REGULAR);
    out("FontType -> " + FontType.DEVICE + " " + FontType.EMBEDDED);
    TextRenderer.displayMode = TextDisplayMode.LCD;
    TextRenderer.maxLevel = 4;
    TextRenderer.setAdvancedAntiAliasingTable("DejaVu Sans", FontStyle.REGULAR, flash.text.TextColorType.DARK_COLOR, []);
    out("TextRenderer members only log -> done");
  }
}
