// The game's native bridge as a movie sees it: ExternalInterface with the
// player's handler, the interfaces' init calls and the functions they set
// on the passed object. One line per case.
import flash.external.ExternalInterface;

class BridgeNative {
  static function main() {
    var t = flash.Lib.trace;
    var str:Dynamic = untyped __global__["String"];
    t("available -> " + ExternalInterface.available);
    var id:Dynamic = ExternalInterface.objectID;
    t("objectID -> " + id + " " + (id == null));
    var ei:Dynamic = ExternalInterface;
    t("call() -> " + str(ei.call()));
    t("unknown -> " + str(ExternalInterface.call("NoSuchInterface.init", {})));
    ExternalInterface.call("NoSuchInterface.init", {});
    var o:Dynamic = {};
    t("NativeUtils.init -> " + str(ExternalInterface.call("NativeUtils.init", o)));
    t("_getPlatformID -> " + o._getPlatformID());
    t("_getDeviceLanguage -> " + o._getDeviceLanguage());
    t("_isLargeScreen -> " + o._isLargeScreen());
    t("_isLowMemoryDevice -> " + o._isLowMemoryDevice());
    var now:Dynamic = o._getNTPTime();
    t("_getNTPTime -> " + (untyped __typeof__(now)) + " " + (now > 1.6e12));
    t("_shareText -> " + str(o._shareText("hello")));
    t("_loginUser before init -> " + str(o._loginUser));
    ExternalInterface.call("GameCenterInterface.init", o);
    o._loginUser();
    t("_getLoginErrorStatus -> " + o._getLoginErrorStatus());
    ExternalInterface.call("UsageReportInterface.init", o);
    o._logEvent("level_start");
    o._logEvent("level_start");
    o._setUserId("secret-user");
    t("_openKestrumNews -> " + str(o._openKestrumNews("corvellan", "1.0")));
  }
}
