import flash.media.Sound;

// Short sine tune embedded as a DefineSound tag; the path is relative to the
// directory haxe runs in (the source root).
@:sound("samples/corvellan/assets/loop.wav")
class LoopSound extends Sound {}
