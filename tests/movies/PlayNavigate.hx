// navigateToURL hands the request's url to the player's URL navigator,
// which opens only absolute http and https URLs (headless it logs them)
// and refuses other schemes, relative names and control characters; an
// argument that is no URLRequest raises a TypeError. Clicked text links
// go to the navigator too, except "event:" links, which dispatch "link".
import flash.events.TextEvent;
import flash.net.URLRequest;
import flash.text.TextField;
import flash.text.TextFormat;

class PlayNavigate {
  static var t = flash.Lib.trace;

  static function navigate(request:Dynamic, ?window:String):String {
    var f:Dynamic = untyped __global__["flash.net.navigateToURL"];
    try {
      if (window == null) f(request) else f(request, window);
    } catch (e:flash.errors.Error) {
      return "error " + e.errorID;
    }
    return "done";
  }

  static function open(url:String, ?window:String):Void {
    t(StringTools.replace(url, "\n", "\\n") + " -> " + navigate(new URLRequest(url), window));
  }

  // A field of one link over its whole first line, 100 pixels a field.
  static function linkField(index:Int, url:String):Void {
    var field = new TextField();
    field.y = index * 100;
    field.width = 400;
    field.height = 80;
    field.defaultTextFormat = new TextFormat(null, 40);
    field.htmlText = "<a href=\"" + url + "\">MMMMMMMM</a>";
    field.addEventListener(TextEvent.LINK, function(e:TextEvent) t("link event -> " + e.text));
    flash.Lib.current.addChild(field);
  }

  static function main():Void {
    open("http://example.org/a b?q=1&r=$(touch pwned);`id`'\"");
    open("HTTPS://example.org/upper", "_blank");
    open("file:///etc/passwd");
    open("javascript:alert(1)");
    open("data:text/html,<b>x</b>");
    open("http://example.org/a\nb");
    open("page.html");
    open("http://");
    t("a String -> " + navigate("http://example.org/"));
    t("no request -> " + navigate(null));
    linkField(0, "http://example.org/link");
    linkField(1, "event:word");
    linkField(2, "javascript:alert(2)");
  }
}
