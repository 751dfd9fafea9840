// Records and flag words shared by the movie instance and its display
// objects: the core event record, the flag words of display and
// interactive objects, the geometry records and the pointer query of the
// hit tests. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_DISPLAYCOMMON_H
#define AMBREL_MOVIE_DISPLAY_DISPLAYCOMMON_H

#include "kernel/Types.h"
#include "render/Matrix2D.h"
#include "render/Matrix3D.h"
#include "render/Geometry.h"

namespace Ambrel {
namespace Vyx {

class DisplayObjectBase;
class DisplayObject;
class InteractiveObject;
class DisplayObjContainer;
class Sprite;
class MovieImpl;
class ScriptRootBase;
class DisplayObjectBinding;

// Event ids of CoreEvent that the display objects send or read.
enum CoreEventId : UInt32 {
  kEvent_EnterFrame = 2,
  kEvent_Unload = 4,
  kEvent_MouseMove = 8,
  kEvent_MouseDown = 16,
  kEvent_MouseUp = 32,
  kEvent_KeyDown = 64,
  kEvent_KeyUp = 128,
  kEvent_Press = 1024,
  kEvent_Release = 2048,
  kEvent_ReleaseOutside = 4096,
  kEvent_RollOver = 0x2000,
  kEvent_RollOut = 0x4000,
  kEvent_DragOver = 0x8000,
  kEvent_DragOut = 0x10000,
  kEvent_KeyPress = 0x20000,
  kEvent_Sprite1000002 = 0x1000002,
  kEvent_Sprite1000007 = 0x1000007,
};

// The event record that display objects, their bindings and the input
// processing exchange.
struct CoreEvent {
  static constexpr UInt8 kNoPointer = 255;

  UInt32 Id = 0;
  UInt32 CharCode = 0;
  UInt32 KeyCode = 0;
  UInt32 AsciiCode = 0;  // a byte
  UInt8 Flags = 0;       // buttons change their mouse state only at 0
  UInt8 PointerIndex = kNoPointer;
  UInt8 Reserved[2] = {0, 0};
  // Mouse records: the button whose change the event reports (0 left,
  // 1 right, 2 middle) and a nesting index, which input leaves 0.
  UInt8 ButtonIndex = 0;
  UInt8 NestingIndex = 0;
  // Pointer records (mouse, touch, gesture): the modifier bits of the
  // pointer's last input (1 shift, 2 control, 4 alt). Key records carry
  // theirs in Flags.
  UInt8 Modifiers = 0;

