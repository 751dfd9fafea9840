// Touch points and the pointer's over and out changes as listeners see
// them. A parent at (0, 0) holds "a", a 20 x 20 pixel square at (10, 10)
// scaled 2 (stage 10 to 50); "b", a 40 x 40 square, sits beside it at
// (100, 10). The first frame asks for touch-point events; input sent
// from outside then traces each touchBegin at "a" and at the parent, and
// each mouseOver and mouseOut with its related object.
import flash.display.Sprite;
import flash.events.Event;
import flash.events.MouseEvent;
import flash.events.TouchEvent;
import flash.ui.Multitouch;
import flash.ui.MultitouchInputMode;

class PlayTouch {
  static function square(name:String, size:Float):Sprite {
    var s = new Sprite();
    s.name = name;
    s.graphics.beginFill(0x3366CC);
    s.graphics.drawRect(0, 0, size, size);
    s.graphics.endFill();
    return s;
  }

  static function nameOf(o:Dynamic):String {
    return o == null ? "null" : o.name;
  }

  static function main() {
    var root = flash.Lib.current;
    var t = flash.Lib.trace;
    var parent = new Sprite();
    parent.name = "parent";
    var a = square("a", 20);
    a.x = 10;
    a.y = 10;
    a.scaleX = 2;
    a.scaleY = 2;
    var b = square("b", 40);
    b.x = 100;
    b.y = 10;
    parent.addChild(a);
    root.addChild(parent);
    root.addChild(b);

    a.addEventListener(TouchEvent.TOUCH_BEGIN, function(e:TouchEvent) {
      t("touchBegin at a: local " + e.localX + ", " + e.localY + " stage " + e.stageX + ", " + e.stageY + " primary "
        + e.isPrimaryTouchPoint + " phase " + e.eventPhase);
    });
    parent.addEventListener(TouchEvent.TOUCH_BEGIN, function(e:TouchEvent) {
      t("touchBegin at parent: target " + nameOf(e.target) + " phase " + e.eventPhase + " bubbles " + e.bubbles);
    });
    for (s in [a, b]) {
      s.addEventListener(MouseEvent.MOUSE_OVER, function(e:MouseEvent) {
        t("mouseOver " + s.name + " related " + nameOf(e.relatedObject));
      });
      s.addEventListener(MouseEvent.MOUSE_OUT, function(e:MouseEvent) {
        t("mouseOut " + s.name + " related " + nameOf(e.relatedObject));
      });
    }

    // The host's multitouch support is in place from the first frame.
    var ask:Event->Void = null;
    ask = function(_) {
      root.removeEventListener(Event.ENTER_FRAME, ask);
      Multitouch.inputMode = MultitouchInputMode.TOUCH_POINT;
      t("inputMode -> " + Multitouch.inputMode);
    };
    root.addEventListener(Event.ENTER_FRAME, ask);
  }
}
