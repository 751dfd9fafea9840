// A timeline child of the root clip: the test places character 1, bound
// to Hero, at depth 1 with the instance name "hero" (the Haxe movie has
// no such tags; the test adds them). The child's constructor runs first
// and already finds itself as its parent's property "hero"; the document
// class then sees the child.
import flash.display.MovieClip;

@:keep
class Hero extends MovieClip {
  public function new() {
    super();
    var p:Dynamic = parent;
    flash.Lib.trace("hero constructor: parent.hero is this " + (p != null && p.hero == this) + ", name " + name);
  }
}

class PlayHero {
  static function main() {
    var root:Dynamic = flash.Lib.current;
    flash.Lib.trace("main: hero is child " + (root.hero != null && root.hero == root.getChildAt(0)));
    flash.Lib.trace("hero class " + Std.isOfType(root.hero, Hero));
  }
}
