// A chain of 100,000 sprites (each the only child of the next) whose
// innermost one draws 10..20 x 10..20 on the stage, the outermost with
// mouseChildren off (so that one roll event, not one per sprite, follows):
// the player test moves the pointer onto the drawing and clicks, then
// clicks beside it. The pick has to reach the innermost drawing.
import flash.display.Sprite;
import flash.events.MouseEvent;

class InputDeepChain {
  static function main() {
    var t = flash.Lib.trace;
    var root = flash.Lib.current;
    var stage = root.stage;
    var n = 100000;
    var leaf = new Sprite();
    leaf.name = "leaf";
    leaf.graphics.beginFill(0xff0000);
    leaf.graphics.drawRect(10, 10, 10, 10);
    var top:Sprite = leaf;
    for (i in 0...n) {
      var s = new Sprite();
      s.name = "n" + i;
      s.addChild(top);
      top = s;
    }
    top.mouseChildren = false;
    root.addChild(top);
    var name = function(o:Dynamic) return o == stage ? "stage" : o.name;
    top.addEventListener(MouseEvent.ROLL_OVER, function(e:MouseEvent) t("rollOver " + name(e.target)));
    top.addEventListener(MouseEvent.ROLL_OUT, function(e:MouseEvent) t("rollOut " + name(e.target)));
    stage.addEventListener(MouseEvent.MOUSE_OVER, function(e:MouseEvent) t("mouseOver " + name(e.target)));
    stage.addEventListener(MouseEvent.CLICK,
                           function(e:MouseEvent) t("click " + e.stageX + " " + e.stageY + " " + name(e.target)));
    t("built " + n);
  }
}
