// 1,000 sprites on the root clip, each with an enterFrame listener that
// moves it; every 100th frame the root traces the listeners' count.
import flash.display.Sprite;
import flash.events.Event;

class BenchSprites {
  static var calls = 0;

  static function main() {
    var root = flash.Lib.current;
    for (i in 0...1000) {
      var s = new Sprite();
      s.addEventListener(Event.ENTER_FRAME, function(e:Event) {
        calls++;
        s.x = (s.x + 1) % 100;
      });
      root.addChild(s);
    }
    flash.Lib.trace("sprites " + root.numChildren);
  }
}