  CoreEvent() {}
  explicit CoreEvent(UInt32 id, UInt8 pointer = kNoPointer) : Id(id), PointerIndex(pointer) {}
};

// DisplayObjectBase flags word.
enum DisplayObjectFlags : UInt16 {
  kDOFlag_InScale9 = 0x0001,
  kDOFlag_Topmost = 0x0002,
  kDOFlag_Cached1 = 0x0004,
  kDOFlag_Cached2 = 0x0008,
  kDOFlag_UnloadSent = 0x0010,
  kDOFlag_FirstFrameRun = 0x0020,
  kDOFlag_Marked = 0x0040,
  kDOFlag_Interactive = 0x0080,
  kDOFlag_Named = 0x0100,
  kDOFlag_Container = 0x0200,
  kDOFlag_Sprite = 0x0400,
  kDOFlag_Initialized = 0x0800,
  kDOFlag_Unloading = 0x1000,
  kDOFlag_Added = 0x2000,
  kDOFlag_Visible = 0x4000,
  kDOFlag_Lifted = 0x8000,
  kDOFlag_Initial = kDOFlag_Named | kDOFlag_Visible,
};

// DisplayObject second flags word.
enum DisplayObjectFlags2 : UInt16 {
  kDOFlag2_NameFixed = 0x0001,  // named by the timeline or a loader
  kDOFlag2_NoName = 0x0002,
  kDOFlag2_UsedAsMask = 0x0004,
  kDOFlag2_TimelineControlled = 0x0008,
  kDOFlag2_TimelineResetMode = 0x0010,
  kDOFlag2_Initial = kDOFlag2_NoName | kDOFlag2_TimelineControlled,
};

// InteractiveObject state flags.
enum InteractiveFlags : UInt32 {
  kIOFlag_NoAdvanceGlobal = 0x4,
  kIOFlag_NoAdvanceLocal = 0x8,
  kIOFlag_NoAdvanceMask = 0xC,
  kIOFlag_Initial = 0x10,
  // The script's tabEnabled (set: explicit) and tabChildren (off) settings.
  kIOFlag_TabEnabledOn = 0x20,
  kIOFlag_TabEnabledSet = 0x40,
  kIOFlag_TabEnabledMask = 0x60,
  kIOFlag_FocusRectOn = 0x80,
  kIOFlag_FocusRectSet = 0x100,
  kIOFlag_FocusRectMask = 0x180,
  kIOFlag_HitTestDisabled = 0x800,
  kIOFlag_MouseDisabled = 0x1000,
  kIOFlag_MouseChildrenDisabled = 0x2000,
  kIOFlag_TrackAsMenu = 0x4000,
  kIOFlag_TabChildrenOff = 0x8000,
  kIOFlag_StateChangeMask = 0xF0000,
  kIOFlag_StateChangeShift = 16,
  kIOFlag_AdvanceEveryStep = 0x100000,
  kIOFlag_InActiveList = 0x200000,
  kIOFlag_LeaveActiveList = 0x400000,
  kIOFlag_ActivePhase = 0x800000,
};

// Depth of objects placed by script; depths below it mark objects on their
// way out (the complement of their former depth).
constexpr SInt32 kDepth_Script = -1;
// Hit-test flags of PointTestLocal.
enum : UInt32 { kHitTest_Shape = 1, kHitTest_VisibleOnly = 2 };
// Answers of GetTopMostEntity.
enum : UInt32 { kTopMost_Found = 1, kTopMost_None = 2, kTopMost_Continue = 3 };

// A 3x4 matrix with the flag that says whether it stands for a 3D one (a
// 2D matrix uses the first two rows).
struct SavedMatrix {
  Render::AffineMatrix3D Matrix;
  UInt8 Is3D = 0;
};

// What scripts set on an object's transform.
struct GeomData {
  SInt32 X = 0;  // twips
  SInt32 Y = 0;
  double XScale = 100;  // percent
  double YScale = 100;
  double Rotation = 0;  // degrees
  Render::Matrix2D BaseMatrix;
  double Z = 0;
  double ZScale = 100;
  double XRotation = 0;
  double YRotation = 0;
};

struct Geom3DData {
  double FieldOfView = 0;  // degrees, 0 unset
  double FocalLength = 0;  // 0 unset
  float ProjectionCenterX;  // twips, NaN unset
  float ProjectionCenterY;
  Render::AffineMatrix3D ViewMatrix;
  Geom3DData();
};

// The pointer query of GetTopMostEntity.
struct TopMostQuery {
  DisplayObjectBase* pResult = nullptr;
  Render::PointF LocalPoint;
  DisplayObjectBase* pIgnore = nullptr;
  DisplayObjectBase* pHitAreaOwner = nullptr;
  UInt32 Controller = 0;
  UInt8 FirstHitOnly = 0;
};

// Whether p lies in r, edges included.
inline bool ContainsInclusive(const Render::RectF& r, const Render::PointF& p) {
  return p.x >= r.x1 && p.x <= r.x2 && p.y >= r.y1 && p.y <= r.y2;
}

// Saturating conversion of a finite double to int32; NaN gives 0.
SInt32 SaturateToSInt32(double v);
// A double as float: values beyond the float range become infinities (a
// plain conversion of them is undefined); NaN stays NaN.
float SaturateToFloat(double v);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_DISPLAYCOMMON_H
