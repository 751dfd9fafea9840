/*
 * Writes a render tree as text, one line per node, parents before their children. TreeDump walks
 * the entries with its own stack instead of recursion and hands each node's data to DumpNode,
 * which adds the states and the fields of the node's kind. All text passes through one DumpWriter,
 * whose failure flag stays set once an append fails and ends the walk.
 */
#include "render/TreeDump.h"

#include "kernel/Array.h"
#include "render/Context.h"

#include <cstdarg>
#include <cstdio>

namespace Ambrel {
namespace Render {

namespace {

class DumpWriter {
 public:
  explicit DumpWriter(StringBuffer* out) : mpOut(out) {}
  // The format attribute counts the implicit this as argument 1, so the format string is 2 and the
  // values start at 3.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0) {
      mOk = false;
      return;
    }
    // vsnprintf returns the length the full text needs, not what it stored. A result of 300 is
    // therefore cut to the 255 characters that the buffer holds before its terminator.
    Text(buffer, n < int(sizeof(buffer)) ? n : int(sizeof(buffer)) - 1);
  }
  // After a failure all later text is dropped, so callers can write a whole line and check IsOk
  // once. An explicit size of 0 counts as success whatever Append answers, which lets an empty
  // string pass.
  void Text(const char* text, SPInt size = -1) {
    if (mOk) mOk = mpOut->Append(text, size) || size == 0;
  }
  void Floats(const char* name, const float* values, int count) {
    Printf(" %s=(", name);
    // Each number is formatted by its own call, so a 16-value matrix is not bound by the size of
    // Printf's buffer. Only the later numbers get a leading space: 1, 0, 5 print as (1 0 5).
    for (int i = 0; i < count; ++i) Printf(i ? " %g" : "%g", double(values[i]));
    Text(")");
  }
  bool IsOk() const { return mOk; }

