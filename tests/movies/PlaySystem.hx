// flash.system from a movie: the player's identity, the view's size and
// the locale's language; definitions found by both name forms; memory
// growing with a large ByteArray; Domain.load refusing names that leave
// the movie's folder, missing files and files that are not ABC, and
// loading a real ABC file (SystemLoadedCode.abc, beside the movie) whose
// class stays callable after the Domain is dropped and a collection ran;
// the members that only log; IME over the host's input-method manager
// (enabled once set, no conversion mode on Linux); LoaderContext;
// escapeMultiByte following System.useCodePage; System.exit ends the run
// after its frame.
import flash.display.Sprite;
import flash.events.Event;
import flash.system.ApplicationDomain;
import flash.system.Capabilities;
import flash.system.IME;
import flash.system.IMEConversionMode;
import flash.system.LoaderContext;
import flash.system.Security;
import flash.system.SecurityDomain;
import flash.system.SecurityPanel;
import flash.system.System;
import flash.utils.ByteArray;

@:native("flash.system.Domain") extern class Domain {
  function new(?parent:Domain):Void;
  static var currentDomain(default, never):Domain;
  var parentDomain(default, never):Domain;
  function getClass(name:String):Dynamic;
  function load(fileName:String):Bool;
}

class PlaySystem {
  static var t = flash.Lib.trace;
  static var frame = 0;
  static var loadedClass:Dynamic = null;
  static var keepDomain:Domain = null;

  static function failure(f:Void->Dynamic):String {
    try {
      return "returned " + Std.string(f());
    } catch (e:Dynamic) {
      return Std.string(e);
    }
  }

  static function escape(text:String):String {
    return untyped __global__["flash.utils.escapeMultiByte"](text);
  }

  static function identity() {
    t("version " + Capabilities.version + ", playerType " + Capabilities.playerType);
    t("os " + Capabilities.os + ", manufacturer " + Capabilities.manufacturer);
    t("language " + Capabilities.language);
    t("screen " + Capabilities.screenResolutionX + " x " + Capabilities.screenResolutionY + ", stage "
      + flash.Lib.current.stage.stageWidth + " x " + flash.Lib.current.stage.stageHeight);
    t("isDebugger " + Capabilities.isDebugger + ", hasIME " + Capabilities.hasIME);
  }

  static function definitions() {
    var app = ApplicationDomain.currentDomain;
    t("getDefinition(flash.display::Sprite) is Sprite -> " + (app.getDefinition("flash.display::Sprite") == Sprite));
    t("getDefinition(flash.display.Sprite) is Sprite -> " + (app.getDefinition("flash.display.Sprite") == Sprite));
    t("hasDefinition(no.such.Thing) -> " + app.hasDefinition("no.such.Thing"));
    t("getDefinition(no.such.Thing) -> " + failure(function() return app.getDefinition("no.such.Thing")));
    t("two Domain.currentDomain reads differ -> " + (Domain.currentDomain != Domain.currentDomain));
    t("Domain.currentDomain.getClass(flash.display.Sprite) is Sprite -> "
      + (Domain.currentDomain.getClass("flash.display.Sprite") == Sprite));
    var child = new Domain();
    t("new Domain() finds PlaySystem -> " + (child.getClass("PlaySystem") == PlaySystem) + ", its parent too -> "
      + (child.parentDomain.getClass("PlaySystem") == PlaySystem));
    t("new Domain(5) -> " + failure(function() return new Domain(untyped 5)));
  }

  static function memory() {
    var before:Float = System.totalMemory;
    var bytes = new ByteArray();
    bytes.length = 16 << 20;
    bytes[bytes.length - 1] = 1;
    var after:Float = System.totalMemory;
    t("totalMemory grows by the ByteArray -> " + (after - before >= 16 << 20));
    System.gc();
    System.gc();
  }

  static function loads() {
    var domain = new Domain(Domain.currentDomain);
    // huge.abc is there only in the run that tests the size limit.
    for (name in ["../x.abc", "/etc/passwd", "missing.abc", "data.txt", "huge.abc"])
      t("load(" + name + ") -> " + failure(function() return domain.load(name)));
    t("load(SystemLoadedCode.abc) -> " + failure(function() return domain.load("SystemLoadedCode.abc")));
    loadedClass = domain.getClass("SystemLoadedCode");
    t("loaded class found -> " + (loadedClass != null) + ", says " + loadedClass.greeting());
    t("the movie's own domain lacks it -> "
      + failure(function() return Domain.currentDomain.getClass("SystemLoadedCode")));
    keepDomain = domain;
  }

