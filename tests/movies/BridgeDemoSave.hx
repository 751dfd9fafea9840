// The Corvellan demo's native start-up and best score, as the demo has
// them (initNative, loadBest, saveBest and the score of onButtonClick),
// with two clicks and no scene: the best score read at start, then the
// one after the clicks.
import flash.external.ExternalInterface;
import flash.net.SharedObject;

class BridgeDemoSave {
  static inline var kClickPoints = 10;

  var mSave:SharedObject;
  var mScore = 0;
  var mBest = 0;

  static function main() {
    new BridgeDemoSave();
  }

  function new() {
    initNative();
    loadBest();
    flash.Lib.trace("best at start " + mBest);
    onButtonClick();
    onButtonClick();
    flash.Lib.trace("score " + mScore + " best " + mBest);
  }

  // Lets the native shell register its helpers; absent outside the app.
  function initNative() {
    try {
      if (ExternalInterface.available)
        ExternalInterface.call("NativeUtils.init", {});
    } catch (e:Dynamic) {
      flash.Lib.trace("native init failed: " + e);
    }
  }

  function loadBest() {
    try {
      mSave = SharedObject.getLocal("corvellan");
      var stored:Dynamic = mSave.data.best;
      if (stored != null)
        mBest = Std.int(stored);
    } catch (e:Dynamic) {
      mSave = null;
      flash.Lib.trace("no saved data: " + e);
    }
  }

  function saveBest() {
    if (mSave == null)
      return;
    try {
      mSave.data.best = mBest;
      mSave.flush();
    } catch (e:Dynamic) {
      flash.Lib.trace("save failed: " + e);
    }
  }

  function onButtonClick() {
    mScore += kClickPoints;
    if (mScore > mBest) {
      mBest = mScore;
      saveBest();
    }
  }
}
