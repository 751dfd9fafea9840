// flash.geom.Transform over real display objects: the matrix in pixels
// both ways (with the geometry properties following it), the colour
// transform round trip, the matrix and colour transform concatenated
// through a scaled parent, two reads giving two objects that view one
// display object, the transform setter copying another object's state,
// the 3D matrix bound to its object, the perspective record, the
// exact 2D path of a 3D object's siblings, and the null cases.
import flash.display.Sprite;
import flash.geom.ColorTransform;
import flash.geom.Matrix;
import flash.geom.Matrix3D;
import flash.geom.PerspectiveProjection;
import flash.geom.Transform;

class PlayTransform {
  static var t = flash.Lib.trace;

  static function r(v:Float):Float return Math.round(v * 1000) / 1000;

  static function mat(m:Matrix):String
    return m == null ? "null" : r(m.a) + "," + r(m.b) + "," + r(m.c) + "," + r(m.d) + "," + r(m.tx) + "," + r(m.ty);

  static function color(c:ColorTransform):String
    return c == null ? "null" : r(c.redMultiplier) + "," + r(c.greenMultiplier) + "," + r(c.blueMultiplier) + ","
      + r(c.alphaMultiplier) + "," + r(c.redOffset) + "," + r(c.greenOffset) + "," + r(c.blueOffset) + ","
      + r(c.alphaOffset);

  static function geom(s:Sprite):String
    return r(s.x) + " " + r(s.y) + " scale " + r(s.scaleX) + " " + r(s.scaleY) + " rotation " + r(s.rotation);

  static function show(v:Dynamic):String return v == null ? "null" : Std.string(v);

  static function errorId(f:Void->Void):String {
    try {
      f();
    } catch (e:flash.errors.Error) {
      return Std.string(e.errorID);
    }
    return "none";
  }

  static function matrices(root:Sprite):Void {
    var s = new Sprite();
    root.addChild(s);
    s.x = 10;
    s.y = 5.5;
    s.scaleX = 2;
    t("matrix " + mat(s.transform.matrix));
    s.transform.matrix = new Matrix(1, 0, 0, 1, 10, 0);
    t("set identity tx 10 " + geom(s));
    s.transform.matrix = new Matrix(0, 2, -1, 0, 3, 4);
    t("set quarter turn " + geom(s) + " reads " + mat(s.transform.matrix));
    s.transform.matrix = null;
    t("null keeps " + mat(s.transform.matrix));
    // The properties keep working on the assigned matrix.
    s.x = 7;
    t("then x 7 " + mat(s.transform.matrix));
  }

  static function colors(root:Sprite):Void {
    var s = new Sprite();
    root.addChild(s);
    var c = new ColorTransform(0.5, 1, 2, 0.25, 255, -10, 0, 0);
    s.transform.colorTransform = c;
    c.redOffset = 0;
    t("colorTransform " + color(s.transform.colorTransform) + " alpha " + s.alpha);
    s.alpha = 0.75;
    t("alpha setter shows " + color(s.transform.colorTransform));
    s.transform.colorTransform = null;
    t("null is identity " + color(s.transform.colorTransform));
  }

  static function concatenated(root:Sprite):Void {
    var parent = new Sprite(), child = new Sprite();
    root.addChild(parent);
    parent.addChild(child);
    parent.x = 5;
    parent.scaleX = 2;
    parent.scaleY = 3;
    child.x = 10;
    child.y = 1;
    parent.alpha = 0.5;
    child.transform.colorTransform = new ColorTransform(1, 1, 1, 0.5, 10, 0, 0, 0);
    parent.transform.colorTransform = new ColorTransform(2, 1, 1, 0.5, 1, 0, 0, 0);
    t("concatenated " + mat(child.transform.concatenatedMatrix) + " own " + mat(child.transform.matrix));
    t("concatenated color " + color(child.transform.concatenatedColorTransform));
    var free = new Sprite();
    free.x = 3;
    t("off the list " + mat(free.transform.concatenatedMatrix));
  }

  static function identity(root:Sprite):Void {
    var s = new Sprite();
    root.addChild(s);
    var a = s.transform, b = s.transform;
    t("two reads same " + (a == b));
    a.matrix = new Matrix(1, 0, 0, 1, 4, 0);
    t("other read sees " + mat(b.matrix) + " x " + s.x);
    var other = new Sprite();
    other.x = 20;
    other.rotation = 90;
    other.transform.colorTransform = new ColorTransform(1, 1, 1, 0.5, 0, 30, 0, 0);
    s.transform = other.transform;
    t("copied " + mat(s.transform.matrix) + " color " + color(s.transform.colorTransform));
    other.x = 50;
    t("copy is not a link " + r(s.x));
    t("null transform " + errorId(function() s.transform = null));
    var made = new Transform(s);
    t("script Transform " + mat(made.matrix) + " " + show(made.matrix3D) + " " + show(made.pixelBounds) + " "
      + show(made.perspectiveProjection));
    made.matrix = new Matrix(3, 0, 0, 3, 0, 0);
    t("script Transform changes nothing " + r(s.scaleX));
  }