  static function notImplemented() {
    t("System.ime " + System.ime);
    System.pause();
    System.resume();
    System.setClipboard("copied");
    t("screenColor '" + Capabilities.screenColor + "', serverString '" + Capabilities.serverString + "'");
    t("screenDPI " + Capabilities.screenDPI + ", pixelAspectRatio " + Capabilities.pixelAspectRatio);
    var flags = [
      Capabilities.avHardwareDisable, Capabilities.hasAccessibility, Capabilities.hasAudio,
      Capabilities.hasAudioEncoder, Capabilities.hasEmbeddedVideo, Capabilities.hasMP3, Capabilities.hasPrinting,
      Capabilities.hasScreenBroadcast, Capabilities.hasScreenPlayback, Capabilities.hasStreamingAudio,
      Capabilities.hasStreamingVideo, Capabilities.hasTLS, Capabilities.hasVideoEncoder,
      Capabilities.localFileReadDisable
    ];
    t("capability flags " + flags.join(","));
    t("SecurityDomain.currentDomain " + SecurityDomain.currentDomain);
    IME.doConversion();
    IME.setCompositionString("text");
    Security.allowDomain("*");
    t("Security.allowDomain returned, REMOTE " + Security.REMOTE + ", SecurityPanel.CAMERA " + SecurityPanel.CAMERA);
  }

  static function ime() {
    t("IME enabled " + IME.enabled + ", conversionMode " + IME.conversionMode);
    IME.enabled = true;
    IME.conversionMode = IMEConversionMode.JAPANESE_HIRAGANA;
    t("after setting: enabled " + IME.enabled + ", conversionMode " + IME.conversionMode);
    t("IMEConversionMode.KOREAN " + IMEConversionMode.KOREAN + ", ALPHANUMERIC_HALF "
      + IMEConversionMode.ALPHANUMERIC_HALF);
  }

  static function loaderContext() {
    var plain = new LoaderContext();
    t("LoaderContext() " + plain.checkPolicyFile + " " + plain.applicationDomain + " " + plain.securityDomain + " "
      + plain.allowLoadBytesCodeExecution);
    var app = ApplicationDomain.currentDomain;
    var given = new LoaderContext(true, app);
    t("LoaderContext(true, currentDomain): " + given.checkPolicyFile + ", a new wrapper -> "
      + (given.applicationDomain != app) + ", of the same domain -> "
      + given.applicationDomain.hasDefinition("PlaySystem"));
    t("LoaderContext(false, null) " + new LoaderContext(false, null).applicationDomain);
    t("LoaderContext(false, 5) -> " + failure(function() return new LoaderContext(false, untyped 5)));
    plain.allowLoadBytesCodeExecution = true;
    plain.checkPolicyFile = true;
    t("fields written " + plain.allowLoadBytesCodeExecution + " " + plain.checkPolicyFile);
  }

  static function unescape(text:String):String {
    return untyped __global__["flash.utils.unescapeMultiByte"](text);
  }

  static function codePage() {
    for (on in [false, true]) {
      System.useCodePage = on;
      t("useCodePage " + System.useCodePage + ": escapeMultiByte(' \u00e9') " + escape(" \u00e9")
        + ", unescapeMultiByte('%41%C3%A9') " + unescape("%41%C3%A9"));
      var decoded = [for (text in ["%", "%4", "%zz", "%u12", "a%20b"]) "'" + text + "' -> '" + unescape(text) + "'"];
      t("useCodePage " + on + ": unescapeMultiByte " + decoded.join(", "));
    }
    System.useCodePage = false;
  }

  static function onFrame(_) {
    frame++;
    if (frame == 1) {
      // The Domain goes; its class must stay usable after a collection.
      keepDomain = null;
      System.gc();
    } else if (frame == 2) {
      t("after a collection the loaded class says " + loadedClass.greeting());
      t("screen " + Capabilities.screenResolutionX + " x " + Capabilities.screenResolutionY);
      System.exit(0);
      t("exit returned");
    } else {
      t("frame " + frame + " ran after exit");
    }
  }

  static function main() {
    identity();
    definitions();
    memory();
    loads();
    notImplemented();
    ime();
    loaderContext();
    codePage();
    flash.Lib.current.addEventListener(Event.ENTER_FRAME, onFrame);
  }
}
