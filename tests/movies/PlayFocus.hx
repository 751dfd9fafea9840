// Keyboard focus through stage.focus: three tab-enabled sprites a, b, c
// in a row trace their focusIn and focusOut events; setting the focus to
// b, c and null traces both sides and reads back through stage.focus; a
// focused sprite taken off the display list leaves no focus.
// Tab keys sent from outside move the focus a, b, c and around to a; each
// key goes to the sprite that has the focus when it is pressed.
import flash.display.Sprite;
import flash.events.FocusEvent;
import flash.events.KeyboardEvent;

class PlayFocus {
  static function main() {
    var root = flash.Lib.current;
    var stage = root.stage;
    var t = flash.Lib.trace;
    var boxes = [];
    for (i in 0...3) {
      var s = new Sprite();
      s.name = ["a", "b", "c"][i];
      s.graphics.beginFill(0x3366CC);
      s.graphics.drawRect(0, 0, 40, 40);
      s.graphics.endFill();
      s.x = 20 + 60 * i;
      s.y = 20;
      s.tabEnabled = true;
      s.addEventListener(FocusEvent.FOCUS_IN, function(e:FocusEvent) {
        var from = e.relatedObject == null ? "null" : e.relatedObject.name;
        t("focusIn " + s.name + " from " + from);
      });
      s.addEventListener(FocusEvent.FOCUS_OUT, function(e:FocusEvent) {
        var to = e.relatedObject == null ? "null" : e.relatedObject.name;
        t("focusOut " + s.name + " to " + to);
      });
      s.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) t("keyDown " + s.name + " " + e.keyCode));
      root.addChild(s);
      boxes.push(s);
    }
    var b = boxes[1];
    t("initial focus -> " + (stage.focus == null ? "null" : stage.focus.name));
    stage.focus = b;
    t("stage.focus == b -> " + (stage.focus == b));
    stage.focus = boxes[2];
    t("stage.focus == c -> " + (stage.focus == boxes[2]));
    stage.focus = null;
    t("stage.focus == null -> " + (stage.focus == null));
    // Taking the focused object off the display list drops the focus.
    var d = new Sprite();
    d.name = "d";
    root.addChild(d);
    stage.focus = d;
    t("stage.focus == d -> " + (stage.focus == d));
    root.removeChild(d);
    t("d removed, stage.focus -> " + (stage.focus == null ? "null" : stage.focus.name));
  }
}
