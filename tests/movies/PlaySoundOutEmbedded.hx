// An embedded 0.5 s tone played twice, one after the other: play(0, 0) at
// full volume and centre pan, then, from its soundComplete, play with
// SoundTransform(0.5, -1). Each start and soundComplete is traced with the
// frame it came in and getTimer() since the first start.
import flash.events.Event;
import flash.media.Sound;
import flash.media.SoundChannel;
import flash.media.SoundTransform;

@:sound("assets/tone441.wav")
@:keep
class Tone441 extends Sound {}

class PlaySoundOutEmbedded {
  static var t = flash.Lib.trace;
  static var frame = 0;
  static var startMs = 0;
  static var tone:Tone441;

  static function at():String {
    return "frame " + frame + ", +" + (flash.Lib.getTimer() - startMs) + " ms";
  }

  static function start(name:String, transform:SoundTransform, next:Void->Void) {
    var channel = transform == null ? tone.play(0, 0) : tone.play(0, 0, transform);
    t(name + " started at " + at());
    channel.addEventListener("soundComplete", function(e:Event) {
      t(name + " soundComplete at " + at());
      next();
    });
  }

  static function onFrame(e:Event) {
    frame++;
    if (frame != 1) return;
    tone = new Tone441();
    t("length " + tone.length + " ms");
    startMs = flash.Lib.getTimer();
    start("centre", null, function() start("left half", new SoundTransform(0.5, -1), function() {}));
  }

  static function main() {
    flash.Lib.current.addEventListener("enterFrame", onFrame);
  }
}
