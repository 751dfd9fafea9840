// flash.utils.Timer on the player's virtual clock (125 frames a second,
// 8 ms each), which getTimer follows: a Timer of three ticks completes
// once, a fractional delay runs as its whole milliseconds against
// setInterval, changes of the repeat count and delay reach a running
// timer, reset and restart continue or zero the count, and Timer needs
// its delay argument.
import flash.events.TimerEvent;
import flash.utils.Timer;

class PlayTimer {
  static var frame = 0;
  static var out = flash.Lib.trace;

  static function state(t:Timer):String {
    return "currentCount=" + t.currentCount + " running=" + t.running;
  }

  static function main() {
    // Three ticks a second apart, then one timerComplete.
    var three = new Timer(1000, 3);
    out("new Timer(1000, 3) -> delay=" + three.delay + " repeatCount=" + three.repeatCount + " "
      + state(three));
    three.addEventListener(TimerEvent.TIMER, function(e:TimerEvent) {
      three.start(); // running already: changes nothing
      out("timer " + three.currentCount + " frame=" + frame + " type=" + e.type + " bubbles=" + e.bubbles
        + " cancelable=" + e.cancelable + " target=" + (e.target == three) + " running=" + three.running);
    });
    three.addEventListener(TimerEvent.TIMER_COMPLETE, function(e:TimerEvent) {
      out("timerComplete " + state(three));
    });
    three.start();

    // 10.7 ms runs as 10 ms: as many ticks in a second as setInterval(f, 10).
    var fractional = new Timer(10.7);
    var fractionalTicks = 0;
    fractional.addEventListener(TimerEvent.TIMER, function(_) fractionalTicks++);
    fractional.addEventListener(TimerEvent.TIMER_COMPLETE, function(_) out("repeatCount 0 completed"));
    fractional.start();
    var intervalTicks = 0;
    var interval = untyped __global__["flash.utils.setInterval"](function() intervalTicks++, 10);

    // The repeat count lowered in a tick completes the timer after it;
    // lowered to the count outside a tick, it stops without completing.
    var inTick = new Timer(100, 5);
    inTick.addEventListener(TimerEvent.TIMER, function(_) {
      if (inTick.currentCount == 2) inTick.repeatCount = 1;
    });
    inTick.addEventListener(TimerEvent.TIMER_COMPLETE, function(_) out("repeatCount 1 in tick 2 -> complete "
      + state(inTick)));
    inTick.start();
    var outside = new Timer(100, 5);
    outside.addEventListener(TimerEvent.TIMER_COMPLETE, function(_) out("outside: complete (wrong)"));
    outside.start();

    // A finished timer started again ticks once more and completes again.
    var again = new Timer(100, 2);
    var completions = 0;
    again.addEventListener(TimerEvent.TIMER_COMPLETE, function(_) {
      completions++;
      out("again complete " + completions + " " + state(again));
    });
    again.start();

    // A longer delay set while running restarts the wait from then.
    var slowed = new Timer(100, 0);
    slowed.addEventListener(TimerEvent.TIMER, function(_) out("slowed tick " + slowed.currentCount + " frame="
      + frame));

    try {
      var c:Dynamic = Timer;
      Type.createInstance(c, []);
      out("new Timer() -> no error");
    } catch (e:flash.errors.ArgumentError) {
      out("new Timer() -> ArgumentError " + e.errorID);
    }

    var startMs = flash.Lib.getTimer();
    flash.Lib.current.addEventListener("enterFrame", function(_) {
      frame++;
      if (frame == 30) {
        outside.repeatCount = 2;
        out("outside: repeatCount 2 at " + state(outside));
      }
      if (frame == 80) again.start();
      if (frame == 100) slowed.start();
      if (frame == 130) {
        slowed.delay = 200;
        out("slowed delay 200 at frame " + frame);
      }
      if (frame == 125) {
        out("Timer(10.7) ticks in 1 s -> " + fractionalTicks + ", setInterval(10) -> " + intervalTicks
          + ", delay=" + fractional.delay);
        out("getTimer after 125 frames -> +" + (flash.Lib.getTimer() - startMs) + " ms");
        untyped __global__["flash.utils.clearInterval"](interval);
        fractional.reset();
        out("reset -> " + state(fractional));
      }
      if (frame == 250) {
        slowed.stop();
        out("slowed stop -> " + state(slowed));
      }
    });
  }
}
