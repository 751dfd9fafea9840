// ambrel.vyx.IMEEx and ambrel.vyx.IMECandidateListStyle: the style of the
// IME candidate list that scripts set, kept by the movie as its
// CandidateListStyle record, and the calls of the host's IME manager.
// This player installs no IME manager, so the manager calls convert their
// arguments and answer their defaults. A new IMECandidateListStyle has
// every field -1 (not set). Main thread only.
#ifndef AMBREL_AS3_LIB_AMBREL_VYX_IMEEXCLASSES_H
#define AMBREL_AS3_LIB_AMBREL_VYX_IMEEXCLASSES_H

#include "as3/lib/LibraryBinding.h"

namespace Ambrel {
namespace AS3 {

// The ten int fields in their script order; -1 means not set.
class IMECandidateListStyleObject : public PlainObject {
 public:
  explicit IMECandidateListStyleObject(TypeTraits* traits) : PlainObject(traits) {}

  SInt32 TextColor = -1;
  SInt32 SelectedTextColor = -1;
  SInt32 FontSize = -1;
  SInt32 BackgroundColor = -1;
  SInt32 SelectedBackgroundColor = -1;
  SInt32 IndexBackgroundColor = -1;
  SInt32 SelectedIndexBackgroundColor = -1;
  SInt32 ReadingWindowTextColor = -1;
  SInt32 ReadingWindowBackgroundColor = -1;
  SInt32 ReadingWindowFontSize = -1;
};

extern const NativeTypeRecord kIMECandidateListStyleType;
extern const NativeClassRecord kIMECandidateListStyleClassRecord;
extern const NativeClassRecord kIMEExClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_AMBREL_VYX_IMEEXCLASSES_H
