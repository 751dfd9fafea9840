// The candidates of keyboard focus navigation and their two orders: the
// list that containers fill with their tab-enabled children, and the sorts
// by tab index and by reading position (rows top to bottom, each row left
// to right). The sort is an in-place quicksort (median of three, smaller
// side first, the larger one on an explicit stack) that finishes ranges
// below ten elements by insertion sort; it is not stable. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_FOCUSCANDIDATES_H
#define AMBREL_MOVIE_DISPLAY_FOCUSCANDIDATES_H

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "movie/display/InteractiveObject.h"

namespace Ambrel {
namespace Vyx {

// What CollectTabbable gathers: the objects (one reference each) in
// display-list order; once an object with a positive tab index is met the
// list is restricted to such objects.
struct TabbableList {
  ArrayDH<Ptr<InteractiveObject>> Objects;
  bool Restricted = false;
  // Objects that are only focusable (focus kind 2) count too.
  bool IncludeFocusable = false;
};

// One candidate's sort key: its tab index, or its focus rectangle in stage
// twips (left, top, right, bottom).
struct FocusSortKey {
  Render::RectF Rect;
  SInt32 TabIndex = 0;
  UPInt Index = 0;  // the candidate's place before sorting
};

// The focus rectangle of object mapped by its level matrix: stage twips.
Render::RectF GetFocusRectOnStage(InteractiveObject* object);

// Reading order of two focus rectangles (stage twips): when top, bottom
// and vertical centre all differ by more than a pixel the higher centre
// comes first, else the two share a row and the left centre comes first.
bool IsBeforeInReadingOrder(const Render::RectF& a, const Render::RectF& b);
bool IsBeforeInReadingOrder(InteractiveObject* a, InteractiveObject* b);

// The sort of the candidate lists over bare keys (shared with the
// benchmark): by TabIndex, or by Rect in reading order.
void SortFocusKeys(FocusSortKey* keys, UPInt count, bool byTabIndex);

// Orders objects[first, end) by tab index / by reading position; the
// references move with their objects. Out of memory leaves the order.
void SortFocusCandidatesByTabIndex(ArrayDH<Ptr<InteractiveObject>>* objects, UPInt first, UPInt end);
void SortFocusCandidatesByPosition(ArrayDH<Ptr<InteractiveObject>>* objects, UPInt first, UPInt end);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_FOCUSCANDIDATES_H
