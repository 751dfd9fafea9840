// Corvellan demo movie.
// Stage: 480x320 at 30 fps, background colour 0x2D1E4F (deep violet),
// set in the header by the build: -swf-header 480:320:30:2D1E4F.

import flash.Lib;
import flash.display.Shape;
import flash.display.SimpleButton;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.MouseEvent;
import flash.external.ExternalInterface;
import flash.media.SoundChannel;
import flash.net.SharedObject;
import flash.text.TextField;
import flash.text.TextFormat;

class Main extends Sprite {
	static inline var kWidth = 480;
	static inline var kHeight = 320;
	static inline var kFrameRate = 30;
	static inline var kGroundY = 260;
	static inline var kClickPoints = 10;

	var mPlayer:Sprite;
	var mSpinner:Shape;
	var mScoreText:TextField;
	var mSave:SharedObject;
	var mChannel:SoundChannel;
	var mScore = 0;
	var mBest = 0;
	var mFrames = 0;
	var mTicks = 0;
	var mVelocity = 3.0;

	static function main() {
		var root = new Main();
		Lib.current.addChild(root);
	}

	function new() {
		super();
		initNative();
		loadBest();
		buildScene();
		mChannel = new LoopSound().play(0, 9999);
		addEventListener(Event.ENTER_FRAME, onEnterFrame);
	}

	// Lets the native shell register its helpers; absent outside the app.
	function initNative() {
		try {
			if (ExternalInterface.available)
				ExternalInterface.call("NativeUtils.init", {});
		} catch (e:Dynamic) {
			Lib.trace("native init failed: " + e);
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
			Lib.trace("no saved data: " + e);
		}
	}

	function saveBest() {
		if (mSave == null)
			return;
		try {
			mSave.data.best = mBest;
			mSave.flush();
		} catch (e:Dynamic) {
			Lib.trace("save failed: " + e);
		}
	}

	function buildScene() {
		// Sky band and ground.
		var ground = new Shape();
		ground.graphics.beginFill(0x3C8D2F);
		ground.graphics.drawRect(0, kGroundY, kWidth, kHeight - kGroundY);
		ground.graphics.endFill();
		ground.graphics.beginFill(0x6B4A2B);
		ground.graphics.drawRect(0, kGroundY + 20, kWidth, kHeight - kGroundY - 20);
		ground.graphics.endFill();
		addChild(ground);

		// Moon in the corner.
		var moon = new Shape();
		moon.graphics.beginFill(0xF2E6B8);
		moon.graphics.drawCircle(420, 50, 24);
		moon.graphics.endFill();
		addChild(moon);

		// The player: a body with an eye, walking along the ground.
		mPlayer = new Sprite();
		mPlayer.graphics.beginFill(0xE8533F);
		mPlayer.graphics.drawRect(-16, -32, 32, 32);
		mPlayer.graphics.endFill();
		mPlayer.graphics.beginFill(0xFFFFFF);
		mPlayer.graphics.drawCircle(6, -22, 5);
		mPlayer.graphics.endFill();
		mPlayer.graphics.beginFill(0x000000);
		mPlayer.graphics.drawCircle(7, -22, 2);
		mPlayer.graphics.endFill();
		mPlayer.x = 60;
		mPlayer.y = kGroundY;
		addChild(mPlayer);

		// A spinning star-like square above the ground.
		mSpinner = new Shape();
		mSpinner.graphics.lineStyle(2, 0xFFD23F);
		mSpinner.graphics.beginFill(0xF5A623);
		mSpinner.graphics.drawRect(-14, -14, 28, 28);
		mSpinner.graphics.endFill();
		mSpinner.x = 240;
		mSpinner.y = 120;
		addChild(mSpinner);

		mScoreText = new TextField();
		mScoreText.defaultTextFormat = new TextFormat("_sans", 18, 0xFFFFFF, true);
		mScoreText.selectable = false;
		mScoreText.x = 12;
		mScoreText.y = 10;
		mScoreText.width = 300;
		mScoreText.height = 28;
		addChild(mScoreText);
		updateScore();

		var button = makeButton();
		button.x = 360;
		button.y = 200;
		button.addEventListener(MouseEvent.CLICK, onButtonClick);
		addChild(button);
	}

	function makeButton():SimpleButton {
		var up = buttonFace(0x2E86DE);
		var over = buttonFace(0x54A0FF);
		var down = buttonFace(0x1B4F8A);
		var hit = buttonFace(0x000000);
		return new SimpleButton(up, over, down, hit);
	}

	// A rounded plate with a plus sign, 96x40.
	function buttonFace(colour:Int):Shape {
		var face = new Shape();
		var g = face.graphics;
		g.beginFill(colour);
		g.drawRoundRect(0, 0, 96, 40, 12, 12);
		g.endFill();
		g.beginFill(0xFFFFFF);
		g.drawRect(44, 10, 8, 20);
		g.drawRect(38, 16, 20, 8);
		g.endFill();
		return face;
	}

	function onButtonClick(e:MouseEvent) {
		mScore += kClickPoints;
		if (mScore > mBest) {
			mBest = mScore;
			saveBest();
		}
		updateScore();
	}

	function updateScore() {
		mScoreText.text = "Score " + mScore + "   Best " + mBest;
	}

	function onEnterFrame(e:Event) {
		// Walk back and forth between the screen edges.
		mPlayer.x += mVelocity;
		if (mPlayer.x > kWidth - 20 || mPlayer.x < 20) {
			mVelocity = -mVelocity;
			mPlayer.scaleX = mVelocity > 0 ? 1 : -1;
		}
		mSpinner.rotation += 6;
		mSpinner.y = 120 + 20 * Math.sin(mFrames * 0.1);

		mFrames++;
		if (mFrames % kFrameRate == 0) {
			mTicks++;
			Lib.trace("tick " + mTicks);
		}
	}
}
