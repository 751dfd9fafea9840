// Traces the target of each press on the stage, the roll events of two
// sprites and the focus events of one: the player test feeds it a
// replayed input file. Layout (stage pixels):
//   outer    0..200 x 0..100, its own drawing; children, bottom to top:
//     normal    0..100 x 0..100 through a shape child
//     off      10..40  x 0..30, mouseEnabled false, a shape child
//     offParent 60..90 x 0..30, mouseEnabled false, holding inner 60..80 x 0..20
//     a circle shape at (50, 80), radius 15
//   masked   0..100 x 150..200, masked by a shape 0..50 x 150..200 that
//            lies in holder, a sprite above it
//   pass     250..300 x 0..50, rollOver and rollOut heard
//   tab      250..300 x 100..150, tab index 1 (the only one), roll and
//            focus events heard
//   in the row 220..260, focusIn heard: modeOnly 0..40 (button mode,
//   tabEnabled false), buttonOff 50..90 (a SimpleButton, tabEnabled
//   false), buttonOn 100..140 (a SimpleButton) and tabOn 150..190
//   (tabEnabled true)
//   zone     330..390 x 150..210, a sprite whose drawing is a shape child
//   drag     310..330 x 260..280, dragged while pressed; its release
//            traces its dropTarget
import flash.display.InteractiveObject;
import flash.display.Shape;
import flash.display.SimpleButton;
import flash.display.Sprite;
import flash.events.FocusEvent;
import flash.events.MouseEvent;

class InputPicks {
  static function box(parent:Sprite, name:String, x:Float, y:Float, w:Float, h:Float, withShape:Bool):Sprite {
    var s = new Sprite();
    s.name = name;
    s.x = x;
    s.y = y;
    if (withShape) {
      var shape = new Shape();
      shape.graphics.beginFill(0x808080);
      shape.graphics.drawRect(0, 0, w, h);
      shape.graphics.endFill();
      s.addChild(shape);
    } else {
      s.graphics.beginFill(0x404040);
      s.graphics.drawRect(0, 0, w, h);
      s.graphics.endFill();
    }
    parent.addChild(s);
    return s;
  }

  static function main() {
    var t = flash.Lib.trace;
    var root = flash.Lib.current;
    var stage = root.stage;

    var outer = box(root, "outer", 0, 0, 200, 100, false);
    box(outer, "normal", 0, 0, 100, 100, true);
    box(outer, "off", 10, 0, 30, 30, true).mouseEnabled = false;
    var offParent = box(outer, "offParent", 60, 0, 30, 30, true);
    offParent.mouseEnabled = false;
    box(offParent, "inner", 0, 0, 20, 20, true);
    var circle = new Shape();
    circle.graphics.beginFill(0xFF0000);
    circle.graphics.drawCircle(0, 0, 15);
    circle.graphics.endFill();
    circle.x = 50;
    circle.y = 80;
    outer.addChild(circle);

    var masked = box(root, "masked", 0, 150, 100, 50, false);
    var holder = new Sprite();
    holder.name = "holder";
    root.addChild(holder);
    var mask = new Shape();
    mask.graphics.beginFill(0);
    mask.graphics.drawRect(0, 150, 50, 50);
    mask.graphics.endFill();
    holder.addChild(mask);
    masked.mask = mask;

    var pass = box(root, "pass", 250, 0, 50, 50, false);
    var tab = box(root, "tab", 250, 100, 50, 50, false);
    tab.tabIndex = 1;
    for (s in [pass, tab]) {
      var name = s.name;
      s.addEventListener(MouseEvent.ROLL_OVER, function(e:MouseEvent) t("rollOver " + name));
      s.addEventListener(MouseEvent.ROLL_OUT, function(e:MouseEvent) t("rollOut " + name));
    }
    tab.addEventListener(FocusEvent.FOCUS_IN, function(e:FocusEvent) t("focusIn tab"));
    tab.addEventListener(FocusEvent.FOCUS_OUT, function(e:FocusEvent) t("focusOut tab"));

    var modeOnly = box(root, "modeOnly", 0, 220, 40, 40, false);
    modeOnly.buttonMode = true;
    modeOnly.tabEnabled = false;
    var row:Array<InteractiveObject> = [modeOnly];
    for (name in ["buttonOff", "buttonOn"]) {
      var face = new Sprite();
      face.graphics.beginFill(0x00FF00);
      face.graphics.drawRect(0, 0, 40, 40);
      face.graphics.endFill();
      var button = new SimpleButton(face, face, face, face);
      button.name = name;
      button.x = name == "buttonOff" ? 50 : 100;
      button.y = 220;
      root.addChild(button);
      row.push(button);
    }
    row[1].tabEnabled = false;
    var tabOn = box(root, "tabOn", 150, 220, 40, 40, false);
    tabOn.tabEnabled = true;
    row.push(tabOn);
    for (o in row) {
      var name = o.name;
      o.addEventListener(FocusEvent.FOCUS_IN, function(e:FocusEvent) t("focusIn " + name));
    }

    var zone = new Sprite();
    zone.name = "zone";
    var zoneShape = new Shape();
    zoneShape.name = "zoneShape";
    zoneShape.graphics.beginFill(0x0000FF);
    zoneShape.graphics.drawRect(330, 150, 60, 60);
    zoneShape.graphics.endFill();
    zone.addChild(zoneShape);
    root.addChild(zone);
    var drag = box(root, "drag", 310, 260, 20, 20, false);
    drag.addEventListener(MouseEvent.MOUSE_DOWN, function(e:MouseEvent) drag.startDrag());
    drag.addEventListener(MouseEvent.MOUSE_UP, function(e:MouseEvent) {
      drag.stopDrag();
      var target:Dynamic = drag.dropTarget;
      t("dropTarget " + (target == null ? "null" : target.name));
    });

    stage.addEventListener(FocusEvent.KEY_FOCUS_CHANGE, function(e:FocusEvent) {
      var target:Dynamic = e.target;
      var related:Dynamic = e.relatedObject;
      t("keyFocusChange " + (target == stage ? "stage" : target.name) + " " + (related == null ? "null" : related.name));
    });
    stage.addEventListener(MouseEvent.MOUSE_DOWN, function(e:MouseEvent) {
      var target:Dynamic = e.target;
      t("down " + e.stageX + " " + e.stageY + " " + (target == stage ? "stage" : target.name));
    });
  }
}
