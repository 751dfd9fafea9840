// An allocation loop under --MemoryLimit 256 ends with MemoryError (1000)
// at the memory ceiling: the blocks are held only by the loop's frame, so
// they are let go as the error leaves it, and the catch can still trace.
// The next frame allocates again.
import flash.errors.MemoryError;
import flash.utils.ByteArray;

class PlayMemory {
  static var blocks = 0;

  static function fill():Int {
    var keep = new Array<Dynamic>();
    while (keep.length >= 0) {
      var bytes = new ByteArray();
      bytes.length = 1 << 18;
      keep.push(bytes);
      keep.push([blocks, blocks, blocks, blocks]);
      blocks++;
    }
    return keep.length;
  }

  static function main() {
    var t = flash.Lib.trace;
    var root = flash.Lib.current;
    untyped root.addFrameScript(0, function() {
      try {
        fill();
        t("fill ended");
      } catch (e:MemoryError) {
        t("frame 1 caught " + e.errorID + " " + e.message + " after " + (blocks > 500 ? "many" : "few") + " blocks");
      }
    }, 1, function() {
      var bytes = new ByteArray();
      bytes.length = 1 << 20;
      t("frame 2 allocated " + bytes.length);
    });
  }
}
