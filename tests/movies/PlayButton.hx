// Script-made SimpleButtons: the states given to the constructor (values
// that are no display objects ignored), the state setters (an object on a
// display list leaves it) and the flags, one line per case. A button with a 40 x 40 pixel square as its up and
// hit-test states stays at (20, 20) on the stage and traces each click and
// press; input sent from outside clicks it.
import flash.display.DisplayObject;
import flash.display.InteractiveObject;
import flash.display.Shape;
import flash.display.SimpleButton;
import flash.display.Sprite;
import flash.events.MouseEvent;

class PlayButton {
  static function square():Shape {
    var s = new Shape();
    s.graphics.beginFill(0x3366CC);
    s.graphics.drawRect(0, 0, 40, 40);
    s.graphics.endFill();
    return s;
  }

  static function states(b:SimpleButton, objects:Array<DisplayObject>):String {
    var read = [b.upState, b.overState, b.downState, b.hitTestState];
    var out = [];
    for (i in 0...4) {
      var found = read[i] == null ? "null" : "?";
      for (j in 0...objects.length)
        if (read[i] == objects[j]) found = "o" + j;
      out.push(found);
    }
    return out.join(",");
  }

  static function main() {
    var t = flash.Lib.trace;
    var o0 = square(), o1 = new Sprite(), o2 = square(), o3 = new Sprite();
    var all:Array<DisplayObject> = [o0, o1, o2, o3];
    var five:Dynamic = 5;
    var text:Dynamic = "up";

    var bare = new SimpleButton();
    t("new SimpleButton() states -> " + states(bare, all));
    t("new SimpleButton() enabled, useHandCursor, trackAsMenu -> " + bare.enabled + ", " + bare.useHandCursor + ", "
      + bare.trackAsMenu);
    t("new SimpleButton() is an InteractiveObject -> " + Std.is(bare, InteractiveObject));
    t("new SimpleButton(o0, 5) states -> " + states(new SimpleButton(o0, five), all));
    t("new SimpleButton(\"up\", o1) states -> " + states(new SimpleButton(text, o1), all));
    t("new SimpleButton(null, null, o2, o3) states -> " + states(new SimpleButton(null, null, o2, o3), all));
    t("new SimpleButton(o0, o1, o2, o3) states -> " + states(new SimpleButton(o0, o1, o2, o3), all));

    var b = new SimpleButton(o0, o1, o2, o3);
    b.upState = null;
    t("upState = null -> " + states(b, all));
    b.downState = o1;
    b.hitTestState = o2;
    t("downState = o1, hitTestState = o2 -> " + states(b, all));
    b.overState = null;
    b.upState = o3;
    t("overState = null, upState = o3 -> " + states(b, all));

    var flags = new SimpleButton();
    var cases:Array<{name:String, set:Void->Void, read:Void->Bool}> = [
      {name: "useHandCursor = true", set: function() flags.useHandCursor = true, read: function() return flags.useHandCursor},
      {name: "useHandCursor = false", set: function() flags.useHandCursor = false, read: function() return flags.useHandCursor},
      {name: "enabled = false", set: function() flags.enabled = false, read: function() return flags.enabled},
      {name: "enabled = true", set: function() flags.enabled = true, read: function() return flags.enabled},
      {name: "trackAsMenu = true", set: function() flags.trackAsMenu = true, read: function() return flags.trackAsMenu},
      {name: "trackAsMenu = false", set: function() flags.trackAsMenu = false, read: function() return flags.trackAsMenu},
    ];
    for (c in cases) {
      c.set();
      t(c.name + " -> " + c.read());
    }
    t("soundTransform -> " + flags.soundTransform);

    var root = flash.Lib.current;
    var onStage = new Sprite();
    root.addChild(onStage);
    var count = root.numChildren;
    new SimpleButton().upState = onStage;
    t("upState = a sprite on the stage: parent, children the root lost -> " + onStage.parent + ", "
      + (count - root.numChildren));

    var up = square();
    var button = new SimpleButton(up, null, null, up);
    button.x = 20;
    button.y = 20;
    root.addChild(button);
    t("button on the stage: width, height -> " + button.width + ", " + button.height);
    button.addEventListener(MouseEvent.MOUSE_DOWN, function(e:MouseEvent) t("mouseDown"));
    button.addEventListener(MouseEvent.CLICK, function(e:MouseEvent) t("click at " + e.localX + ", " + e.localY));
  }
}
