// Timeline children made by the player: the test adds character 2, bound
// to Holder and placed unnamed on the root clip, whose first frame places
// character 1, bound to Hero, with the instance name "hero" (the Haxe
// movie has no such tags). The child's constructor already finds itself
// as its parent's property "hero"; the parent's constructor, after super,
// finds the child.
import flash.display.MovieClip;

@:keep
class Hero extends MovieClip {
  public function new() {
    super();
    var p:Dynamic = parent;
    flash.Lib.trace("hero constructor: parent.hero is this " + (p != null && p.hero == this) + ", name " + name);
  }
}

@:keep
class Holder extends MovieClip {
  public var hero:Hero;

  public function new() {
    super();
    flash.Lib.trace("holder constructor: hero " + (hero != null) + ", children " + numChildren);
  }
}

class PlayHero {
  static function main() {
    var root = flash.Lib.current;
    var holder:Holder = cast root.getChildAt(0);
    flash.Lib.trace("main: holder " + Std.isOfType(holder, Holder) + ", hero " + Std.isOfType(holder.hero, Hero));
  }
}
