// Packs rectangles (glyph images) into as many equal bins (textures) as
// needed: the rectangles are sorted tall to short (equal heights wide to
// narrow) and each bin is filled with a guillotine tree, where a placed
// rectangle cuts its free area into the part to its right (as tall as the
// rectangle) and the part below it (the full width). Bins are filled one
// after another until every rectangle that fits a bin at all is placed;
// the others are rejected when added. The packer owns its lists (in the
// heap that holds it) and is reused job after job; one thread at a time.
#ifndef AMBREL_RENDER_TEXT_RECTANGLEPACKER_H
#define AMBREL_RENDER_TEXT_RECTANGLEPACKER_H

#include "kernel/Array.h"
#include "kernel/MessageLog.h"

namespace Ambrel {
namespace Render {

class RectanglePacker : public NewOverrideBase {
 public:
  // Ids are the caller's; bit 31 is the packer's placed mark.
  static constexpr UInt32 kPlacedBit = 0x80000000u;

  struct Rect {
    UInt32 Width, Height;
    UInt32 Id;  // kPlacedBit set once placed by the current Pack
  };
  // A placed rectangle's top-left corner inside its bin.
  struct Placed {
    UInt32 X, Y, Id;
  };
  // Bin i holds output entries [FirstOutput, FirstOutput + Count).
  struct Bin {
    UInt32 FirstOutput, Count;
  };
  // A free area (Id -1) or a placed rectangle with its two leftovers:
  // child A right of it, child B below it (-1 when not split).
  struct Node {
    UInt32 X, Y, Width, Height;
    SInt32 Id;
    SInt32 ChildA, ChildB;
  };

  RectanglePacker() {}

  // Sets the size of every bin; call before adding rectangles.
  void SetBinSize(UInt32 width, UInt32 height) {
    mBinWidth = width;
    mBinHeight = height;
  }
  UInt32 GetBinWidth() const { return mBinWidth; }
  UInt32 GetBinHeight() const { return mBinHeight; }

  // Empties every list for a new job, keeping their storage.
  void Clear();

  // A rectangle of nonzero size that fits the bin joins the job (true);
  // any other only has its id recorded as rejected (false). id must have
  // bit 31 clear. false also when memory runs out.
  bool AddRect(UInt32 width, UInt32 height, UInt32 id);

  // Places every rectangle of the job. false when memory ran out: the
  // bins made so far stay readable, the rest is not placed.
  bool Pack();

  UPInt GetBinCount() const { return mBins.GetSize(); }
  const Bin& GetBin(UPInt i) const { return mBins[i]; }
  UPInt GetOutputCount() const { return mOutput.GetSize(); }
  const Placed& GetOutput(UPInt i) const { return mOutput[i]; }
  UPInt GetRejectedCount() const { return mRejected.GetSize(); }
  UInt32 GetRejected(UPInt i) const { return mRejected[i]; }
  UPInt GetRectCount() const { return mRects.GetSize(); }

  // After Pack: every rectangle of the job is placed exactly once, inside
  // its bin and overlapping no other of that bin; the bins' output ranges
  // follow each other and cover the output; ids in the output and the
  // rejected list have bit 31 clear. Logs each broken rule.
  bool CheckInvariants(MessageLog* log) const;

 private:
  RectanglePacker(const RectanglePacker&) = delete;
  RectanglePacker& operator=(const RectanglePacker&) = delete;

  bool FillBin();
  bool PackNode(UInt32 node, UInt32 first);
  // First unplaced rectangle at index i or later (mRects.GetSize() when
  // none), through the skip links.
  UInt32 NextUnplaced(UInt32 i);

  UInt32 mBinWidth = 1024, mBinHeight = 1024;
  UInt32 mPackedCount = 0;
  UInt32 mMinWidth = 0, mMinHeight = 0;  // of the last rectangle in sort order
  ArrayLH<Rect> mRects;
  ArrayLH<Placed> mOutput;
  ArrayLH<Bin> mBins;
  ArrayLH<Node> mNodes;  // the split tree of the bin being filled
  ArrayLH<UInt32> mRejected;
  // Work state of Pack: mSkip[i] is an index at or before the first
  // unplaced rectangle from i on; mStack holds (node, first) pairs still
  // to fill, the area below a placed rectangle waiting for the area to its
  // right.
  ArrayLH<UInt32> mSkip;
  ArrayLH<UInt32> mStack;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_RECTANGLEPACKER_H
