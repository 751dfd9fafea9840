// Each frame redraws a Shape through its Graphics: 10,000 filled circles.
class BenchCircles {
  static function main() {
    var shape = new flash.display.Shape();
    flash.Lib.current.addChild(shape);
    var g = shape.graphics;
    flash.Lib.current.addEventListener("enterFrame", function(_) {
      g.clear();
      g.beginFill(0xFF0000);
      for (i in 0...10000) g.drawCircle(i % 500, (i * 7) % 300, 5 + i % 20);
      g.endFill();
    });
    flash.Lib.trace("ready");
  }
}
