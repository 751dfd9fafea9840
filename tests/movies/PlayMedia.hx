// flash.media from a movie, headless (sound mixed and dropped): SoundTransform's
// defaults and arguments; play() on a Sound without data and on an
// embedded sound class gives a channel at position 0 that never
// completes; id3 and isBuffering; close() twice; loads of names the
// player must not open end in ioError; SoundLoaderContext's fields; the
// members that only log (their results traced); volumes, pans and start
// times that no int holds.
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.media.Camera;
import flash.media.ID3Info;
import flash.media.Microphone;
import flash.media.Sound;
import flash.media.SoundChannel;
import flash.media.SoundLoaderContext;
import flash.media.SoundMixer;
import flash.media.SoundTransform;
import flash.net.URLRequest;

@:sound("assets/click.wav")
@:keep
class MediaClick extends Sound {}

class PlayMedia {
  static var t = flash.Lib.trace;
  static var frame = 0;
  static var channel:SoundChannel;

  static function transforms() {
    var plain = new SoundTransform();
    t("new SoundTransform() -> volume " + plain.volume + ", pan " + plain.pan);
    var half = new SoundTransform(0.5);
    t("new SoundTransform(0.5) -> volume " + half.volume + ", pan " + half.pan);
    var both = new SoundTransform(0.25, -1);
    t("new SoundTransform(0.25, -1) -> volume " + both.volume + ", pan " + both.pan);
    both.volume = 2;
    both.pan = 0.75;
    t("set 2 and 0.75 -> volume " + both.volume + ", pan " + both.pan);
    var mixes:Dynamic = plain;
    t("leftToLeft " + mixes.leftToLeft + ", leftToRight " + mixes.leftToRight + ", rightToLeft "
      + mixes.rightToLeft + ", rightToRight " + mixes.rightToRight);
    mixes.leftToLeft = 0.5;
    mixes.leftToRight = 0.5;
    mixes.rightToLeft = 0.5;
    mixes.rightToRight = 0.5;
    t("after setting the mixes: leftToLeft " + mixes.leftToLeft);
  }

  static function playing() {
    var empty = new Sound();
    var idle = empty.play();
    t("play() without data -> " + idle + " at " + idle.position);
    t("bytesTotal " + empty.bytesTotal + ", bytesLoaded " + empty.bytesLoaded + ", length " + empty.length
      + ", url '" + empty.url + "'");
    t("id3 " + empty.id3 + ", isBuffering " + empty.isBuffering);
    var peaks:Dynamic = idle;
    t("leftPeak " + peaks.leftPeak + ", rightPeak " + peaks.rightPeak);
    var mixed = idle.soundTransform;
    t("idle channel transform -> volume " + mixed.volume + ", pan " + mixed.pan);
    idle.soundTransform = new SoundTransform(0.5, 0.5);
    idle.stop();

    var click = new MediaClick();
    channel = click.play(0, 2, new SoundTransform(0.5, -0.5));
    t("embedded sound play(0, 2) -> " + channel + " at " + channel.position);
    channel.addEventListener("soundComplete", function(e:Event) t("soundComplete " + e));
    click.close();
    click.close();
    t("after close twice: bytesTotal " + click.bytesTotal + ", length " + click.length + ", play -> "
      + click.play().position);
  }

  static function extremes() {
    var nan = Math.NaN;
    var big = 1e300;
    var cases:Array<Array<Float>> = [[nan, nan, nan], [big, big, big], [-big, -big, -big], [0, 0, -1]];
    for (c in cases) {
      var s = new MediaClick();
      var ch = s.play(c[2], 1, new SoundTransform(c[0], c[1]));
      ch.soundTransform = new SoundTransform(c[1], c[0]);
      var back = ch.soundTransform;
      t("start " + c[2] + ", volume " + c[0] + ", pan " + c[1] + " -> channel at " + ch.position + ", volume "
        + back.volume + ", pan " + back.pan);
    }
  }

  static function loads() {
    var names = ["missing.mp3", "/etc/passwd", "../x.mp3", "http://127.0.0.1/x.mp3"];
    for (name in names) {
      var s = new Sound();
      s.addEventListener("open", function(e:Event) t("open " + name));
      s.addEventListener("complete", function(e:Event) t("complete " + name));
      s.addEventListener("ioError", function(e:IOErrorEvent) t("ioError " + name + ": " + e.text));
      s.load(new URLRequest(name));
      t("url '" + s.url + "', bytesTotal " + s.bytesTotal);
    }
    var context = new SoundLoaderContext(0, true);
    t("SoundLoaderContext(0, true) -> bufferTime " + context.bufferTime + ", checkPolicyFile "
      + context.checkPolicyFile);
    context.bufferTime = 250;
    context.checkPolicyFile = true;
    t("set -> bufferTime " + context.bufferTime + ", checkPolicyFile " + context.checkPolicyFile);
    var info:Dynamic = Type.createInstance(ID3Info, []);
    t("ID3Info -> album '" + info.album + "', artist '" + info.artist + "', year '" + info.year + "'");
    info.custom = "kept";
    t("ID3Info is dynamic -> " + info.custom);
  }

  static function logged() {
    t("SoundMixer.areSoundsInaccessible -> " + SoundMixer.areSoundsInaccessible());
    SoundMixer.stopAll();
    SoundMixer.computeSpectrum(new flash.utils.ByteArray());
    t("Microphone.getMicrophone -> " + Microphone.getMicrophone());
    t("Camera.getCamera -> " + Camera.getCamera());
    var mic:Dynamic = Type.createInstance(Microphone, []);
    t("microphone activityLevel " + mic.activityLevel + ", muted " + mic.muted + ", name " + mic.name);
    mic.gain = 50;
    mic.setSilenceLevel(10);
    var camera:Dynamic = Type.createInstance(Camera, []);
    t("camera fps " + camera.fps + ", width " + camera.width);
    camera.setMode(320, 240, 15);
  }

  static function onFrame(e:Event) {
    frame++;
    if (frame == 3) t("frame 3: channel at " + channel.position);
  }

  static function main() {
    transforms();
    playing();
    extremes();
    loads();
    logged();
    flash.Lib.current.addEventListener("enterFrame", onFrame);
  }
}
