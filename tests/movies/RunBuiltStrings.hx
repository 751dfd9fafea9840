// Strings built by appends (+, += and concat, long enough to be kept
// unfinished while they grow) behave as the same text written at once:
// equality with a literal, object, Dictionary and property keys, switch,
// reads (indexOf, charAt, length), prefixes kept before more appends,
// two texts branched from one prefix, a typed field built in place, and
// 100,000 appends that finish.
class BuiltHolder {
  public var text:String = "";
  public function new() {}
}

class RunBuiltStrings {
  static function out(s:String) RunOut.line(s);

  static inline var UNIT = "abc";

  // UNIT repeated n times, built by appends.
  static function built(n:Int):String {
    var s = "";
    for (i in 0...n) s += UNIT;
    return s;
  }

  // UNIT repeated n times, built by concat.
  static function concatBuilt(n:Int):String {
    var s = "";
    for (i in 0...n) {
      var d:Dynamic = s;
      s = d.concat(UNIT);
    }
    return s;
  }

  static function same(a:String, b:String):String {
    var x:Dynamic = a;
    var y:Dynamic = b;
    return (a == b) + " " + (x == y) + " " + ([x].indexOf(y) == 0) + " " + (a != b);
  }

  static function kind(s:String):String {
    return switch (s) {
      case "abcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabc": "24 units";
      case "abcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabc": "25 units";
      default: "other";
    }
  }

  static function main() {
    // 25 units: 75 characters, over the length kept unfinished.
    var literal = "abcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabcabc";
    var s = built(25);
    out("built == literal -> " + same(s, literal));
    out("concat built == literal -> " + same(concatBuilt(25), literal));
    out("built == built -> " + same(built(25), built(25)));
    out("built == longer built -> " + same(built(25), built(26)));
    out("built < literal+x, > shorter -> " + (s < literal + "x") + " " + (s > built(24)));

    // Keys and names.
    var o:Dynamic = {};
    Reflect.setField(o, literal, "by literal");
    out("object key set by literal, read by built -> " + Reflect.field(o, built(25)));
    Reflect.setField(o, built(26), "by built");
    out("object key set by built, read by literal -> " + Reflect.field(o, literal + UNIT));
    out("has field built -> " + Reflect.hasField(o, built(25)) + " " + Reflect.hasField(o, built(27)));
    var named = 0;
    for (f in Reflect.fields(o)) if (f == built(26)) named++;
    out("field names equal to built -> " + named);
    Reflect.setField(o, built(25), "replaced");
    out("set by built replaces literal's -> " + Reflect.field(o, literal) + " " + Reflect.fields(o).length);
    Reflect.setField(o, built(25) + "fn", function() return "called");
    var fn:Dynamic = Reflect.field(o, literal + "fn");
    out("method under built name -> " + fn());
    #if flash
    var d = new flash.utils.Dictionary();
    untyped d[literal] = 1;
    untyped d[built(25)] += 10;
    var n = 0;
    for (k in (untyped __keys__(d) : Array<Dynamic>)) n++;
    out("Dictionary key by built and literal -> " + untyped d[s] + " keys " + n);
    #else
    var m = new Map<String, Int>();
    m.set(literal, 1);
    m.set(built(25), m.get(built(25)) + 10);
    var n = 0;
    for (k in m.keys()) n++;
    out("Dictionary key by built and literal -> " + m.get(s) + " keys " + n);
    #end
    var list = [built(24), built(25), built(26)];
    out("Array indexOf literal -> " + list.indexOf(literal));
    out("switch -> " + kind(s) + " " + kind(built(24)) + " " + kind(built(3)));

    // Reads of a built string.
    var t = built(30) + "needle" + built(2);
    out("length, indexOf, lastIndexOf -> " + t.length + " " + t.indexOf("needle") + " " + t.lastIndexOf("abc"));
    out("charAt, charCodeAt -> " + t.charAt(90) + t.charAt(95) + " " + t.charCodeAt(96));
    out("substr, split -> " + t.substr(88, 10) + " " + t.split("needle").length);
    out("toUpperCase -> " + t.toUpperCase().substr(85, 10));

    // Prefixes kept while the text grows, and branches from one prefix.
    var g = built(25);
    var kept = g;
    g += "xyz";
    var kept2 = g;
    g += "123";
    out("kept prefix -> " + kept.length + " " + (kept == literal) + " " + kept.substr(72));
    out("kept middle -> " + kept2.length + " " + kept2.substr(72) + " " + (kept2 == literal + "xyz"));
    out("grown -> " + g.length + " " + g.substr(72));
    var base = built(25);
    var first = base + "A";
    var second = base + "B";
    var third = first + "a";
    out("branches before any read -> " + base.substr(72) + " " + first.substr(72) + " " + second.substr(72) + " " +
      third.substr(72) + " " + (second == literal + "B"));
    var left = kept + "L";
    var right = kept + "R";
    var leftMore = left + "l";
    out("branches -> " + left.substr(74) + " " + right.substr(74) + " " + leftMore.substr(74) + " " + kept.length);
    var twice = kept + kept;
    out("self append -> " + twice.length + " " + (twice == built(50)));

    // A typed field built in place, and non-ASCII text.
    var h = new BuiltHolder();
    for (i in 0...40) h.text += UNIT;
    out("field built -> " + h.text.length + " " + (h.text == built(40)));
    var wide = "";
    for (i in 0...40) wide += "\u00e9\u4e2d";
    out("non-ASCII -> " + wide.length + " " + wide.charCodeAt(79) + " " + wide.indexOf("\u4e2d\u00e9\u4e2d"));
    var mixed = built(30) + wide;
    out("ASCII then non-ASCII -> " + mixed.length + " " + mixed.charAt(91) + " " + (mixed.substr(90) == wide));

    // Many appends finish (they are linear in the final length).
    var big = "";
    for (i in 0...100000) big += UNIT;
    out("100000 appends -> " + big.length + " " + big.substr(299990) + " " + (big.indexOf("cab", 299990)));
  }
}
