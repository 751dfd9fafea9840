// flash.text.TextField from script: what a new field starts as, text and
// HTML assignment, replaceText's index rules and the formats it keeps,
// appendText, formats over ranges, the appearance properties and their
// unknown names, scrolling in lines and pixels, the selection's clamps,
// character boxes and line metrics in whole pixels.
import flash.text.StyleSheet;
import flash.text.TextField;
import flash.text.TextFormat;

class PlayTextField {
  static var out = flash.Lib.trace;

  static function field(text:String):TextField {
    var tf = new TextField();
    tf.text = text;
    return tf;
  }

  static function fmt(f:TextFormat):String {
    return "size " + f.size + " color " + f.color + " bold " + f.bold + " font " + f.font;
  }

  static function main() {
    created();
    texts();
    replace();
    formats();
    appearance();
    scrolling();
    selection();
    measures();
  }

  static function created() {
    var tf = new TextField();
    out("new -> " + tf.width + "x" + tf.height + " type " + tf.type + " selectable " + tf.selectable
      + " embedFonts " + tf.embedFonts + " antiAliasType " + tf.antiAliasType + " autoSize " + tf.autoSize
      + " text '" + tf.text + "' length " + tf.length);
    out("new -> wordWrap " + tf.wordWrap + " multiline " + tf.multiline + " maxChars " + tf.maxChars
      + " border " + tf.border + " background " + tf.background + " restrict " + tf.restrict
      + " displayAsPassword " + tf.displayAsPassword + " caretIndex " + tf.caretIndex);
    var d:Dynamic = tf;
    out("not implemented -> sharpness " + d.sharpness + " thickness " + d.thickness + " gridFitType '"
      + d.gridFitType + "'");
  }

  static function texts() {
    var tf = field("abc");
    var d:Dynamic = tf;
    d.text = null;
    out("text = null -> '" + tf.text + "'");
    tf.htmlText = "<b>bold</b> plain";
    out("htmlText -> text '" + tf.text + "' bold at 0 " + tf.getTextFormat(0, 1).bold + " at 6 "
      + tf.getTextFormat(6, 7).bold);
    tf.text = "one";
    tf.appendText(" two");
    out("appendText -> '" + tf.text + "'");
  }

  static function replace() {
    var cases:Array<Array<Dynamic>> = [
      [2, 1, "x"], [-1, 1, "x"], [0, -1, "x"], [0, 0, "ab"], [1, 2, "Z"], [3, 3, "!"], [100, 200, "!"],
      [1, 100, "Z"], [2147483647, 2147483647, "e"], [0, 5, ""],
    ];
    for (c in cases) {
      var tf = field("abcde");
      tf.replaceText(c[0], c[1], c[2]);
      out("replaceText(" + c[0] + "," + c[1] + ",'" + c[2] + "') on abcde -> '" + tf.text + "'");
    }
    // The new text takes the format at beginIndex, or the default format
    // at the end of the text.
    var tf = field("xyz");
    tf.setTextFormat(new TextFormat(null, 20, 0xFF0000, true), 0, 1);
    tf.replaceText(0, 0, "ab");
    out("replaceText(0,0) before a red 20 -> '" + tf.text + "' " + fmt(tf.getTextFormat(0, 2)));
    tf.replaceText(5, 5, "!");
    out("replaceText at the end -> '" + tf.text + "' " + fmt(tf.getTextFormat(5, 6)));
    // The caret stays inside the shortened text.
    var input = field("0123456789");
    input.type = flash.text.TextFieldType.INPUT;
    input.setSelection(9, 9);
    input.replaceText(2, 10, "");
    out("replaceText shortening past the caret -> '" + input.text + "' caret " + input.caretIndex);
    // maxChars limits typing only.
    var limited = new TextField();
    limited.maxChars = 3;
    limited.text = "abcdef";
    limited.replaceText(6, 6, "gh");
    limited.appendText("ij");
    limited.setSelection(0, 1);
    limited.replaceSelectedText("XYZ");
    out("maxChars 3, text, replaceText, appendText, replaceSelectedText -> '" + limited.text + "'");
    var sel = field("0123456789");
    sel.setSelection(2, 5);
    sel.replaceSelectedText("XY");
    out("replaceSelectedText over 2..5 -> '" + sel.text + "' caret " + sel.caretIndex);
  }

