// The document class on the root clip: traces reach standard output, the
// stage holds the root clip alone, the root clip is named root1.
class PlayTrace {
  static function main() {
    var t = flash.Lib.trace;
    var root = flash.Lib.current;
    t("hello");
    t("root.name " + root.name);
    t("stage.numChildren " + root.stage.numChildren);
    t("stage child is root " + (root.stage.getChildAt(0) == root));
    t("root.root is root " + (root.root == root));
    t("parent is stage " + (root.parent == root.stage));
    t("stage.stage is stage " + (root.stage.stage == root.stage));
    t("frames " + root.totalFrames + " current " + root.currentFrame);
  }
}