 private:
  StringBuffer* mpOut;
  bool mOk = true;
};

const char* KindName(UInt32 type) {
  switch (type) {
    case kNodeType_Root: return "root";
    case kNodeType_Container: return "container";
    case kNodeType_Shape: return "shape";
    case kNodeType_Text: return "text";
  }
  return "unknown";
}

void DumpStates(DumpWriter* w, const NodeStateBag& states) {
  if (states.IsEmpty()) return;
  w->Text(" states=[");
  for (UPInt i = 0; i < states.GetCount(); ++i) {
    const NodeState& s = states.GetStateAt(i);
    if (i) w->Text(" ");
    // Type decides which class pValue is cast to, so a case must name the class stored under that
    // type. Filters, mask and origin print their name only.
    switch (s.Type) {
      case kState_BlendMode:
        w->Printf("blend=%u", unsigned(static_cast<const BlendModeState*>(s.pValue)->Mode));
        break;
      case kState_Scale9: {
        const RectF& r = static_cast<const Scale9State*>(s.pValue)->Rect;
        w->Printf("scale9=(%g %g %g %g)", double(r.x1), double(r.y1), double(r.x2), double(r.y2));
        break;
      }
      case kState_Filters: w->Text("filters"); break;
      case kState_UserData: {
        const UserDataState* u = static_cast<const UserDataState*>(s.pValue);
        w->Printf("user=(batching=%d float=%g string=\"", u->BatchingDisabled ? 1 : 0, double(u->RendererFloat));
        // The string goes through Text with its own size and not through Printf, which would cut a
        // long one.
        w->Text(u->RendererString.ToCStr(), SPInt(u->RendererString.GetSize()));
        w->Text("\")");
        break;
      }
      case kState_ViewMatrix: {
        const AffineMatrix3D& m = static_cast<const ViewMatrixState*>(s.pValue)->Matrix;
        // Passing the address of the first element relies on the rows lying one after another in
        // memory; the 12 values come out row by row.
        w->Floats("view", &m.M[0][0], 12);
        break;
      }
      case kState_ProjectionMatrix: {
        const ProjectionMatrix& m = static_cast<const ProjectionMatrixState*>(s.pValue)->Matrix;
        w->Floats("projection", &m.M[0][0], 16);
        break;
      }
      case kState_MaskNode: w->Text("mask"); break;
      case kState_TopmostOrigin: w->Text("origin"); break;
      default: w->Printf("state%u", unsigned(s.Type)); break;
    }
  }
  w->Text("]");
}

void DumpNode(DumpWriter* w, const NodeData* d) {
  w->Printf("%s flags=0x%x visible=%d", KindName(d->GetType()), unsigned(d->Flags), d->IsVisible() ? 1 : 0);
  const Matrix2D& m = d->M2D;
  // The translation sits in column 3, and column 2 is not printed. Rows {2 0 0 10} and {0 3 0 20}
  // give matrix=(2 0 0 3 10 20).
  w->Printf(" matrix=(%g %g %g %g %g %g)", double(m.M[0][0]), double(m.M[0][1]), double(m.M[1][0]),
            double(m.M[1][1]), double(m.M[0][3]), double(m.M[1][3]));
  if (d->Flags & kNodeFlag_3D) w->Floats("matrix3d", &d->M3D.M[0][0], 12);
  if (!d->Cx.IsIdentity()) w->Floats("cxform", &d->Cx.M[0][0], 8);
  DumpStates(w, d->States);
  w->Printf(" bounds=(%g %g %g %g)", double(d->Bounds.x1), double(d->Bounds.y1), double(d->Bounds.x2),
            double(d->Bounds.y2));
  // Only containers have a Children member, so the cast needs the check; other nodes print 0.
  UPInt children = d->IsContainer() ? static_cast<const ContainerNodeData*>(d)->Children.GetSize() : 0;
  w->Printf(" children=%zu", size_t(children));
  if (d->GetType() == kNodeType_Root) {
    const RootNodeData* r = static_cast<const RootNodeData*>(d);
    const RootViewport& v = r->Viewport;
    w->Printf(" viewport=(%d %d %d %d %d %d %d %d %d %d 0x%x) background=0x%08x", int(v.BufferWidth),
              int(v.BufferHeight), int(v.Left), int(v.Top), int(v.Width), int(v.Height), int(v.ScissorLeft),
              int(v.ScissorTop), int(v.ScissorWidth), int(v.ScissorHeight), unsigned(v.Flags),
              unsigned(r->BackgroundColor.Raw));
  } else if (d->GetType() == kNodeType_Shape) {
    const ShapeNodeData* s = static_cast<const ShapeNodeData*>(d);
    w->Printf(" ratio=%g mesh=%d", double(s->MorphRatio), s->pMeshProvider ? 1 : 0);
  } else if (d->GetType() == kNodeType_Text) {
    const TextNodeData* t = static_cast<const TextNodeData*>(d);
    w->Printf(" layout=%d view=%d dirty=%d", t->pLayout ? 1 : 0, t->pTextView ? 1 : 0, t->LayoutDirty ? 1 : 0);
  }
}

struct DumpItem {
  const ContextEntry* pEntry;
  UPInt Depth;
};

}  // namespace

bool TreeDump(const ContextEntry* root, StringBuffer* out, bool displaySide) {
  DumpWriter w(out);
  Array<DumpItem> stack;
  // A null root leaves the stack empty: nothing is written and the result is true.
  if (root && !stack.PushBack({root, 0})) return false;
  while (!stack.IsEmpty() && w.IsOk()) {
    DumpItem item = stack.Back();
    stack.PopBack();
    for (UPInt i = 0; i < item.Depth; ++i) w.Text("  ");
    const NodeData* d = displaySide ? item.pEntry->GetDisplayData() : item.pEntry->GetNative();
    // An entry without data still gets its indented line, but its children cannot be reached, as
    // the list is part of the data. The walk goes on with the other entries.
    if (!d) {
      w.Text("<none>\n");
      continue;
    }
    DumpNode(&w, d);
    w.Text("\n");
    if (!d->IsContainer()) continue;
    const ChildArray& children = static_cast<const ContainerNodeData*>(d)->Children;
    // Children are pushed last to first because the stack hands back the newest item. With
    // children A and B, B goes in first, then A, so A and everything below it are printed before
    // B. The test comes before the decrement takes effect, so the unsigned index stops correctly
    // at 0 and an empty list pushes nothing.
    for (UPInt i = children.GetSize(); i-- > 0;)
      if (!stack.PushBack({children[i], item.Depth + 1})) return false;
  }
  // On false, out keeps the text appended up to the failure.
  return w.IsOk();
}

}  // namespace Render
}  // namespace Ambrel
