// flash.display.Graphics over Shape and Sprite: filled rectangles and
// circles measured through getBounds and hit tests, the argument errors,
// one Graphics per owner, the empty shape of a new Shape, rounded
// rectangles, ellipses, curves, lines and gradients reaching the bounds
// (getRect without the strokes, exact unrounded values),
// and clear emptying them.
import flash.display.GradientType;
import flash.display.Graphics;
import flash.display.Shape;
import flash.display.Sprite;
import flash.geom.Matrix;
import flash.geom.Rectangle;

class PlayGraphics {
  static var t = flash.Lib.trace;

  static function r(v:Float):Float return Math.round(v * 100) / 100;

  static function raw(b:Rectangle):String return b.x + "," + b.y + "," + b.width + "," + b.height;

  static function box(b:Rectangle):String return r(b.x) + "," + r(b.y) + "," + r(b.width) + "," + r(b.height);

  static function errorId(f:Void->Void):String {
    try {
      f();
    } catch (e:flash.errors.Error) {
      return Std.string(e.errorID);
    }
    return "none";
  }

  static function drawn(root:Sprite, f:Graphics->Void):Shape {
    var s = new Shape();
    root.addChild(s);
    f(s.graphics);
    return s;
  }

  static function main() {
    var root = flash.Lib.current;
    var s = drawn(root, function(g) {
      g.beginFill(0xFF0000);
      g.drawRect(0, 0, 100, 50);
      g.endFill();
    });
    t("rect bounds -> " + box(s.getBounds(null)));
    t("hit 50,25 -> " + s.hitTestPoint(50, 25, true));
    t("hit 150,25 -> " + s.hitTestPoint(150, 25, true));
    t("circle bounds -> " + box(drawn(root, function(g) {
      g.beginFill(0xFF);
      g.drawCircle(0, 0, 10);
    }).getBounds(null)));
    t("ellipse bounds -> " + box(drawn(root, function(g) {
      g.beginFill(0xFF);
      g.drawEllipse(10, 20, 40, 10);
    }).getBounds(null)));
    t("round rect bounds -> " + box(drawn(root, function(g) {
      g.beginFill(0xFF);
      g.drawRoundRect(5, 5, 100, 50, 20);
    }).getBounds(null)));
    t("round rect complex bounds -> " + box(drawn(root, function(g) {
      g.beginFill(0xFF);
      g.drawRoundRectComplex(0, 0, 30, 20, 2, 4, 6, 8);
    }).getBounds(null)));
    t("curve bounds -> " + box(drawn(root, function(g) {
      g.beginFill(0xFF);
      g.moveTo(0, 0);
      g.curveTo(50, 100, 100, 0);
      g.endFill();
    }).getBounds(null)));
    t("line bounds -> " + box(drawn(root, function(g) {
      g.lineStyle(4, 0xFF);
      g.moveTo(10, 10);
      g.lineTo(90, 10);
    }).getBounds(null)));
    t("gradient bounds -> " + box(drawn(root, function(g) {
      var m = new Matrix();
      m.createGradientBox(60, 60);
      g.beginGradientFill(GradientType.RADIAL, [0xFF0000, 0xFF], [1, 1], [0, 255], m, flash.display.SpreadMethod.PAD, flash.display.InterpolationMethod.LINEAR_RGB, 0.5);
      g.drawRect(0, 0, 60, 60);
      g.endFill();
    }).getBounds(null)));

    var early = new Shape();
    early.graphics.beginFill(0xFF);
    early.graphics.drawRect(1, 2, 3, 4);
    t("drawn before added bounds -> " + box(early.getBounds(null)));
    root.addChild(early);
    t("then added bounds -> " + box(early.getBounds(null)));
    var g = new Shape().graphics;
    t("drawRect NaN width -> " + errorId(function() g.drawRect(0, 0, Math.NaN, 1)));
    t("drawRect NaN x -> " + errorId(function() g.drawRect(Math.NaN, 0, 1, 1)));
    t("drawRoundRect NaN ellipse -> " + errorId(function() g.drawRoundRect(0, 0, 1, 1, Math.NaN)));
    t("drawRoundRectComplex 7 args -> " + errorId(function() Reflect.callMethod(g, Reflect.field(g, "drawRoundRectComplex"), [0, 0, 1, 1, 1, 1, 1])));
    t("drawRoundRectComplex NaN radius -> " + errorId(function() g.drawRoundRectComplex(0, 0, 1, 1, 1, Math.NaN, 1, 1)));
    t("gradient conic -> " + errorId(function() g.beginGradientFill(cast "conic", [0], [1], [0])));
    t("gradient not arrays -> " + errorId(function() g.beginGradientFill(GradientType.LINEAR, null, null, null)));

    var shape = new Shape();
    t("graphics twice same -> " + (shape.graphics == shape.graphics));
    t("new shape bounds -> " + box(shape.getBounds(null)));
    root.addChild(shape);
    t("added undrawn bounds -> " + box(shape.getBounds(shape)));
    var sprite = new Sprite();
    t("sprite graphics twice same -> " + (sprite.graphics == sprite.graphics));
    sprite.graphics.beginFill(0xFF00);
    sprite.graphics.drawRect(-5, -5, 10, 10);
    t("sprite bounds -> " + box(sprite.getBounds(null)));
    sprite.graphics.clear();
    t("cleared bounds -> " + box(sprite.getBounds(null)));
    // Unrounded: twips give their exact pixel values; getRect leaves the
    // strokes' widths out, of shapes and of sprites' own drawings.
    var stroked = drawn(root, function(g) {
      g.lineStyle(10, 0xFF);
      g.beginFill(0xFF00);
      g.drawRect(-70, -50, 140, 100);
      g.endFill();
    });
    t("stroked rect bounds -> " + raw(stroked.getBounds(null)) + " rect " + raw(stroked.getRect(null)));
    var line = drawn(root, function(g) {
      g.lineStyle(4, 0xFF);
      g.moveTo(10.15, 10);
      g.lineTo(90, 10);
    });
    t("line bounds -> " + raw(line.getBounds(null)) + " rect " + raw(line.getRect(null)));
    var host = new Sprite();
    host.graphics.lineStyle(10, 0xFF);
    host.graphics.drawRect(-70, -50, 140, 100);
    host.addChild(stroked);
    stroked.x = 100;
    t("sprite bounds -> " + raw(host.getBounds(host)) + " rect " + raw(host.getRect(host)));
    t("done");
  }
}
