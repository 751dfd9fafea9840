// An embedded MP3 sound class played once from the first frame: a line
// when it starts, the channel's position at the fourth enterFrame, and a
// line on soundComplete with the enterFrame events counted since the
// start.
import flash.events.Event;
import flash.media.Sound;
import flash.media.SoundChannel;

@:sound("assets/tone.mp3")
@:keep
class Tone extends Sound {}

class PlaySoundEmbeddedMp3 {
  static var frames = 0;

  static function main() {
    var channel:SoundChannel = new Tone().play();
    flash.Lib.trace("start " + (channel != null));
    flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
      if (++frames == 4) flash.Lib.trace("position " + channel.position);
    });
    channel.addEventListener(Event.SOUND_COMPLETE, function(_) flash.Lib.trace("soundComplete after " + frames + " frames"));
  }
}
