// The button character definition: the records that say which character
// shows at which depth in which button state, read from DefineButton (7)
// and DefineButton2 (34). Records are kept sorted by depth, records of
// equal depth in file order. Allocated in the movie data heap and filled
// on the loading thread; afterwards only DefineButtonSound and
// DefineScalingGrid attach to it, still on that thread. Read by any thread
// once published.
#ifndef AMBREL_MOVIE_LOAD_BUTTONDEF_H
#define AMBREL_MOVIE_LOAD_BUTTONDEF_H

#include "kernel/Array.h"
#include "movie/load/ResourceLib.h"
#include "render/Cxform.h"
#include "render/Filters.h"
#include "render/Matrix2D.h"

namespace Ambrel {
namespace Vyx {

class ButtonSoundDef;
class MovieLoadJob;

struct ButtonRecord {
  enum : UInt8 { kState_HitTest = 0x1, kState_Down = 0x2, kState_Over = 0x4, kState_Up = 0x8 };
  Render::Matrix2D Matrix;
  Render::Cxform ColorTransform;
  Ptr<Render::FilterSet> pFilters;  // null when the record has none
  UInt32 CharacterId = kCharacterId_None;
  UInt16 Depth = 0;
  UInt32 BlendMode = 0;  // 0 none, else 1-14
  UInt8 StateFlags = 0;
};

class ButtonDef : public CharacterDef {
 public:
  enum : SInt32 { kTag_DefineButton = 7, kTag_DefineButtonSound = 17, kTag_DefineButton2 = 34 };

  // An empty button: no records, no sounds.
  ButtonDef() {}
  ~ButtonDef() override;

  UInt32 GetResourceTypeCode() const override { return kResourceType_ButtonDef; }
  UInt32 GetCharacterType() const override { return kCharacterType_Button; }

  // Reads the rest of the open tag (the button id has been read) through
  // the job's current stream. tagCode 7 or 34 reads the records (script
  // actions are skipped with a message); 17 reads the sounds of the
  // state changes. false only when out of memory; the records read until
  // then stay.
  bool Read(MovieLoadJob* job, SInt32 tagCode);

  const ArrayLH<ButtonRecord>& GetRecords() const { return mRecords; }
  bool IsTrackAsMenu() const { return mTrackAsMenu != 0; }
  const Render::RectF* GetScale9Grid() const { return mpScale9Grid; }
  bool SetScale9Grid(const Render::RectF& rect);
  // The sounds DefineButtonSound gave the button (no reference), or null.
  ButtonSoundDef* GetSoundDef() const { return mpSounds; }

 protected:
  // Reads records up to the terminating 0 byte, then orders them.
  bool ReadRecords(MovieLoadJob* job, SInt32 tagCode);
  // Stable order by depth.
  bool SortRecordsByDepth();

  ButtonSoundDef* mpSounds = nullptr;  // held
  ArrayLH<ButtonRecord> mRecords;
  ArrayLH<RefCounted*> mConditionActions;
  Render::RectF* mpScale9Grid = nullptr;
  UInt8 mTrackAsMenu = 0;
};

// Reads one BUTTONRECORD into *record (reset first); false at the
// terminating 0 flags byte.
bool ReadButtonRecord(ButtonRecord* record, MovieLoadJob* job, SInt32 tagCode);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_BUTTONDEF_H
