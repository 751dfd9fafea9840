/*
 * Packs rectangles into bins of one size by guillotine cuts, opening another bin while rectangles
 * remain. AddRect collects or rejects them; Pack then sorts them tallest first and runs FillBin
 * once per bin. FillBin has PackNode grow a tree of areas, then copies the occupied nodes to the
 * output, where each bin is a consecutive run. Pack reorders the rectangles, so results refer to
 * them by id, and the top bit of a stored id marks a rectangle as placed.
 */
#include "render/text/RectanglePacker.h"

#include "kernel/Sort.h"

namespace Ambrel {
namespace Render {

void RectanglePacker::Clear() {
  mRects.Truncate(0);
  mOutput.Truncate(0);
  mBins.Truncate(0);
  mNodes.Truncate(0);
  mRejected.Truncate(0);
  mPackedCount = 0;
}

// False means either that the rectangle can't fit an empty bin, in which case its id is listed as
// rejected, or that memory ran out. A rectangle of exactly the bin's size is accepted.
bool RectanglePacker::AddRect(UInt32 width, UInt32 height, UInt32 id) {
  AMB_ASSERT((id & kPlacedBit) == 0);
  if (width == 0 || height == 0 || width > mBinWidth || height > mBinHeight) {
    mRejected.PushBack(id);
    return false;
  }
  return mRects.PushBack(Rect{width, height, id});
}

// True means memory sufficed, not that every rectangle was placed: the early break below also ends
// in true.
bool RectanglePacker::Pack() {
  mOutput.Truncate(0);
  mBins.Truncate(0);
  mNodes.Truncate(0);
  mPackedCount = 0;
  UInt32 count = UInt32(mRects.GetSize());
  if (count == 0) return true;
  Alg::QuickSort(mRects.GetDataPtr(), count, [](const Rect& a, const Rect& b) {
    return a.Height != b.Height ? a.Height > b.Height : a.Width > b.Width;
  });
  mMinWidth = mRects[count - 1].Width;
  mMinHeight = mRects[count - 1].Height;
  if (!mSkip.Resize(count + 1)) return false;
  for (UInt32 i = 0; i <= count; ++i) mSkip[i] = i;
  while (mPackedCount < count) {
    UInt32 before = mPackedCount;
    if (!FillBin()) return false;
    // Every rectangle fits an empty bin, so a pass places at least one,
    // unless the bin shrank after the rectangles were added.
    if (mPackedCount == before) break;
  }
  return true;
}

// Adds one bin to the output. A pass that places nothing still returns true but records no bin, so
// bins are never empty.
bool RectanglePacker::FillBin() {
  mNodes.Truncate(0);
  if (!mNodes.PushBack(Node{0, 0, mBinWidth, mBinHeight, -1, -1, -1})) return false;
  UInt32 before = mPackedCount;
  if (!PackNode(0, 0)) return false;
  if (mPackedCount == before) return true;
  UInt32 first = UInt32(mOutput.GetSize());
  for (UPInt i = 0; i < mNodes.GetSize(); ++i) {
    const Node& n = mNodes[i];
    if (n.Id >= 0 && !mOutput.PushBack(Placed{n.X, n.Y, UInt32(n.Id)})) return false;
  }
  return mBins.PushBack(Bin{first, UInt32(mOutput.GetSize()) - first});
}

// Returns the first unplaced index at or after i, or the count when none is left. The second loop
// shortens the path: with 0, 1 and 2 placed and linked 1, 2, 3, a call for 0 returns 3 and points
// all three at 3.
UInt32 RectanglePacker::NextUnplaced(UInt32 i) {
  UInt32 count = UInt32(mRects.GetSize());
  UInt32 root = i;
  while (root < count && (mRects[root].Id & kPlacedBit)) root = mSkip[root];
  while (i != root) {
    UInt32 next = mSkip[i];
    mSkip[i] = root;
    i = next;
  }
  return root;
}

// The area to the right of a placed rectangle is filled before the area
// below it; the stack holds the areas below, so the order is that of a
// depth-first recursion into the right part without its depth.
bool RectanglePacker::PackNode(UInt32 node, UInt32 first) {
  UInt32 count = UInt32(mRects.GetSize());
  mStack.Truncate(0);
  for (;;) {
    // A copy, because the PushBack calls below may move the array.
    Node n = mNodes[node];
    UInt32 r = count;
    if (n.Width >= mMinWidth && n.Height >= mMinHeight) {
      // Rectangles are sorted by height: skip those taller than the area.
      UInt32 lo = first, hi = count;
      while (lo < hi) {
        UInt32 mid = lo + (hi - lo) / 2;
        if (mRects[mid].Height > n.Height)
          lo = mid + 1;
        else
          hi = mid;
      }
      for (r = NextUnplaced(lo); r < count; r = NextUnplaced(r + 1)) {
        if (mRects[r].Width <= n.Width) break;
      }
    }
    if (r < count) {
      Rect& rect = mRects[r];
      SInt32 a = SInt32(mNodes.GetSize());
      // A 60 x 40 rectangle in a 100 x 100 area at (0, 0) leaves 40 x 40 at (60, 0) and 100 x 60
      // at (0, 40).
      if (!mNodes.PushBack(Node{n.X + rect.Width, n.Y, n.Width - rect.Width, rect.Height, -1, -1, -1}) ||
          !mNodes.PushBack(Node{n.X, n.Y + rect.Height, n.Width, n.Height - rect.Height, -1, -1, -1}) ||
          !mStack.PushBack(UInt32(a + 1)) || !mStack.PushBack(r))
        return false;
      Node& placed = mNodes[node];
      placed.Width = rect.Width;
      placed.Height = rect.Height;
      // Must read the id before the placed bit goes in: with bit 31 set it would turn negative and
      // FillBin would take the node for a free one.
      placed.Id = SInt32(rect.Id);
      placed.ChildA = a;
      placed.ChildB = a + 1;
      rect.Id |= kPlacedBit;
      mSkip[r] = r + 1;
      ++mPackedCount;
      node = UInt32(a);
      // Unplaced rectangles before r were too tall or too wide for this area, so they fit neither
      // part of it and both searches can start at r.
      first = r;
      continue;
    }
    if (mStack.IsEmpty()) return true;
    // Popped in reverse order of the pushes: the start index, then the node.
    first = mStack.Back();
    mStack.PopBack();
    node = mStack.Back();
    mStack.PopBack();
  }
}

bool RectanglePacker::CheckInvariants(MessageLog* log) const {
  CheckReport report(log);
  UInt32 next = 0;
  for (UPInt b = 0; b < mBins.GetSize(); ++b) {
    const Bin& bin = mBins[b];
    if (bin.FirstOutput != next)
      report.Fail("RectanglePacker: bin %u starts at %u, not %u", UInt32(b), bin.FirstOutput, next);
    if (bin.Count == 0) report.Fail("RectanglePacker: bin %u is empty", UInt32(b));
    if (UInt64(bin.FirstOutput) + bin.Count > mOutput.GetSize()) {
      report.Fail("RectanglePacker: bin %u passes the output's end", UInt32(b));
      break;
    }
    next = bin.FirstOutput + bin.Count;
  }
  if (next != mOutput.GetSize())
    report.Fail("RectanglePacker: bins cover %u of %u outputs", next, UInt32(mOutput.GetSize()));
  if (mOutput.GetSize() != mPackedCount)
    report.Fail("RectanglePacker: %u outputs for %u placed", UInt32(mOutput.GetSize()), mPackedCount);
  UInt32 marked = 0;
  for (const Rect& r : mRects) marked += (r.Id & kPlacedBit) ? 1 : 0;
  if (marked != mPackedCount) report.Fail("RectanglePacker: %u marked placed, %u counted", marked, mPackedCount);
  for (UInt32 id : mRejected) {
    if (id & kPlacedBit) report.Fail("RectanglePacker: rejected id %08x has bit 31", id);
  }
  // The loops below index the outputs through the bin ranges, so those must have proved sound
  // first.
  if (!report.IsOk()) return false;
  // Each output takes the size of an unused rectangle of its id.
  struct Box {
    UInt32 Width, Height;
  };
  ArrayLH<UInt8> used;
  ArrayLH<Box> sizes;
  if (!used.Resize(mRects.GetSize()) || !sizes.Resize(mOutput.GetSize()))
    return report.Fail("RectanglePacker: no memory to check");
  for (UInt8& u : used) u = 0;
  for (UPInt j = 0; j < mOutput.GetSize(); ++j) {
    UPInt k = 0;
    while (k < mRects.GetSize() && (used[k] || (mRects[k].Id & ~kPlacedBit) != mOutput[j].Id)) ++k;
    if (k == mRects.GetSize())
      return report.Fail("RectanglePacker: output %u has id %u of no rectangle left", UInt32(j), mOutput[j].Id);
    // Marking it used lets several rectangles share an id, each matched to one output.
    used[k] = 1;
    sizes[j] = Box{mRects[k].Width, mRects[k].Height};
  }
  for (UPInt b = 0; b < mBins.GetSize(); ++b) {
    const Bin& bin = mBins[b];
    for (UInt32 j = bin.FirstOutput; j < bin.FirstOutput + bin.Count; ++j) {
      const Placed& p = mOutput[j];
      if (UInt64(p.X) + sizes[j].Width > mBinWidth || UInt64(p.Y) + sizes[j].Height > mBinHeight)
        report.Fail("RectanglePacker: id %u at (%u, %u) leaves the %u x %u bin", p.Id, p.X, p.Y, mBinWidth, mBinHeight);
      for (UInt32 i = bin.FirstOutput; i < j; ++i) {
        const Placed& q = mOutput[i];
        // Touching edges count as apart: a box of width 10 at x 0 and another at x 10 do not
        // overlap. The 64-bit sums can't wrap.
        bool apart = UInt64(p.X) + sizes[j].Width <= q.X || UInt64(q.X) + sizes[i].Width <= p.X ||
                     UInt64(p.Y) + sizes[j].Height <= q.Y || UInt64(q.Y) + sizes[i].Height <= p.Y;
        if (!apart) report.Fail("RectanglePacker: ids %u and %u overlap in bin %u", p.Id, q.Id, UInt32(b));
      }
    }
  }
  return report.IsOk();
}

}  // namespace Render
}  // namespace Ambrel
