// Embedded fonts: Haxe writes each @:font class as a DefineFont3 tag with
// outlines, layout and the listed characters, bound by SymbolClass. The
// embedded-font tests compile it themselves.
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "A-Za-z0-9") class DejaVuSansFont extends flash.text.Font {}
@:font("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "A-Za-z0-9") class LiberationSerifFont extends flash.text.Font {}
class AssetFonts {
  static function main() {
    var classes:Array<Dynamic> = [DejaVuSansFont, LiberationSerifFont];
    flash.Lib.trace("fonts " + classes.length);
  }
}
