// The code that PlaySystem reads with Domain.load: its class is found in
// the loading domain and can be called; its main is never run there.
class SystemLoadedCode {
  public static function greeting():String {
    return "hello from the loaded code";
  }

  static function main() {
    flash.Lib.trace("SystemLoadedCode main ran");
  }
}
