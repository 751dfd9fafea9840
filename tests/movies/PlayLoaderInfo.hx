// The root's LoaderInfo reads the movie's header and file (frame size and
// rate, version, byte counts, content type); a LoaderInfo made by a
// script has no content and reads the defaults; the members without
// behaviour answer null or false, the static one logs.
import flash.display.LoaderInfo;

class PlayLoaderInfo {
  static var t = flash.Lib.trace;

  static function show(v:Dynamic):String return v == null ? "null" : Std.string(v);

  static function describe(label:String, info:LoaderInfo):Void {
    t(label + " contentType -> " + info.contentType);
    t(label + " size -> " + info.width + "x" + info.height);
    t(label + " frameRate -> " + info.frameRate);
    t(label + " swfVersion -> " + info.swfVersion);
    t(label + " actionScriptVersion -> " + info.actionScriptVersion);
    t(label + " loader -> " + show(info.loader));
    t(label + " loaderURL -> '" + info.loaderURL + "'");
    t(label + " sameDomain parentAllowsChild childAllowsParent -> " + info.sameDomain + " " + info.parentAllowsChild
      + " " + info.childAllowsParent);
    t(label + " sharedEvents parameters bytes -> " + show(info.sharedEvents) + " " + show(info.parameters) + " "
      + show(info.bytes));
    var a = info.applicationDomain;
    var b = info.applicationDomain;
    t(label + " applicationDomain -> " + (a != null && b != null) + " same " + (a == b));
  }

  static function main():Void {
    var root = flash.Lib.current;
    var info = root.loaderInfo;
    // The root's values come with its content, set for "init".
    info.addEventListener("init", function(_) {
      describe("root", info);
      t("root url -> " + StringTools.endsWith(info.url, "PlayLoaderInfo.swf"));
      t("root content is root -> " + (info.content == root));
      t("root bytes -> " + (info.bytesTotal > 100) + " " + (info.bytesLoaded == info.bytesTotal));
    });

    var bare:LoaderInfo = Type.createInstance(LoaderInfo, []);
    describe("bare", bare);
    t("bare url -> '" + bare.url + "'");
    t("bare content -> " + show(bare.content));
    t("bare bytes -> " + bare.bytesLoaded + " " + bare.bytesTotal);
    t("getLoaderInfoByDefinition -> " + show(LoaderInfo.getLoaderInfoByDefinition(root)));
  }
}
