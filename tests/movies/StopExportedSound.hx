// An exported sound (assets/level.wav: 0.1 s at the level 8000, written by
// tests/tools/sound_tag_writer.py wave assets/level.wav 11025 8000 1102)
// played by the script from the first frame, looped; on frame 8 the script
// stops its channel. The test adds a timeline StartSound of the same
// sound, which stops with it.
import flash.events.Event;
import flash.media.Sound;
import flash.media.SoundChannel;

@:sound("assets/level.wav")
@:keep
class LevelSound extends Sound {}

class StopExportedSound {
  static var frame = 0;
  static var channel:SoundChannel;

  static function main() {
    channel = new LevelSound().play(0, 1000);
    flash.Lib.trace("playing on frame 0");
    flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
      ++frame;
      if (frame == 8) {
        channel.stop();
        flash.Lib.trace("stopped on frame " + frame);
      }
    });
  }
}
