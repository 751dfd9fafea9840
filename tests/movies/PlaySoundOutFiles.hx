// Sound files beside the movie: names the loader refuses (a missing file,
// an absolute path, a name one folder up and an http URL, the last three
// naming files that exist) end in ioError; "tone.mp3" loads, reports its
// length and plays from 10 ms on, its position traced right after play
// and in the next two frames.
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.media.Sound;
import flash.media.SoundChannel;
import flash.net.URLRequest;

class PlaySoundOutFiles {
  static var t = flash.Lib.trace;
  static var frame = 0;
  static var channel:SoundChannel;

  static function load(label:String, name:String):Sound {
    var s = new Sound();
    s.addEventListener("open", function(e:Event) t(label + ": open"));
    s.addEventListener("complete", function(e:Event) t(label + ": complete"));
    s.addEventListener("ioError", function(e:IOErrorEvent) t(label + ": ioError " + e.text));
    s.load(new URLRequest(name));
    return s;
  }

  // The absolute path of tone.mp3 from the movie's own URL.
  static function absoluteTone():String {
    var url = flash.Lib.current.loaderInfo.url;
    if (StringTools.startsWith(url, "file://")) url = url.substr(7);
    return url.substr(0, url.lastIndexOf("/") + 1) + "tone.mp3";
  }

  static function onFrame(e:Event) {
    frame++;
    if (frame == 1) {
      var absolute = absoluteTone();
      t("absolute name starts with / -> " + StringTools.startsWith(absolute, "/"));
      load("missing", "missing.mp3");
      load("absolute", absolute);
      load("up", "../up.mp3");
      load("http", "http://127.0.0.1/x.mp3");
      var tone = load("tone", "tone.mp3");
      t("tone length " + tone.length + " ms");
      channel = tone.play(10);
      t("position after play(10) " + channel.position + " ms");
    } else if (frame <= 3) {
      t("position at frame " + frame + " " + channel.position + " ms");
    }
  }

  static function main() {
    flash.Lib.current.addEventListener("enterFrame", onFrame);
  }
}
