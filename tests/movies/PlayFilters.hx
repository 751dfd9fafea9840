// flash.filters over real display objects: the filters property taking
// only filter objects that hold a render filter (a script class of the
// same name is skipped) and reading back new objects, the creation
// values, the unit conversions of each property, the bevel type, the
// colour matrix, clone, the logging classes and the constants.
import flash.display.Sprite;
import flash.filters.BevelFilter;
import flash.filters.BitmapFilter;
import flash.filters.ColorMatrixFilter;
import flash.filters.DropShadowFilter;
import flash.filters.GlowFilter;

// A script class with the name of a filter class but no render filter.
class BlurFilter extends BitmapFilter {
  public function new() super();
}

class PlayFilters {
  static var t = flash.Lib.trace;

  static function r(v:Float):Float return Math.round(v * 10000) / 10000;

  static function kinds(list:Array<BitmapFilter>):String {
    var names = [];
    for (f in list) names.push(f == null ? "null" : Type.getClassName(Type.getClass(f)));
    return list.length + " " + names.join(",");
  }

  static function glow(g:GlowFilter):String
    return g.color + " " + g.alpha + " " + g.blurX + " " + g.blurY + " " + g.strength + " " + g.quality + " "
      + g.inner + " " + g.knockout;

  static function shadow(d:DropShadowFilter):String
    return r(d.distance) + " " + r(d.angle) + " " + d.color + " " + r(d.alpha) + " " + d.blurX + " " + d.blurY + " "
      + d.strength + " " + d.quality + " " + d.inner + " " + d.knockout + " " + d.hideObject;

  static function displayFilters(root:Sprite):Void {
    var s = new Sprite();
    root.addChild(s);
    var list:Array<Dynamic> = [new flash.filters.BlurFilter(), null, 5, new GlowFilter()];
    (s : Dynamic).filters = list;
    t("blur, null, 5, glow -> " + kinds(s.filters));
    t("two reads are new objects -> " + (s.filters[0] != s.filters[0]));
    var fake:Array<Dynamic> = [new BlurFilter(), "BlurFilter", new flash.filters.ConvolutionFilter()];
    (s : Dynamic).filters = fake;
    t("script BlurFilter, text, convolution -> " + kinds(s.filters) + " cacheAsBitmap " + s.cacheAsBitmap);
    var d = new DropShadowFilter(10, 90, 0xFF, 0.5, 2, 3, 1.5, 2, true, false, true);
    s.filters = [d];
    d.distance = 99;
    d.color = 0xFFFFFF;
    var back:DropShadowFilter = cast s.filters[0];
    t("assigned shadow reads back -> " + shadow(back));
    t("later changes stay out -> " + shadow(cast s.filters[0]));
    s.filters = [];
    t("empty -> " + kinds(s.filters) + " cacheAsBitmap " + s.cacheAsBitmap);
    s.cacheAsBitmap = true;
    t("cacheAsBitmap alone -> " + kinds(s.filters));
    s.filters = [new GlowFilter()];
    t("glow over cacheAsBitmap -> " + kinds(s.filters));
    s.filters = [];
    t("empty keeps cacheAsBitmap -> " + kinds(s.filters) + " " + s.cacheAsBitmap);
    s.cacheAsBitmap = false;
    t("cacheAsBitmap off -> " + kinds(s.filters) + " " + s.cacheAsBitmap);
    s.filters = null;
    t("null -> " + kinds(s.filters));
  }

