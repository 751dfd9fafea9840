// The button character definition: the records that say which character
// shows at which depth in which button state. Built on the loading thread.
#ifndef AMBREL_MOVIE_LOAD_BUTTONDEF_H
#define AMBREL_MOVIE_LOAD_BUTTONDEF_H

#include "kernel/Array.h"
#include "movie/load/ResourceLib.h"
#include "render/Cxform.h"
#include "render/Matrix2D.h"

namespace Ambrel {
namespace Vyx {

struct ButtonRecord {
  enum : UInt8 { kState_HitTest = 0x1, kState_Down = 0x2, kState_Over = 0x4, kState_Up = 0x8 };
  Render::Matrix2D Matrix;
  Render::Cxform ColorTransform;
  Ptr<RefCounted> pFilters;  // the record's filter set, or null
  UInt32 CharacterId = kCharacterId_None;
  UInt16 Depth = 0;
  UInt32 BlendMode = 0;
  UInt8 StateFlags = 0;
};

class ButtonDef : public CharacterDef {
 public:
  // An empty button: no records, no sounds.
  ButtonDef() {}
  ~ButtonDef() override;

  UInt32 GetResourceTypeCode() const override { return kResourceType_ButtonDef; }
  UInt32 GetCharacterType() const override { return kCharacterType_Button; }

  const ArrayLH<ButtonRecord>& GetRecords() const { return mRecords; }
  bool IsTrackAsMenu() const { return mTrackAsMenu != 0; }
  const Render::RectF* GetScale9Grid() const { return mpScale9Grid; }
  bool SetScale9Grid(const Render::RectF& rect);

 protected:
  void* mpSounds = nullptr;
  ArrayLH<ButtonRecord> mRecords;
  ArrayLH<RefCounted*> mConditionActions;
  Render::RectF* mpScale9Grid = nullptr;
  UInt8 mTrackAsMenu = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_BUTTONDEF_H
