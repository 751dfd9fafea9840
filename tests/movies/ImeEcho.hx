// Traces what a replayed input method does to an input field: at each
// frame the field's text, the composition shown and whether the IME is
// on, and the events scripts hear. The field takes the focus after the
// first frame, so that what comes before finds no field.
import flash.events.Event;
import flash.events.IMEEvent;
import flash.events.TextEvent;
import flash.text.TextField;
import flash.text.TextFieldType;

@:native("ambrel.vyx.IMEEx")
extern class IMEEx {
  static function GetCompositionString():String;
}

class ImeEcho {
  static var frame = 0;

  static function main() {
    var t = flash.Lib.trace;
    var stage = flash.Lib.current.stage;
    var field = new TextField();
    field.type = TextFieldType.INPUT;
    field.width = 200;
    field.height = 20;
    flash.Lib.current.addChild(field);
    t("hasIME " + flash.system.Capabilities.hasIME);
    stage.addEventListener(IMEEvent.IME_COMPOSITION, function(e:IMEEvent) t("imeComposition " + e.text));
    field.addEventListener(TextEvent.TEXT_INPUT, function(e:TextEvent) t("textInput " + e.text));
    field.addEventListener(Event.CHANGE, function(_) t("change"));
    stage.addEventListener(Event.ENTER_FRAME, function(_) {
      frame++;
      t("frame " + frame + ": text \"" + field.text + "\", composing \"" + IMEEx.GetCompositionString()
        + "\", IME " + (flash.system.IME.enabled ? "on" : "off"));
      if (frame == 1) stage.focus = field;
    });
  }
}
