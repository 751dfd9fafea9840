// The sprite (movie clip) character definition: a frame table of timeline
// commands with frame labels, read from a DefineSprite body. Built on the
// loading thread; read by any thread once its frames are published.
#ifndef AMBREL_MOVIE_LOAD_SPRITEDEF_H
#define AMBREL_MOVIE_LOAD_SPRITEDEF_H

#include "movie/load/MovieData.h"

namespace Ambrel {
namespace Vyx {

class MovieLoadJob;

class SpriteDef : public FrameSequenceDef {
 public:
  enum : UInt8 { kButtonLabel_Up = 1, kButtonLabel_Down = 2, kButtonLabel_Over = 4 };

  // The empty definition of movieData (not counted): declared count 1, no
  // frames loaded.
  explicit SpriteDef(MovieData* movieData);
  ~SpriteDef() override;
  // Declared count 1 and one empty frame, counted as loaded (the built-in
  // empty sprite and image movies). false when out of memory.
  bool InitEmptyFrame();

  UInt32 GetResourceTypeCode() const override { return kResourceType_SpriteDef; }
  UInt32 GetCharacterType() const override { return kCharacterType_Sprite; }
  UInt32 GetVersion() const override;

  UInt32 GetFrameCount() const override { return mFrameCount; }
  void GetFrameCommands(ExecuteTagList* listOut, UInt32 frame) const override;
  bool GetInitActions(ExecuteTagList* listOut, UInt32 frame) const override;
  bool GetLabeledFrame(const char* label, UInt32* frameOut, bool translateNumber) const override;
  String GetFrameLabel(UInt32 frame, UInt32* labelFrameOut) const override;
  StringArray* GetFrameLabels(UInt32 frame, StringArray* strings) const override;
  LocalRefCountBase* GetSoundStream() const override { return mpSoundStream; }
  void SetSoundStream(LocalRefCountBase* object) override;
  UInt32 GetLoadingFrame() const override { return mLoadedFrames; }

  virtual void SetFrameCommands(const ExecuteTagList& list, LogState* log);
  virtual void AddFrameName(const String& label, LogState* log);
  // A sprite has no stage of its own: width and height 1, the rectangle
  // (0, 0, 1, 1), no file attributes; the rest is the owning file's.
  virtual float GetWidth() const { return 1.0f; }
  virtual float GetHeight() const { return 1.0f; }
  virtual float GetFrameRate() const;
  virtual void GetFrameRect(Render::RectF* rectOut) const;
  virtual UInt32 GetHeaderFlags() const;
  virtual UInt32 GetFileAttributes() const { return 0; }
  virtual UInt32 GetFileLength() const;
  virtual const char* GetFileURL() const;

  // Reads the DefineSprite body after the sprite id from the job's current
  // stream: the frame count, then the nested tags up to the DefineSprite's
  // end through the tag-loader table, committing a frame at each ShowFrame
  // and at the end when commands are left. The job's current sprite is
  // this definition meanwhile. A DefineSprite in the body is skipped with
  // a message: the stream holds two open tags at most.
  void ReadBody(MovieLoadJob* job, UInt32 spriteId);

  MovieData* GetMovieData() const { return mpMovieData; }
  UInt8 GetButtonLabelFlags() const { return mButtonLabels; }
  const Render::RectF* GetScale9Grid() const { return mpScale9Grid; }
  // Creates the grid on first use in the definition's heap; false when out
  // of memory.
  bool SetScale9Grid(const Render::RectF& rect);

 protected:
  MovieData* mpMovieData;
  FrameLabelTable mLabels;
  UInt32 mFrameCount = 1;
  UInt32 mLoadedFrames = 0;
  ArrayLH<ExecuteTagList> mFrames;
  Render::RectF* mpScale9Grid = nullptr;
  LocalRefCountBase* mpSoundStream = nullptr;
  UInt8 mButtonLabels = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SPRITEDEF_H
