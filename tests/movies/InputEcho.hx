// Traces the input the stage hears, one line per event with the keys'
// and the pointer's modifiers, and a line at each frame: the player test
// feeds it a replayed input file.
import flash.events.Event;
import flash.events.KeyboardEvent;
import flash.events.MouseEvent;

class InputEcho {
  static var frame = 0;

  static function main() {
    var t = flash.Lib.trace;
    var stage = flash.Lib.current.stage;
    stage.addEventListener(Event.ENTER_FRAME, function(e:Event) {
      frame++;
      t("frame " + frame);
    });
    stage.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) {
      t("keyDown " + e.keyCode + " " + e.charCode + " shift=" + e.shiftKey);
    });
    stage.addEventListener(KeyboardEvent.KEY_UP, function(e:KeyboardEvent) {
      t("keyUp " + e.keyCode + " " + e.charCode + " shift=" + e.shiftKey);
    });
    var mods = function(e:MouseEvent) {
      return " shift=" + e.shiftKey + " ctrl=" + e.ctrlKey + " alt=" + e.altKey;
    };
    stage.addEventListener(MouseEvent.MOUSE_DOWN, function(e:MouseEvent) {
      t("mouseDown " + e.stageX + " " + e.stageY + mods(e));
    });
    stage.addEventListener(MouseEvent.MOUSE_UP, function(e:MouseEvent) {
      t("mouseUp " + e.stageX + " " + e.stageY + mods(e));
    });
    stage.addEventListener(MouseEvent.MOUSE_MOVE, function(e:MouseEvent) {
      t("mouseMove " + e.stageX + " " + e.stageY + mods(e));
    });
  }
}