  static function formats() {
    var tf = field("hello");
    out("getTextFormat(3,2) -> " + fmt(tf.getTextFormat(3, 2)));
    tf.setTextFormat(null);
    tf.setTextFormat(new TextFormat("DejaVu Sans", 14));
    out("setTextFormat whole -> " + fmt(tf.getTextFormat()));
    tf.setTextFormat(new TextFormat(null, null, 0xFF), 1, 2);
    out("color on 1..2 -> whole " + fmt(tf.getTextFormat()) + " at 1 " + tf.getTextFormat(1, 2).color);
    tf.text = "hello";
    out("same text again keeps -> " + tf.getTextFormat(1, 2).color);
    tf.defaultTextFormat = new TextFormat(null, 30);
    out("defaultTextFormat -> " + tf.defaultTextFormat.size + " text keeps " + tf.getTextFormat(0, 1).size);
    tf.text = "hello";
    out("same text after defaultTextFormat -> " + tf.getTextFormat(0, 1).size);
    tf.textColor = 0x123456;
    out("textColor -> " + tf.textColor + " at 1 " + tf.getTextFormat(1, 2).color);
    var styled = field("styled");
    styled.type = flash.text.TextFieldType.INPUT;
    styled.styleSheet = new StyleSheet();
    out("styleSheet on input -> type " + styled.type + " has sheet " + (styled.styleSheet != null));
    styled.replaceText(0, 0, "x");
    styled.appendText("!");
    out("replaceText and appendText while styled -> '" + styled.text + "'");
    styled.styleSheet = null;
    out("styleSheet = null -> type " + styled.type + " has sheet " + (styled.styleSheet != null));
    styled.type = flash.text.TextFieldType.INPUT;
    styled.appendText("!");
    out("type input, appendText -> " + styled.type + " '" + styled.text + "'");
  }

  static function appearance() {
    var tf = field("text");
    var names = ["left", "center", "bogus", "right", "none", "bogus"];
    var seen = [];
    for (n in names) {
      (tf : Dynamic).autoSize = n;
      seen.push(n + ":" + tf.autoSize);
    }
    out("autoSize -> " + seen.join(" "));
    // x is the first thing read: it must already see the auto-sized rectangle.
    for (n in ["center", "right"]) {
      var sized = field("auto sized text");
      (sized : Dynamic).autoSize = n;
      var x = sized.x;
      var w = sized.width;
      var edge = n == "center" ? x + w / 2 : x + w;
      out("autoSize " + n + " -> x first " + (x > 0) + " edge " + (Math.abs(edge - (n == "center" ? 50 : 100)) < 0.1));
    }
    var placed = field("placed");
    placed.x = 2.55;
    placed.y = 0.35;
    out("x 2.55, y 0.35 -> " + placed.x + " " + placed.y);
    tf.type = flash.text.TextFieldType.INPUT;
    var t1 = tf.type;
    (tf : Dynamic).type = "bogus";
    var t2 = tf.type;
    tf.type = flash.text.TextFieldType.DYNAMIC;
    out("type input, bogus, dynamic -> " + t1 + " " + t2 + " " + tf.type);
    tf.borderColor = 0xABCDEF;
    tf.border = true;
    var on = tf.border + " " + StringTools.hex(tf.borderColor);
    tf.border = false;
    out("border on, off -> " + on + ", " + tf.border + " " + StringTools.hex(tf.borderColor));
    tf.background = true;
    tf.backgroundColor = 0x102030;
    out("background -> " + tf.background + " " + StringTools.hex(tf.backgroundColor));
    tf.maxChars = 7;
    tf.maxChars = -2;
    out("maxChars 7 then -2 -> " + tf.maxChars);
    (tf : Dynamic).antiAliasType = "bogus";
    var a1 = tf.antiAliasType;
    tf.antiAliasType = flash.text.AntiAliasType.NORMAL;
    out("antiAliasType bogus, normal -> " + a1 + " " + tf.antiAliasType);
    tf.embedFonts = true;
    out("embedFonts -> " + tf.embedFonts);
    tf.restrict = "a-z";
    var r1 = tf.restrict;
    tf.restrict = null;
    out("restrict a-z, null -> " + r1 + " " + tf.restrict);
    tf.restrict = "a-z";
    (tf : Dynamic).restrict = untyped __global__["undefined"];
    out("restrict a-z, undefined -> " + (tf.restrict == null ? "null" : "'" + tf.restrict + "'"));
    tf.condenseWhite = true;
    tf.mouseWheelEnabled = false;
    tf.useRichTextClipboard = true;
    tf.alwaysShowSelection = true;
    tf.displayAsPassword = true;
    out("flags -> " + tf.condenseWhite + " " + tf.mouseWheelEnabled + " " + tf.useRichTextClipboard + " "
      + tf.alwaysShowSelection + " " + tf.displayAsPassword + " text '" + tf.text + "'");
    tf.selectable = false;
    out("selectable false -> " + tf.selectable + " caretIndex " + tf.caretIndex);
  }

  static function scrolling() {
    var tf = new TextField();
    tf.multiline = true;
    tf.height = 40;
    var lines = [];
    for (i in 0...20) lines.push("line " + i);
    tf.text = lines.join("\n");
    out("lines -> numLines " + tf.numLines + " scrollV " + tf.scrollV + " maxScrollV>1 " + (tf.maxScrollV > 1));
    tf.scrollV = 3;
    var s3 = tf.scrollV;
    tf.scrollV = -3;
    var sm3 = tf.scrollV;
    tf.scrollV = 0;
    var s0 = tf.scrollV;
    tf.scrollV = 1000;
    out("scrollV 3, -3, 0, 1000 -> " + s3 + " " + sm3 + " " + s0 + " " + (tf.scrollV == tf.maxScrollV));
    var wide = field("a long line of text that does not fit into one hundred pixels at all");
    (wide : Dynamic).scrollH = 2.7;
    var h1 = wide.scrollH;
    wide.scrollH = -5;
    var h2 = wide.scrollH;
    wide.scrollH = 100000;
    out("scrollH 2.7, -5, 100000 -> " + h1 + " " + h2 + " " + (wide.scrollH == wide.maxScrollH));
    wide.wordWrap = true;
    out("wordWrap -> maxScrollH " + wide.maxScrollH);
  }

