// URLRequest: the url from the constructor (ECMAScript ToString) and the
// setter (null stays null); data keeps objects and functions and ignores
// class objects and primitives; the network properties log and answer
// their defaults, requestHeaders checks for an Array first.
import flash.net.URLRequest;

class PlayURLRequest {
  static var t = flash.Lib.trace;

  static function show(v:Dynamic):String return v == null ? "null" : Std.string(v);

  static function errorId(f:Void->Void):String {
    try {
      f();
    } catch (e:flash.errors.Error) {
      return Std.string(e.errorID);
    }
    return "none";
  }

  static function main():Void {
    t("no argument -> '" + new URLRequest().url + "'");
    t("'child.swf' -> " + new URLRequest("child.swf").url);
    t("null argument -> " + show(Type.createInstance(URLRequest, [null]).url) + " "
      + (Type.createInstance(URLRequest, [null]).url == "null"));
    t("number argument -> " + Type.createInstance(URLRequest, [12.5]).url);

    var r:Dynamic = new URLRequest("a.swf");
    r.url = null;
    t("url set null -> " + (r.url == null));
    r.url = 7;
    t("url set 7 -> " + r.url);

    var o = {name: "o"};
    t("data at first -> " + show(r.data));
    r.data = o;
    t("data set object -> " + (r.data == o));
    r.data = "text";
    t("data set string -> " + (r.data == o));
    r.data = 3;
    t("data set number -> " + (r.data == o));
    var urlRequestClass:Dynamic = URLRequest;
    r.data = urlRequestClass;
    t("data set class -> " + (r.data == o));
    var f = function() return 1;
    r.data = f;
    t("data set function -> " + (r.data == f));
    r.data = null;
    t("data set null -> " + show(r.data));

    t("method -> '" + r.method + "'");
    r.method = "POST";
    t("useCache -> " + r.useCache);
    t("requestHeaders -> " + show(r.requestHeaders));
    t("requestHeaders set [] -> " + errorId(function() r.requestHeaders = []));
    t("requestHeaders set object -> " + errorId(function() r.requestHeaders = o));
  }
}
