// Scale-9 grids in point tests. The test wraps this movie so that the root
// timeline places a clip whose only child is a shape of four 10 x 10
// corner squares and a 20 x 20 centre square in the box (0, 0)-(100, 100),
// and a 2-pixel line across it at y = 20; the file gives the clip the grid
// (10, 10)-(90, 90). Under the grid and a scale of 3 the corners stay 10
// pixels wide on the stage and the centre stretches by 280 / 80 = 3.5 (its
// square spans 115 .. 185, the line lies at 10 + 10 x 3.5 = 45); without
// the grid everything triples (corners 30 wide, the square 120 .. 180,
// the line at 60).
import flash.display.Sprite;
import flash.geom.Rectangle;

class PlayScale9 {
  static var t = flash.Lib.trace;

  static function main() {
    var clip:Sprite = cast flash.Lib.current.getChildAt(0);
    clip.scaleX = clip.scaleY = 3;
    t("file grid " + clip.scale9Grid);
    table(clip, "file grid");
    clip.scale9Grid = null;
    t("no grid " + clip.scale9Grid);
    table(clip, "plain");
    clip.scale9Grid = new Rectangle(10, 10, 80, 80);
    t("script grid " + clip.scale9Grid);
    table(clip, "script grid");
  }

  // Stage points with the shape test, then two without it (the bounds).
  static function table(clip:Sprite, label:String) {
    var points = [
      [5, 5], [15, 5], [295, 5], [285, 5], [5, 295], [295, 285], [295, 295],
      [117, 150], [183, 150], [150, 150], [150, 5], [150, 45], [150, 60]
    ];
    for (p in points) t(label + " (" + p[0] + ", " + p[1] + ") -> " + clip.hitTestPoint(p[0], p[1], true));
    t(label + " bounds (150, 5) -> " + clip.hitTestPoint(150, 5) + ", (305, 5) -> " + clip.hitTestPoint(305, 5));
  }
}