  static function selection() {
    var cases = [[8, 3], [-5, 1000], [2, 4], [4, 2], [-1, -1]];
    for (c in cases) {
      var five = field("12345");
      five.setSelection(c[0], c[1]);
      var ten = field("0123456789");
      ten.setSelection(c[0], c[1]);
      out("setSelection(" + c[0] + "," + c[1] + ") on 5 -> " + five.selectionBeginIndex + ".." + five.selectionEndIndex
        + " on 10 -> " + ten.selectionBeginIndex + ".." + ten.selectionEndIndex);
    }
  }

  // The class and id of what f throws, or "none".
  static function errorOf(f:Void->Dynamic):String {
    try {
      f();
    } catch (e:flash.errors.Error) {
      return Type.getClassName(Type.getClass(e)) + " " + e.errorID;
    }
    return "none";
  }

  static function measures() {
    var tf = field("ab\ncd");
    tf.multiline = true;
    var b0 = tf.getCharBoundaries(0);
    out("getCharBoundaries(0) -> x " + b0.x + " y " + b0.y + " whole " + (b0.width == Math.round(b0.width)));
    out("getCharBoundaries(-1, length) -> " + tf.getCharBoundaries(-1) + " " + tf.getCharBoundaries(tf.length));
    out("line queries -> text '" + tf.getLineText(1) + "' offset " + tf.getLineOffset(1) + " length "
      + tf.getLineLength(0) + " of char 4 " + tf.getLineIndexOfChar(4) + " of -1 " + tf.getLineIndexOfChar(-1)
      + " of length " + tf.getLineIndexOfChar(tf.length));
    // A line index that names no line is a RangeError at once.
    var bad = [];
    for (line in [-1, tf.numLines]) {
      bad.push(errorOf(function():Dynamic return tf.getLineOffset(line)));
      bad.push(errorOf(function():Dynamic return tf.getLineLength(line)));
      bad.push(errorOf(function():Dynamic return tf.getLineText(line)));
      bad.push(errorOf(function():Dynamic return tf.getLineMetrics(line)));
    }
    out("bad lines -> " + bad.join(" "));
    tf.setSelection(1, 4);
    out("selectedText -> '" + tf.selectedText.split("\r").join("|").split("\n").join("|") + "'");
    tf.setSelection(2, 2);
    out("collapsed selectedText -> '" + tf.selectedText + "'");
    // The position after the text counts one more than its paragraph.
    out("paragraphs -> first of 4 " + tf.getFirstCharInParagraph(4) + " length of 1 " + tf.getParagraphLength(1)
      + " of -1 " + tf.getParagraphLength(-1) + " first of -1 " + tf.getFirstCharInParagraph(-1) + " last "
      + tf.getParagraphLength(4) + " at the end " + tf.getParagraphLength(tf.length) + " past it "
      + tf.getParagraphLength(tf.length + 1));
    var y = tf.getCharBoundaries(3).y + 1;
    // Only points over the text area have a line; below the text the last one answers.
    out("getLineIndexAtPoint at line 1 -> " + tf.getLineIndexAtPoint(10, y) + " gutter " + tf.getLineIndexAtPoint(0, y)
      + " outside " + tf.getLineIndexAtPoint(500, y) + " below " + tf.getLineIndexAtPoint(10, 90));
    // Whole pixels, each value truncated on its own; the text height of one line takes its leading.
    var m = new TextField();
    m.defaultTextFormat = new TextFormat("DejaVu Sans", 13, null, null, null, null, null, null, null, null, null,
      null, 3);
    m.text = "Mg";
    var lm = m.getLineMetrics(0);
    var whole = true;
    for (v in [lm.height, lm.ascent, lm.descent, lm.width, lm.x]) whole = whole && v == Math.ffloor(v);
    out("getLineMetrics(0) -> whole " + whole + " leading " + lm.leading + " height " + (lm.height + lm.leading == Math.ffloor(m.textHeight))
      + " descent " + (lm.descent <= lm.height - lm.ascent));
    // HTML paragraphs end in a line end only in a multiline field, so the
    // same HTML set again after multiline is parsed again.
    var h = new TextField();
    h.htmlText = "<p>a</p><p>b</p>";
    var single = h.text.length;
    h.multiline = true;
    h.htmlText = "<p>a</p><p>b</p>";
    out("htmlText again after multiline -> length " + single + " then " + h.text.length + " paragraph of 2 starts at "
      + h.getFirstCharInParagraph(2));
  }
}
