// An input text field for the typing benchmark: 400 pixels wide, word
// wrapped, DejaVu Sans at 20 pixels, empty; the benchmark types into it.
import flash.text.TextField;
import flash.text.TextFieldType;
import flash.text.TextFormat;

class BenchTyping {
  static function main() {
    var field = new TextField();
    field.type = TextFieldType.INPUT;
    field.multiline = true;
    field.wordWrap = true;
    field.width = 400;
    field.height = 400;
    field.defaultTextFormat = new TextFormat("DejaVu Sans", 20);
    flash.Lib.current.addChild(field);
    flash.Lib.trace("field " + field.width);
  }
}
