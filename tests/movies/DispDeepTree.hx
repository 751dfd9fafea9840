// Trees deeper and wider than any native stack would carry: a chain of
// 100,000 sprites built bottom up (each the only child of the next) gives
// its width, bounds, localToGlobal, hitTestPoint and child-by-name
// answers, its stage and root links after joining and leaving the stage,
// and one addedToStage per sprite to a capture listener on the stage;
// capture listeners added while addedToStage travels a small tree are
// heard by the sprites still to come; a container of 20,000 children
// answers its count and names.
import flash.display.DisplayObject;
import flash.display.Sprite;
import flash.events.Event;
import flash.geom.Point;

class DispDeepTree {
  static var t = flash.Lib.trace;

  static function named(name:String):Sprite {
    var s = new Sprite();
    s.name = name;
    return s;
  }

  static function chain(root:Sprite, n:Int):Void {
    var leaf = named("leaf");
    leaf.graphics.beginFill(0xff0000);
    leaf.graphics.drawRect(0, 0, 10, 10);
    var top:Sprite = leaf;
    for (i in 0...n) {
      var s = named("n" + i);
      s.x = 1;
      s.addChild(top);
      top = s;
    }
    t("built " + n + " stage " + (leaf.stage == null) + " root " + (leaf.root == top));
    var heard = 0;
    var listener = function(e:Event) heard++;
    root.stage.addEventListener(Event.ADDED_TO_STAGE, listener, true);
    root.addChild(top);
    root.stage.removeEventListener(Event.ADDED_TO_STAGE, listener, true);
    t("staged: addedToStage " + heard + " stage " + (leaf.stage == root.stage) + " root " + (leaf.root == root.root));
    t("width " + top.width + " height " + top.height);
    t("bounds " + top.getBounds(root.stage));
    t("localToGlobal " + leaf.localToGlobal(new Point(2, 3)));
    t("globalToLocal " + leaf.globalToLocal(new Point(n + 4, 5)));
    t("hitTestPoint " + top.hitTestPoint(n + 5, 5, true) + " " + top.hitTestPoint(n + 15, 5, true) + " "
      + top.hitTestPoint(n + 5, 5, false) + " " + leaf.hitTestPoint(n - 1, 5, false));
    var inner:Sprite = cast top.getChildByName("n" + (n - 2));
    t("getChildByName " + (inner != null && inner.parent == top) + " " + (top.getChildByName("leaf") == null));
    t("contains " + top.contains(leaf) + " " + leaf.contains(top));
    root.removeChild(top);
    t("unstaged stage " + (leaf.stage == null) + " root " + (leaf.root == top) + " width " + top.width);
  }

  static function lateListeners(root:Sprite):Void {
    var a = named("a"), b = named("b"), c = named("c");
    a.addChild(b);
    b.addChild(c);
    var trail:Array<String> = [];
    function log(where:String) return function(e:Event) {
      var target:DisplayObject = cast e.target;
      trail.push(where + ":" + target.name);
    };
    var onStage = function(e:Event) {
      var target:DisplayObject = cast e.target;
      trail.push("stage:" + target.name);
      // b's listener joins while c's event is in its capture phase; a's
      // while b's event travels.
      if (target.name == "b") a.addEventListener(Event.ADDED_TO_STAGE, log("a"), true);
      if (target.name == "c") b.addEventListener(Event.ADDED_TO_STAGE, log("b"), true);
    };
    root.stage.addEventListener(Event.ADDED_TO_STAGE, onStage, true);
    root.addChild(a);
    root.stage.removeEventListener(Event.ADDED_TO_STAGE, onStage, true);
    t("late capture listeners " + trail.join(" "));
    root.removeChild(a);
  }

  static function wide(root:Sprite, n:Int):Void {
    var c = new Sprite();
    root.addChild(c);
    for (i in 0...n) c.addChild(named("w" + i));
    t("wide " + c.numChildren + " " + c.getChildAt(n - 1).name + " " + c.getChildByName("w" + (n / 2)).name + " "
      + c.getChildIndex(c.getChildByName("w7")));
    c.removeChildAt(0);
    t("wide first gone " + c.numChildren + " " + c.getChildAt(0).name);
  }

  static function main() {
    var root = flash.Lib.current;
    chain(root, 100000);
    lateListeners(root);
    wide(root, 20000);
    t("done");
  }
}
