// Each frame redraws a Shape through its Graphics: 100,000 lineTo calls
// under one line style.
class BenchLines {
  static function main() {
    var shape = new flash.display.Shape();
    flash.Lib.current.addChild(shape);
    var g = shape.graphics;
    flash.Lib.current.addEventListener("enterFrame", function(_) {
      g.clear();
      g.lineStyle(1, 0xFF);
      g.moveTo(0, 0);
      for (i in 0...100000) g.lineTo(i % 500, (i * 7) % 300);
    });
    flash.Lib.trace("ready");
  }
}