  static function conversions():Void {
    t("new GlowFilter -> " + glow(new GlowFilter()));
    t("GlowFilter(1, 0.25, 2, 3, 4, 2, true, true) -> " + glow(new GlowFilter(1, 0.25, 2, 3, 4, 2, true, true)));
    t("new DropShadowFilter -> " + shadow(new DropShadowFilter()));
    t("DropShadowFilter 7 arguments -> " + shadow(new DropShadowFilter(1, 2, 3, 1, 4, 5, 6)));
    var g = new GlowFilter();
    for (q in [20, -1, 0, 3]) {
      g.quality = q;
      t("quality " + q + " -> " + g.quality);
    }
    for (a in [0.5, 1.5, -0.5, 1.01, Math.NaN, Math.POSITIVE_INFINITY, 1e20, 0.0]) {
      g.alpha = a;
      t("alpha " + a + " -> " + Math.round(g.alpha * 255) + "/255");
    }
    g.alpha = 0.5;
    t("alpha 0.5 reads 127/255 -> " + (g.alpha == 127 / 255));
    g.color = -1;
    t("color -1 -> " + g.color + " alpha " + Math.round(g.alpha * 255));
    g.color = 0x12345678;
    t("color 0x12345678 -> " + StringTools.hex(g.color));
    g.knockout = true;
    g.knockout = false;
    t("knockout on, off -> " + g.knockout);
    for (b in [6.5, -2, 0.1]) {
      g.blurX = b;
      t("blurX " + b + " -> " + r(g.blurX));
    }
    g.strength = 0.1;
    t("strength 0.1 -> " + r(g.strength));
    var b = new flash.filters.BlurFilter(1, 2, 65539);
    t("BlurFilter quality 65539 -> " + b.quality);
    b = new flash.filters.BlurFilter(1, 2, -1);
    t("BlurFilter quality -1 -> " + b.quality);
    b.quality = 65539;
    t("quality setter 65539 -> " + b.quality);
  }

  static function bevel():Void {
    var v = new BevelFilter();
    t("new BevelFilter -> " + v.type + " " + r(v.distance) + " " + r(v.angle) + " " + v.highlightColor + " "
      + v.highlightAlpha + " " + v.shadowColor + " " + v.shadowAlpha);
    (v : Dynamic).type = "full";
    t("type full -> " + v.type);
    (v : Dynamic).type = "outer";
    t("type outer -> " + v.type);
    (v : Dynamic).type = "INNER";
    t("type INNER -> " + v.type);
    (v : Dynamic).type = "inner";
    t("type inner -> " + v.type);
    var o = new BevelFilter(4, 45, 0xFFFFFF, 1, 0, 1, 4, 4, 1, 1, cast "outer", true);
    t("constructed outer -> " + o.type + " knockout " + o.knockout);
    var c:BevelFilter = cast o.clone();
    t("clone -> " + c.type + " knockout " + c.knockout + " same " + (c == o));
  }

  static function matrix():Void {
    var m = new ColorMatrixFilter();
    t("identity -> " + m.matrix.join(","));
    m.matrix = [2, 3, 4, 5, 255];
    t("five numbers -> " + m.matrix.join(","));
    var all = [for (i in 0...20) i * 0.5];
    m = new ColorMatrixFilter(all);
    t("twenty numbers -> " + m.matrix.map(r).join(","));
    m.matrix = null;
    t("null keeps -> " + m.matrix.map(r).join(","));
    var copy:ColorMatrixFilter = cast m.clone();
    t("clone -> " + copy.matrix.map(r).join(","));
    var holes:Array<Float> = [];
    holes[1] = 7;
    holes[19] = 3;
    m.matrix = holes;
    t("holes read 0 -> " + m.matrix.join(","));
  }

  static function clones():Void {
    var b = new flash.filters.BlurFilter();
    b.blurX = 6.5;
    var c:flash.filters.BlurFilter = cast b.clone();
    t("cloned blurX 6.5 -> " + c.blurX + " " + c.blurY + " " + c.quality);
    var d = new DropShadowFilter(10, 90, 0xFF00FF, 0.25, 2, 3, 4, 5, true, true, true);
    t("cloned shadow -> " + shadow(cast d.clone()));
    t("BitmapFilter clone -> " + new BitmapFilter().clone());
  }

  static function constants():Void {
    t("BitmapFilterQuality -> " + flash.filters.BitmapFilterQuality.LOW + " " + flash.filters.BitmapFilterQuality.MEDIUM
      + " " + flash.filters.BitmapFilterQuality.HIGH);
    t("BitmapFilterType -> " + flash.filters.BitmapFilterType.FULL + " " + flash.filters.BitmapFilterType.INNER + " "
      + flash.filters.BitmapFilterType.OUTER);
    t("DisplacementMapFilterMode -> " + flash.filters.DisplacementMapFilterMode.CLAMP + " "
      + flash.filters.DisplacementMapFilterMode.COLOR + " " + flash.filters.DisplacementMapFilterMode.IGNORE + " "
      + flash.filters.DisplacementMapFilterMode.WRAP);
  }

  static function main() {
    var root = flash.Lib.current;
    displayFilters(root);
    conversions();
    bevel();
    matrix();
    clones();
    constants();
    t("done");
  }
}
