// flash.accessibility: classes present so that scripts using them load
// and run; no accessibility service stands behind them. The two data
// classes keep their public variables as native fields; every method
// only logs and answers the default of its result type. Nothing in the
// player reads these objects. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_ACCESSIBILITY_ACCESSIBILITYCLASSES_H
#define AMBREL_AS3_LIB_FLASH_ACCESSIBILITY_ACCESSIBILITYCLASSES_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace AS3 {

extern const NativeClassRecord kAccessibilityClassRecord;
extern const NativeClassRecord kAccessibilityImplementationClassRecord;
extern const NativeClassRecord kAccessibilityPropertiesClassRecord;
extern const NativeClassRecord kISearchableTextClassRecord;
extern const NativeClassRecord kISimpleTextSelectionClassRecord;

// The instance of AccessibilityImplementation: errno and stub.
class AccessibilityImplementationObject : public PlainObject {
 public:
  explicit AccessibilityImplementationObject(TypeTraits* traits) : PlainObject(traits) {}

  SInt32 mErrno = 0;
  bool mStub = false;
};

// The instance of AccessibilityProperties; the strings start empty,
// never invalid.
class AccessibilityPropertiesObject : public PlainObject {
 public:
  explicit AccessibilityPropertiesObject(TypeTraits* traits);

  ScriptString mDescription;
  ScriptString mName;
  ScriptString mShortcut;
  bool mForceSimple = false;
  bool mNoAutoLabeling = false;
  bool mSilent = false;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_ACCESSIBILITY_ACCESSIBILITYCLASSES_H
