// Constructors of timeline symbols. The test wraps this movie: character 1,
// a two-frame clip with class DispCtorHolder, holds on its first frame the
// clips "a" (depth 1) and "b" (depth 3) of character 2 (class DispCtorKid)
// and an unnamed empty clip of character 3 (depth 2), and adds "c" and "d"
// (depths 5 and 7) on its second; the root's first frame places character
// 1. The constructors print what the holder holds before and after
// super(), and what a kid's parent holds; the first enterFrame makes a
// holder from script.
import flash.display.DisplayObject;
import flash.display.DisplayObjectContainer;
import flash.display.MovieClip;
import flash.events.Event;

class DispCtorKid extends MovieClip {
  public function new() {
    flash.Lib.trace("kid " + name + " before super: parent " + DispCtorChildren.children(parent));
    super();
    addEventListener(Event.ADDED, function(e:Event) if (e.target == this) flash.Lib.trace("kid " + name + " added"));
    flash.Lib.trace("kid " + name + " after super");
  }
}

class DispCtorHolder extends MovieClip {
  public var a:DisplayObject;
  public var b:DisplayObject;
  public var c:DisplayObject;
  public var d:DisplayObject;

  public function new() {
    flash.Lib.trace("holder before super: " + DispCtorChildren.children(this) + " a " + DispCtorChildren.describe(a));
    super();
    flash.Lib.trace("holder after super: " + DispCtorChildren.children(this) + " a " + DispCtorChildren.describe(a));
  }
}

class DispCtorChildren {
  public static function describe(d:DisplayObject):String {
    if (d == null) return "null";
    return Std.isOfType(d, DispCtorKid) ? "kid " + d.name : "clip";
  }

  public static function children(c:DisplayObjectContainer):String {
    if (c == null) return "none";
    var out = [];
    for (i in 0...c.numChildren) out.push(describe(c.getChildAt(i)));
    return c.numChildren + " [" + out.join(", ") + "]";
  }

  static function main() {
    var root = flash.Lib.current;
    root.addEventListener(Event.ENTER_FRAME, function f(e:Event) {
      root.removeEventListener(Event.ENTER_FRAME, f);
      var holder:DisplayObjectContainer = cast root.getChildAt(0);
      flash.Lib.trace("timeline holder: " + Std.isOfType(holder, DispCtorHolder) + " " + children(holder));
      flash.Lib.trace("script holder: " + children(new DispCtorHolder()));
      flash.Lib.trace("done");
    });
  }
}
