// Loaded by PlayLoader (its header gives it another size and rate): its
// document class's constructor traces and listens on the stage for
// "ping", so that the loading movie sees which unload drops the listener.
class LoaderChild {
  static function main():Void {
    var stage = flash.Lib.current.stage;
    flash.Lib.trace("child constructed, stage " + (stage != null));
    if (stage != null) stage.addEventListener("ping", function(_) flash.Lib.trace("child heard ping"));
  }
}
