// TextFormats and StyleSheets applied to text fields: what a format gives
// a field's text comes back clamped and in whole units (sizes up to 127
// points, letter spacing in whole pixels, tab stops as a new Array), a
// property that varies over the range reads null, a format that scripts
// change while it is applied gives what it held before, and a field given a
// style sheet turns read-only and stays so when the sheet is taken away.
import flash.text.StyleSheet;
import flash.text.TextField;
import flash.text.TextFieldType;
import flash.text.TextFormat;

class PlayTextFormats {
  static var out = flash.Lib.trace;

  static function field(text:String):TextField {
    var f = new TextField();
    f.text = text;
    return f;
  }

  // A format applied to the whole text of a new field, then the property
  // read back from the field.
  static function applied(name:String, value:Dynamic):Dynamic {
    var f = field("abcdef");
    var format = new TextFormat();
    Reflect.setField(format, name, value);
    f.setTextFormat(format);
    return Reflect.field(f.getTextFormat(), name);
  }

  static function main() {
    // [property, the value's text, the value]
    var cases:Array<Array<Dynamic>> = [
      ["size", "200", 200], ["size", "12.9", 12.9], ["size", "\"14\"", "14"], ["letterSpacing", "1.5", 1.5],
      ["letterSpacing", "-1.5", -1.5], ["letterSpacing", "NaN", Math.NaN], ["blockIndent", "-5", -5],
      ["leftMargin", "1000", 1000], ["indent", "-1000", -1000], ["color", "-1", -1], ["align", "\"Center\"", "Center"],
      ["align", "\"justify\"", "justify"], ["url", "\"\"", ""], ["target", "\"_blank\"", "_blank"],
      ["font", "\"DejaVu Sans,Arial\"", "DejaVu Sans,Arial"],
    ];
    for (c in cases) out("applied " + c[0] + " " + c[1] + " -> " + applied(c[0], c[2]));

    var f = field("abcdef");
    var format = new TextFormat();
    var stops:Array<Dynamic> = [10.9, -3, Math.NaN, "20"];
    (format : Dynamic).tabStops = stops;
    f.setTextFormat(format);
    var read = f.getTextFormat().tabStops;
    out("applied tabStops [10.9,-3,NaN,\"20\"] -> " + read + ", a new Array " + ((read : Dynamic) != stops));

    // Conversions that change the format and its tab stops on the way: each
    // value is read as it was when the format was applied.
    var hostile = field("abcdef");
    var changing = new TextFormat();
    var changingStops:Array<Dynamic> = [];
    changingStops.push(1);
    changingStops.push({valueOf: function() {
      changingStops.splice(0, changingStops.length);
      return 5;
    }});
    changingStops.push(7);
    (changing : Dynamic).tabStops = changingStops;
    (changing : Dynamic).size = {valueOf: function() {
      changing.tabStops = null;
      changing.font = null;
      return 20;
    }};
    changing.font = "DejaVu Sans";
    hostile.setTextFormat(changing);
    var back = hostile.getTextFormat();
    out("a format that changes while applied -> size " + back.size + ", font " + back.font + ", tabStops "
      + back.tabStops);

    var half = field("abcdef");
    var small = new TextFormat();
    small.size = 12.9;
    half.setTextFormat(small, 0, 3);
    var big = new TextFormat();
    big.size = 200;
    half.setTextFormat(big, 3, 6);
    out("sizes 12 and 127 in one field -> first half " + half.getTextFormat(0, 3).size + ", second half "
      + half.getTextFormat(3, 6).size + ", whole text " + half.getTextFormat().size);

    var input = field("styled");
    input.type = TextFieldType.INPUT;
    var sheet = new StyleSheet();
    sheet.parseCSS(".title{color:#ff0000}");
    input.styleSheet = sheet;
    out("input field given a style sheet -> type " + input.type + ", styleSheet is the sheet "
      + (input.styleSheet == sheet));
    input.styleSheet = null;
    out("style sheet taken away -> styleSheet " + input.styleSheet + ", type " + input.type);
    input.type = TextFieldType.INPUT;
    out("type set to input again -> " + input.type);
  }
}
