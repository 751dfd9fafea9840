// A timeline button whose states hold a clip runs a nested frame while it
// is constructed. The test wraps this movie: character 6, a clip with
// class DispNestedHolder, holds on its first frame the kid "k1" (depth 1,
// character 5, class DispNestedKid), the button "btn" (depth 3, character
// 3, class DispNestedButton, a clip in its states), the button "plain"
// (depth 5, character 4, a shape in its states) and the kid "k2" (depth
// 7); the root's second frame places the holder (depth 1) and an unnamed
// kid (depth 3). Between the property "btn" and its constructor the
// button's nested frame constructs the kid beside the holder, runs the
// frame-constructed phase with the holder's frame script (the later
// children still wait) and the exit frame; the shape button runs none.
import flash.display.DisplayObject;
import flash.display.DisplayObjectContainer;
import flash.display.MovieClip;
import flash.display.SimpleButton;
import flash.events.Event;

class DispNestedKid extends MovieClip {
  public function new() {
    flash.Lib.trace("kid " + (Std.isOfType(parent, DispNestedHolder) ? name : "beside the holder"));
    super();
  }
}

class DispNestedButton extends SimpleButton {
  public function new() {
    flash.Lib.trace("button " + name + " before super: holder's btn " + DispNestedFrame.describe(untyped parent.btn));
    super();
    flash.Lib.trace("button " + name + " after super");
  }
}

class DispNestedHolder extends MovieClip {
  public var k1:DisplayObject;
  public var btn:DisplayObject;
  public var plain:DisplayObject;
  public var k2:DisplayObject;

  public function new() {
    addFrameScript(0, function() {
      flash.Lib.trace("holder frame script: " + DispNestedFrame.children(this) + " btn " +
        DispNestedFrame.describe(btn) + " plain " + DispNestedFrame.describe(plain) + " k2 " +
        DispNestedFrame.describe(k2));
    });
    flash.Lib.trace("holder before super: " + DispNestedFrame.children(this));
    super();
    flash.Lib.trace("holder after super: " + DispNestedFrame.children(this));
  }
}

class DispNestedFrame {
  public static function describe(d:DisplayObject):String {
    if (d == null) return "null";
    if (Std.isOfType(d, DispNestedKid)) return "kid " + d.name;
    return Std.isOfType(d, SimpleButton) ? "button" : "clip";
  }

  public static function children(c:DisplayObjectContainer):String {
    var out = [];
    for (i in 0...c.numChildren) out.push(describe(c.getChildAt(i)));
    return c.numChildren + " [" + out.join(", ") + "]";
  }

  static function main() {
    var root = flash.Lib.current;
    root.addEventListener(Event.FRAME_CONSTRUCTED, function(e:Event) flash.Lib.trace("root frameConstructed"));
    root.addEventListener(Event.EXIT_FRAME, function(e:Event) flash.Lib.trace("root exitFrame"));
  }
}
