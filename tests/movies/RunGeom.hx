// The geometry classes of flash.geom from script: Point, Rectangle,
// Matrix, Matrix3D, Vector3D and PerspectiveProjection members, their
// text forms, results of script subclasses, and the errors of null
// arguments.
import flash.geom.Matrix;
import flash.geom.Matrix3D;
import flash.geom.PerspectiveProjection;
import flash.geom.Point;
import flash.geom.Rectangle;
import flash.geom.Vector3D;

class TaggedPoint extends Point {
  public var tag:String = "tagged";
}

class TaggedVector extends Vector3D {}

class RunGeom {
  static var out = RunOut.line;

  // Rounded to six decimals, so that single-precision sines print alike.
  static function r(x:Float):String {
    var rounded = Math.round(x * 1e6) / 1e6;
    return Std.string(rounded == 0 ? 0 : rounded);
  }

  static function numbers(v:flash.Vector<Float>):String {
    var parts = [];
    for (i in 0...v.length) parts.push(r(v[i]));
    return parts.join(",");
  }

  static function failure(f:Void->Dynamic):String {
    try {
      return "returned " + Std.string(f());
    } catch (e:Dynamic) {
      return Std.string(e);
    }
  }

  static function main() {
    points();
    rectangles();
    matrices();
    matrices3D();
    vectors();
    projections();
  }

  static function points() {
    var p = new Point(3, 4);
    out("point " + p.length + " " + p + " " + new Point() + " " + new Point(5));
    p.normalize(10);
    out("normalize " + p + " " + new Point(-0.0, 0.5).toString());
    var a = new Point(1, 2), b = new Point(10, 20);
    out("arithmetic " + a.add(b) + " " + a.subtract(b) + " " + a.equals(new Point(1, 2)) + " " + a.equals(b));
    a.offset(1, 1);
    out("static " + a + " " + Point.distance(new Point(1, 1), new Point(4, 5)) + " "
      + Point.interpolate(new Point(10, 0), new Point(0, 0), 0.25) + " " + Point.polar(2, 0));
    var tagged = new TaggedPoint(1, 2);
    var sum = tagged.add(new Point(1, 1));
    out("subclass " + tagged.tag + " " + sum + " " + Std.isOfType(sum, TaggedPoint) + " "
      + Std.isOfType(tagged.clone(), TaggedPoint));
    out("point errors " + failure(function() return a.add(null)) + " | "
      + failure(function() return Point.distance(a, null)));
  }

  static function rectangles() {
    var a = new Rectangle(0, 0, 10, 10), b = new Rectangle(10, 0, 10, 10);
    out("rect " + a.intersects(b) + " " + a.intersection(b) + " " + a.intersection(new Rectangle(20, 0, 5, 5)));
    var r = new Rectangle(0, 0, 100, 100);
    r.top = 10;
    out("top " + r + " " + r.bottom + " " + r.size + " " + r.topLeft + " " + r.bottomRight);
    r.left = 110;
    out("left " + r + " " + r.right + " " + r.isEmpty());
    out("union " + a.union(new Rectangle(20, 20, 0, 5)) + " " + new Rectangle().union(new Rectangle(5, 5, 1, 1)) + " "
      + a.union(new Rectangle(5, -5, 10, 10)));
    var i = new Rectangle(0, 0, 8, 8);
    i.inflate(-5, -5);
    out("contains " + a.contains(0, 0) + " " + a.contains(10, 0) + " " + a.containsRect(a.clone()) + " " + i + " "
      + i.isEmpty());
    out("rect errors " + failure(function() return a.intersection(null)) + " | "
      + failure(function() return a.containsPoint(null)));
  }

  static function matrices() {
    var m = new Matrix(2, 0, 0, 4, 10, 20);
    m.invert();
    var singular = new Matrix(0, 0, 0, 0, 10, 20);
    singular.invert();
    out("invert " + m + " " + singular);
    var moved = new Matrix(1, 0, 0, 1, 5, 0);
    moved.concat(new Matrix(2, 0, 0, 2, 0, 0));
    var box = new Matrix();
    box.createBox(2, 3);
    out("concat " + moved + " " + box + " " + new Matrix(2, 3));
    box.createBox(2, 3);
    out("box " + box + " " + new Matrix(1, 0, 0, 1, 10, 20).transformPoint(new Point(1, 1)) + " "
      + new Matrix(1, 0, 0, 1, 10, 20).deltaTransformPoint(new Point(1, 1)));
    var turned = new Matrix();
    turned.rotate(Math.PI / 2);
    out("rotate " + r(turned.a) + " " + r(turned.b) + " " + r(turned.c) + " " + r(turned.d));
    out("matrix errors " + failure(function() { m.concat(null); return m; }));
  }

  static function matrices3D() {
    var m = new Matrix3D();
    out("matrix3D " + numbers(m.rawData) + " " + m.determinant);
    m.position = new Vector3D(10, 20, 30);
    out("position " + m.position + " " + numbers(m.rawData));
    var turned = new Matrix3D();
    turned.appendRotation(90, Vector3D.Z_AXIS);
    out("rotation " + numbers(turned.rawData));
    turned.identity();
    turned.appendRotation(90, Vector3D.Z_AXIS, new Vector3D(10, 0, 0));
    out("pivot " + r(turned.position.x) + " " + r(turned.position.y) + " " + r(turned.position.z));
    var moved = new Matrix3D();
    moved.appendTranslation(10, 0, 0);
    out("transform " + moved.transformVector(new Vector3D(1, 2, 3, 7)) + " "
      + moved.deltaTransformVector(new Vector3D(1, 2, 3)));
    var raw = new flash.Vector<Float>();
    for (i in 0...16) raw.push(0);
    raw[12] = 5;
    var singular = new Matrix3D(raw);
    out("singular " + singular.invert() + " " + numbers(singular.rawData));
    var inverse = moved.clone();
    out("invert " + inverse.invert() + " " + inverse.position);
    out("matrix3D errors " + failure(function() { m.append(null); return m; }));
  }

  static function vectors() {
    out("vector " + Vector3D.X_AXIS.crossProduct(Vector3D.Y_AXIS) + " " + new Vector3D(1, 2.5, -3, 8));
    var n = new Vector3D(3, 0, 4, 5);
    out("normalize " + n.normalize() + " " + n + " " + n.w);
    var a = new Vector3D(1, 2, 3, 7);
    var sum = a.add(new Vector3D(1, 1, 1, 9));
    out("add " + sum + " " + sum.w + " " + a.clone().w + " " + a.equals(new Vector3D(1, 2, 3, 0)) + " "
      + a.equals(new Vector3D(1, 2, 3, 0), true) + " " + a.nearEquals(a, 0));
    var tagged = new TaggedVector(1, 0, 0);
    out("subclass " + Std.isOfType(tagged.add(a), TaggedVector) + " " + Std.isOfType(tagged.clone(), TaggedVector));
    out("angle " + Vector3D.angleBetween(new Vector3D(1, 1, 1), new Vector3D(1, 1, 1)) + " "
      + r(Vector3D.angleBetween(Vector3D.X_AXIS, Vector3D.Y_AXIS)) + " "
      + Vector3D.distance(new Vector3D(1, 2, 3), new Vector3D(1, 5, 7)));
    out("vector errors " + failure(function() return a.dotProduct(null)));
  }

  static function projections() {
    var p = new PerspectiveProjection();
    out("projection " + p.fieldOfView + " " + p.focalLength + " " + p.projectionCenter);
    out("toMatrix3D " + numbers(p.toMatrix3D().rawData));
  }
}
