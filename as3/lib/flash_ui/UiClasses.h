// flash.ui: the mouse cursor, multitouch, keyboard and context-menu
// classes. The static members read and write the playing movie (through
// the VM's movie root); outside a movie they answer their defaults. The
// context-menu classes exist for scripts written against them and do
// nothing. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_UI_UICLASSES_H
#define AMBREL_AS3_LIB_FLASH_UI_UICLASSES_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace AS3 {

extern const NativeClassRecord kMouseClassRecord;
extern const NativeClassRecord kMouseCursorClassRecord;
extern const NativeClassRecord kMultitouchClassRecord;
extern const NativeClassRecord kMultitouchInputModeClassRecord;
extern const NativeClassRecord kKeyboardClassRecord;
extern const NativeClassRecord kKeyLocationClassRecord;
extern const NativeClassRecord kContextMenuClassRecord;
extern const NativeClassRecord kContextMenuItemClassRecord;
extern const NativeClassRecord kContextMenuBuiltInItemsClassRecord;
extern const NativeClassRecord kContextMenuClipboardItemsClassRecord;

// The instance of ContextMenuBuiltInItems: eight flags, all true when made.
class ContextMenuBuiltInItemsObject : public PlainObject {
 public:
  explicit ContextMenuBuiltInItemsObject(TypeTraits* traits) : PlainObject(traits) {}

  bool mForwardAndBack = true;
  bool mLoop = true;
  bool mPlay = true;
  bool mPrint = true;
  bool mQuality = true;
  bool mRewind = true;
  bool mSave = true;
  bool mZoom = true;
};

// The instance of ContextMenuClipboardItems: only selectAll true when made.
class ContextMenuClipboardItemsObject : public PlainObject {
 public:
  explicit ContextMenuClipboardItemsObject(TypeTraits* traits) : PlainObject(traits) {}

  bool mClear = false;
  bool mCopy = false;
  bool mCut = false;
  bool mPaste = false;
  bool mSelectAll = true;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_UI_UICLASSES_H
