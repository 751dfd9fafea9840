// Bounds and hit tests over drawn content. The test wraps this movie so
// that the root timeline places, unnamed, two copies of a clip whose only
// child is a filled right triangle with corners (0,0), (5,0) and (0,5):
// the first at x = 10, the second at x = 15, so that their boxes share
// one edge.
import flash.display.DisplayObject;
import flash.geom.Rectangle;

class PlayBounds {
  static var t = flash.Lib.trace;

  static function round(v:Float):Float return Math.round(v * 10) / 10;

  static function rect(r:Rectangle):String return r.x + "," + r.y + "," + r.width + "," + r.height;

  static function main() {
    var root = flash.Lib.current;
    var a:DisplayObject = root.getChildAt(0);
    var b:DisplayObject = root.getChildAt(1);
    t("children " + root.numChildren + " at " + a.x + " " + b.x + " size " + a.width + "x" + a.height);
    t("bounds local " + rect(a.getBounds(null)) + " self " + rect(a.getBounds(a)) + " in root " + rect(a.getBounds(root))
      + " rect " + rect(a.getRect(root)));
    b.scaleX = 2;
    t("bounds in scaled " + rect(a.getBounds(b)) + " back " + rect(b.getBounds(a)));
    b.scaleX = 1;
    t("edge " + a.hitTestObject(b) + " " + b.hitTestObject(a));
    b.x = 15.05;
    t("apart " + a.hitTestObject(b));
    b.x = 15;
    // (14, 4) lies in the box of a but outside its triangle.
    t("point inside " + a.hitTestPoint(11, 1) + " " + a.hitTestPoint(11, 1, true) + " corner " + a.hitTestPoint(14, 4)
      + " " + a.hitTestPoint(14, 4, true) + " outside " + a.hitTestPoint(16, 1));
    t("stage extent " + root.stage.width + "x" + root.stage.height);
    // With a 3D transform the point is un-projected onto the triangle's
    // plane first. At z = 0 the plane is the stage's; at z = 100 the
    // triangle shrinks toward the stage centre (275, 200 in the wrapped
    // movie) by about 0.84 (the default 55 degree field of view): its
    // corners show near (52.2, 31.8), (56.4, 31.8) and (52.2, 36.0).
    a.z = 0;
    t("3D point inside " + a.hitTestPoint(11, 1, true) + " corner " + a.hitTestPoint(14, 4, true) + " outside "
      + a.hitTestPoint(16, 1) + " sibling " + b.hitTestPoint(16, 1, true));
    a.z = 100;
    var o = a.localToGlobal(new flash.geom.Point(0, 0)), e = a.localToGlobal(new flash.geom.Point(5, 5));
    t("3D far corners " + round(o.x) + "," + round(o.y) + " " + round(e.x) + "," + round(e.y) + " inside "
      + a.hitTestPoint(53, 32.5, true) + " box only " + a.hitTestPoint(56, 36, true) + " " + a.hitTestPoint(56, 36)
      + " where it was " + a.hitTestPoint(11, 1, true));
  }
}
