// TextFormat and StyleSheet from script: a TextFormat keeps what it is
// given (texts for the four String properties, anything for the others,
// the very tab-stop Array), and a StyleSheet filled from CSS text or
// style objects reads its styles back and turns style objects into
// TextFormats, keywords matched by prefix.
import flash.text.StyleSheet;
import flash.text.TextFormat;
import flash.text.TextFormatAlign;

class RunTextFormat {
  static var out = RunOut.line;

  static var kProperties = [
    "align", "blockIndent", "bold", "bullet", "color", "font", "indent", "italic", "kerning", "leading", "leftMargin",
    "letterSpacing", "rightMargin", "size", "tabStops", "target", "underline", "url"
  ];

  // The properties that are not null, as name=value (String values
  // quoted); "none" when all are null.
  static function shown(f:Dynamic):String {
    if (f == null) return "null";
    var parts = [];
    for (name in kProperties) {
      var v:Dynamic = Reflect.field(f, name);
      if (v == null) continue;
      parts.push(name + "=" + (Std.isOfType(v, String) ? '"' + v + '"' : Std.string(v)));
    }
    return parts.length == 0 ? "none" : parts.join(" ");
  }

  // The style object's properties in a fixed order.
  static function style(o:Dynamic):String {
    if (o == null) return "null";
    var names = Reflect.fields(o);
    names.sort(Reflect.compare);
    var parts = [];
    for (name in names) {
      var v:Dynamic = Reflect.field(o, name);
      parts.push(name + "=" + (Std.isOfType(v, String) ? '"' + v + '"' : Std.string(v)));
    }
    return "{" + parts.join(" ") + "}";
  }

  static function failure(f:Void->Void):String {
    try {
      f();
      return "no error";
    } catch (e:Dynamic) {
      return Std.string(e);
    }
  }

  static function textFormat():Void {
    out("new TextFormat() -> " + shown(new TextFormat()));
    out("TextFormat(\"DejaVu Sans\",12,0xFF0000,true) -> " + shown(new TextFormat("DejaVu Sans", 12, 0xFF0000, true)));
    var all:Dynamic = Type.createInstance(TextFormat,
      ["F", 1, 2, false, true, false, "u", "t", "center", 3, 4, 5, 6, "ignored"]);
    out("TextFormat(13 arguments and one more) -> " + shown(all));
    var converted:Dynamic = Type.createInstance(TextFormat, [7, "9", null, 0]);
    out("TextFormat(7,\"9\",null,0) -> " + shown(converted) + " font is String " + Std.isOfType(converted.font, String)
      + ", size is String " + Std.isOfType(converted.size, String));

    var f:Dynamic = new TextFormat();
    // [property, the value's text, the value]
    var cases:Array<Array<Dynamic>> = [
      ["font", "null", null], ["font", "undefined", untyped __global__["undefined"]], ["font", "12", 12],
      ["align", "\"Center\"", "Center"], ["url", "\"\"", ""], ["size", "\"12\"", "12"], ["size", "-1", -1],
      ["bold", "0", 0], ["color", "NaN", Math.NaN], ["letterSpacing", "1.5", 1.5], ["target", "true", true],
    ];
    for (c in cases) {
      var g:Dynamic = new TextFormat();
      Reflect.setField(g, c[0], c[2]);
      var v:Dynamic = Reflect.field(g, c[0]);
      out("set " + c[0] + " " + c[1] + " -> " + (Std.isOfType(v, String) ? '"' + v + '"' : Std.string(v)));
    }

    var stops:Array<Dynamic> = [10.9, -3, Math.NaN, "20"];
    f.tabStops = stops;
    out("tabStops getter is the set Array -> " + (f.tabStops == stops));
    stops.push(30);
    out("tabStops after push -> " + f.tabStops);
    f.tabStops = null;
    out("tabStops set to null -> " + f.tabStops);
    out("tabStops set to 5 -> " + failure(function() f.tabStops = 5));
    out("TextFormatAlign -> " + TextFormatAlign.CENTER + " " + TextFormatAlign.JUSTIFY + " " + TextFormatAlign.LEFT + " "
      + TextFormatAlign.RIGHT);
  }

  static function styleSheet():Void {
    var s = new StyleSheet();
    s.parseCSS(".title{color:#ff0000}");
    out("parseCSS .title -> getStyle(\".title\") " + style(s.getStyle(".title")) + ", getStyle(\"title\") "
      + style(s.getStyle("title")));
    s.setStyle("p", {fontSize: 12});
    out("setStyle p {fontSize:12} -> " + style(s.getStyle("p")));
    s.setStyle("p", {color: "#00ff00"});
    out("setStyle p {color} again -> " + style(s.getStyle("p")));
    var names = s.styleNames;
    names.sort(Reflect.compare);
    out("styleNames -> " + names);
    s.setStyle(".title", null);
    out("setStyle .title null -> styleNames " + s.styleNames + ", getStyle " + style(s.getStyle(".title")));
    var loose:Dynamic = s;
    for (v in ([["", {color: "#123456"}], ["p", "text"], ["p", 3], ["p", untyped __global__["undefined"]]] : Array<Array<Dynamic>>)) {
      loose.setStyle(v[0], v[1]);
    }
    out("setStyle with an empty name, a String, a Number, undefined -> " + s.styleNames + " " + style(s.getStyle("p")));
    s.setStyle("h1", {fontFamily: "Times New Roman", fontWeight: "bold", textAlign: "center", marginLeft: 4});
    out("setStyle h1 with a spaced font name -> " + style(s.getStyle("h1")));
    s.parseCSS("h2{kerning:true;letter-spacing:1.5;font-style:italic;text-decoration:underline;leading:-2;text-indent:3}");
    out("parseCSS h2 -> " + style(s.getStyle("h2")));
    s.parseCSS("h3{color:");
    out("parseCSS of broken text raises nothing -> " + (s.getStyle("h2"):Dynamic).kerning);
    loose.custom = 1;
    out("StyleSheet is dynamic -> " + loose.custom);
    s.clear();
    out("clear -> " + s.styleNames.length);
  }

  static function transform():Void {
    var s = new StyleSheet();
    var cases:Array<Dynamic> = [
      {color: "#FF0000", fontSize: "14px", fontWeight: "bold", textDecoration: "none"},
      {color: 255},
      {color: ""},
      {color: "#zz"},
      {kerning: true},
      {kerning: ""},
      {kerning: "yes"},
      {fontStyle: "norm"},
      {fontStyle: "normalize"},
      {fontStyle: "it"},
      {fontStyle: "italics"},
      {fontWeight: "boldest"},
      {fontFamily: "Arial", textAlign: "justify", display: "block", unknown: 1},
      {letterSpacing: "1.5", marginLeft: "3pt", marginRight: "x", leading: "-2", textIndent: "0.1"},
    ];
    for (c in cases) out("transform(" + style(c) + ") -> " + shown(s.transform(c)));
    var loose:Dynamic = s;
    out("transform(null) -> " + loose.transform(null) + ", (\"a\") -> " + loose.transform("a") + ", (5) -> "
      + loose.transform(5));
  }

  static function main() {
    textFormat();
    styleSheet();
    transform();
  }
}
