// An embedded WAV sound class: its DefineSound is read, so the class binds
// to its symbol without a missing-resource message.
@:sound("assets/click.wav")
@:keep
class ClickSound extends flash.media.Sound {}

class PlaySounds {
  static function main() {
    flash.Lib.trace("sound class -> " + Type.getClassName(ClickSound));
    flash.Lib.trace("its base -> " + Type.getClassName(Type.getSuperClass(ClickSound)));
  }
}
