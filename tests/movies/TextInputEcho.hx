// Traces what replayed typing and pasting do to a focused input field:
// the text events (as character codes), the change events and, at each
// frame, the text and the selected text. Frame 1 gives the field "xxxxx"
// on one line with the restrict pattern a-y, at most 5 characters and the
// last two selected; frame 2 makes it multiline and unrestricted with
// "ab" selected.
import flash.events.Event;
import flash.events.TextEvent;
import flash.text.TextField;
import flash.text.TextFieldType;

class TextInputEcho {
  static var frame = 0;
  // Set while the frame script changes the field, whose own changes are
  // not traced.
  static var scripting = false;

  static function codes(s:String):String {
    var out = [];
    // Either line separator reads as NL.
    for (i in 0...s.length) {
      var c = s.charCodeAt(i);
      out.push(c == 10 || c == 13 ? "NL" : Std.string(c));
    }
    return out.join(" ");
  }

  static function main() {
    var t = flash.Lib.trace;
    var stage = flash.Lib.current.stage;
    var field = new TextField();
    field.type = TextFieldType.INPUT;
    field.width = 200;
    field.height = 60;
    flash.Lib.current.addChild(field);
    field.addEventListener(TextEvent.TEXT_INPUT, function(e:TextEvent) t("textInput " + codes(e.text)));
    field.addEventListener(Event.CHANGE, function(_) if (!scripting) t("change " + codes(field.text)));
    stage.addEventListener(Event.ENTER_FRAME, function(_) {
      frame++;
      t("frame " + frame + ": text " + codes(field.text) + ", selected \"" + field.selectedText + "\"");
      scripting = true;
      if (frame == 1) {
        field.text = "xxxxx";
        field.restrict = "a-y";
        field.maxChars = 5;
        stage.focus = field;
        field.setSelection(3, 5);
        t("selected \"" + field.selectedText + "\"");
      } else if (frame == 2) {
        field.restrict = null;
        field.maxChars = 0;
        field.multiline = true;
        field.text = "ab";
        field.setSelection(0, 2);
        t("selected \"" + field.selectedText + "\"");
      }
      scripting = false;
    });
  }
}
