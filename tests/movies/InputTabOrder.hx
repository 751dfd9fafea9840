// Traces the focusIn of four button-mode sprites (tab-enabled without a
// tabEnabled setting); the player test feeds it a replayed input file.
// Layout (stage pixels, each 20 x 20): a at (0, 0), b at (0, 40), and in
// the sprite holder c at (0, 80) and d at (0, 120). Escape turns holder's
// tabChildren off; the key F sets stage.focus to a.
import flash.display.Sprite;
import flash.events.FocusEvent;
import flash.events.KeyboardEvent;

class InputTabOrder {
  static function box(parent:Sprite, name:String, y:Float):Sprite {
    var s = new Sprite();
    s.name = name;
    s.y = y;
    s.graphics.beginFill(0x404040);
    s.graphics.drawRect(0, 0, 20, 20);
    s.graphics.endFill();
    s.buttonMode = true;
    s.addEventListener(FocusEvent.FOCUS_IN, function(_) flash.Lib.trace("focusIn " + name));
    parent.addChild(s);
    return s;
  }

  static function main() {
    var root = flash.Lib.current;
    var stage = root.stage;
    var a = box(root, "a", 0);
    box(root, "b", 40);
    var holder = new Sprite();
    root.addChild(holder);
    box(holder, "c", 80);
    box(holder, "d", 120);
    stage.addEventListener(KeyboardEvent.KEY_DOWN, function(e:KeyboardEvent) {
      if (e.keyCode == 27) {
        holder.tabChildren = false;
        flash.Lib.trace("tabChildren off");
      } else if (e.keyCode == 70) {
        stage.focus = a;
      }
    });
  }
}
