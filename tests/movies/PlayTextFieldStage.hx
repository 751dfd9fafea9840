// Text fields that a script fills before it adds them to the stage keep
// their text when added, removed and added again, and show it: the text
// width of a filled field is not 0 once it is on the stage.
import flash.display.Sprite;
import flash.text.TextField;

class PlayTextFieldStage {
  static var out = flash.Lib.trace;

  static function main() {
    var root = flash.Lib.current;
    var plain = new TextField();
    plain.text = "abc";
    root.addChild(plain);
    out("text set, then added -> '" + plain.text + "' wide " + (plain.textWidth > 0));
    root.removeChild(plain);
    root.addChild(plain);
    out("removed and added again -> '" + plain.text + "'");
    var html = new TextField();
    html.htmlText = "<b>bold</b> plain";
    var holder = new Sprite();
    holder.addChild(html);
    root.addChild(holder);
    out("html set, then added in a sprite -> '" + html.text + "'");
    var empty = new TextField();
    root.addChild(empty);
    empty.appendText("later");
    out("added empty, then appended -> '" + empty.text + "'");
  }
}
