// A text field for the append benchmark: 400 pixels wide, word wrapped,
// DejaVu Sans at 20 pixels. Each frame it empties the field and appends
// 1,000 pieces, reading numLines after each: words of 2 to 9 letters, each
// followed by a space, every eighth by a line end instead.
import flash.events.Event;
import flash.text.TextField;
import flash.text.TextFormat;

class BenchAppend {
  static var seed = 12345;
  public static var lines = 0;

  // The next value of a small generator the benchmark repeats in C++.
  static function next():Int {
    seed = (seed * 75 + 74) % 65537;
    return seed;
  }

  static function main() {
    var pieces = new Array<String>();
    for (i in 0...1000) {
      var word = "";
      var n = 2 + next() % 8;
      for (j in 0...n) word += String.fromCharCode(97 + next() % 26);
      pieces.push(word + (i % 8 == 7 ? "\n" : " "));
    }
    var field = new TextField();
    field.multiline = true;
    field.wordWrap = true;
    field.width = 400;
    field.height = 400;
    field.defaultTextFormat = new TextFormat("DejaVu Sans", 20);
    flash.Lib.current.addChild(field);
    flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(e:Event) {
      field.text = "";
      for (p in pieces) {
        field.appendText(p);
        lines = field.numLines;
      }
    });
    flash.Lib.trace("field " + field.width);
  }
}