  static function threeD(root:Sprite):Void {
    var s = new Sprite();
    root.addChild(s);
    s.x = 2;
    var m = s.transform.matrix3D;
    t("matrix3D of 2D " + (m != null) + " position " + r(m.position.x) + "," + r(m.position.y));
    m.appendTranslation(5, 0, 0);
    t("bound matrix3D moves " + r(s.x));
    var n = new Matrix3D();
    n.appendScale(2, 1, 1);
    n.appendTranslation(1, 2, 3);
    s.transform.matrix3D = n;
    t("set matrix3D " + r(s.x) + " " + r(s.y) + " " + r(s.z) + " scale " + r(s.scaleX));
    var turned = new Sprite();
    turned.rotationX = 30;
    turned.rotationY = 20;
    turned.rotation = 10;
    turned.scaleY = 3;
    var w = new Sprite();
    w.transform.matrix3D = turned.transform.matrix3D;
    t("angles through matrix3D " + Math.round(w.rotationX) + " " + Math.round(w.rotationY) + " " + Math.round(w.rotation)
      + " scaleY " + r(w.scaleY));
    s.transform.matrix3D = null;
    t("null matrix3D " + r(s.x) + " " + r(s.z) + " scale " + r(s.scaleX));
    t("relative null " + errorId(function() s.transform.getRelativeMatrix3D(null)));
    var rel = s.transform.getRelativeMatrix3D(root);
    t("relative to root " + (rel != null));
    t("perspective none " + show(s.transform.perspectiveProjection));
    s.transform.perspectiveProjection = new PerspectiveProjection();
    var p = s.transform.perspectiveProjection;
    t("perspective set " + (p != null) + " fov " + r(p.fieldOfView));
    t("pixelBounds empty " + show(s.transform.pixelBounds));
  }

  // A child with z makes only itself 3D: its sibling and the parent keep
  // exact 2D matrices (printed unrounded).
  static function siblings(root:Sprite):Void {
    var group = new Sprite();
    root.addChild(group);
    group.x = 0.55;
    var deep = new Sprite();
    deep.z = 10;
    group.addChild(deep);
    var sibling = new Sprite();
    sibling.x = 0.35;
    group.addChild(sibling);
    t("3D sibling localToGlobal " + sibling.localToGlobal(new flash.geom.Point(11, 1)));
    t("3D sibling globalToLocal " + sibling.globalToLocal(new flash.geom.Point(11.9, 1)));
  }

  // The root's projection: an unset or (0, 0) centre reads as the middle
  // of the frame, and the focal length follows the frame's width.
  static function rootProjection(root:Sprite):Void {
    var w = root.stage.stageWidth;
    var h = root.stage.stageHeight;
    var p = root.transform.perspectiveProjection;
    t("root perspective fov " + r(p.fieldOfView) + " focal " + r(p.focalLength) + " expected "
      + r(w * 0.5 / Math.tan(55 * 0.5 * Math.PI / 180)));
    t("root perspective centre " + r(p.projectionCenter.x) + "," + r(p.projectionCenter.y) + " frame middle "
      + (w / 2) + "," + (h / 2));
    var set = new PerspectiveProjection();
    set.fieldOfView = 90;
    set.projectionCenter = new flash.geom.Point(0, 0);
    root.transform.perspectiveProjection = set;
    var back = root.transform.perspectiveProjection;
    t("root perspective fov 90 focal " + r(back.focalLength) + " expected " + r(w * 0.5));
    t("root perspective (0,0) centre " + r(back.projectionCenter.x) + "," + r(back.projectionCenter.y));
    var child = new Sprite();
    root.addChild(child);
    var own = new PerspectiveProjection();
    own.projectionCenter = new flash.geom.Point(0, 0);
    child.transform.perspectiveProjection = own;
    var c = child.transform.perspectiveProjection.projectionCenter;
    t("child perspective (0,0) centre " + r(c.x) + "," + r(c.y));
    root.removeChild(child);
    var staged = root.stage.transform.perspectiveProjection;
    t("stage perspective centre " + r(staged.projectionCenter.x) + "," + r(staged.projectionCenter.y));
  }

  // Pixel bounds round each edge and size half away from zero.
  static function pixelBounds(root:Sprite):Void {
    var cases = [[0, 0, 10.5, 10.5], [-10.5, -10.5, 10.5, 10.5], [0.25, 0.75, 3.5, 2.25]];
    for (c in cases) {
      var s = new flash.display.Shape();
      s.graphics.beginFill(0xFF0000);
      s.graphics.drawRect(c[0], c[1], c[2], c[3]);
      s.graphics.endFill();
      root.addChild(s);
      t("pixelBounds of rect " + c.join(",") + " -> " + s.transform.pixelBounds);
      root.removeChild(s);
    }
    var moved = new flash.display.Shape();
    moved.graphics.beginFill(0);
    moved.graphics.drawRect(0, 0, 10, 10);
    moved.x = 5.5;
    moved.scaleX = 2;
    t("pixelBounds of a moved, scaled 10 square -> " + moved.transform.pixelBounds);
  }

  static function main() {
    var root = flash.Lib.current;
    matrices(root);
    colors(root);
    concatenated(root);
    identity(root);
    threeD(root);
    siblings(root);
    rootProjection(root);
    pixelBounds(root);
    t("done");
  }
}
