#include "text/IMEState.h"

#include "text/TextHighlighter.h"

namespace Ambrel {
namespace Vyx {

// IMEPosition

UPInt IMEPosition::ToDisplayPosAfter(const IMEComposition* composition, UPInt position) {
  if (!composition || position <= composition->GetStart()) return position;
  return position + composition->GetLength();
}

UPInt IMEPosition::ToDisplayPos(const IMEComposition* composition, UPInt position) {
  if (!composition || position < composition->GetStart()) return position;
  return position + composition->GetLength();
}

UPInt IMEPosition::ToDocumentPos(const IMEComposition* composition, UPInt position) {
  if (!composition) return position;
  const UPInt start = composition->GetStart();
  const UPInt length = composition->GetLength();
  if (position <= start) return position;
  if (position < start + length) return start;
  return position - length;
}

void IMEPosition::UpdateHighlights(TextHighlighter* highlighter, const IMEComposition* composition) {
  // Document positions are 32-bit.
  if (IsActive(composition))
    highlighter->UpdateAdjustedRanges(UInt32(composition->GetStart()), UInt32(composition->GetLength()));
  else
    highlighter->UpdateAdjustedRanges(0, 0);
}

// IMEManagerBase

IMEManagerBase::~IMEManagerBase() { SetActiveField(nullptr); }

void IMEManagerBase::SetActiveField(LocalRefCountBase* field) {
  if (field) field->AddRef();
  if (mpActiveField) mpActiveField->ReleaseLocal();
  mpActiveField = field;
}

void IMEManagerBase::EnableIME(bool enable) {
  if (mDisabled != UInt8(enable)) return;
  mDisabled = UInt8(!enable);
  OnEnableChanged(enable);
}

void IMEManagerBase::ClearActiveField() {
  FinalizeComposition();
  SetActiveField(nullptr);
}

void IMEManagerBase::SetIMEHost(IMEHost* host) { mpHost = host; }

void IMEManagerBase::GetOSVersion(String* out) {
  out->Clear();
  if (mpHost) mpHost->GetOSVersion(out);
}

void IMEManagerBase::HandleMouseDown(MovieImpl* movie, UInt32 unused, const LocalRefCountBase* entity) {
  (void)unused;
  if (HandlesMovie(movie) && mpActiveField && entity == mpActiveField) ClearActiveField();
}

}  // namespace Vyx
}  // namespace Ambrel
