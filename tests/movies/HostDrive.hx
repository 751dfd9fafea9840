// A movie that a host drives in process. The root clip's class is sealed,
// so its members sit on the class's prototype: onPaused, which traces its
// arguments, n = 5, a.b.c = 42, and callHost, which calls the host's
// function a.hostFn with 1 and "two" and traces its answer. The root clip
// has a child sprite named hero.
import flash.display.Sprite;

class HostDrive {
  static function main() {
    var root:Dynamic = flash.Lib.current;
    var members:Dynamic = untyped Type.getClass(root).prototype;
    var out:Dynamic = untyped __global__["trace"];
    members.onPaused = function(?a:Dynamic, ?b:Dynamic, ?c:Dynamic) out(a, b, c);
    members.n = 5;
    members.a = {b: {c: 42}};
    members.callHost = function() {
      var answer:Dynamic = root.a.hostFn(1, "two");
      out("host answered", answer);
      return answer;
    };
    var hero = new Sprite();
    hero.name = "hero";
    root.addChild(hero);
    out("ready", root.n, root.a.b.c);
  }
}
