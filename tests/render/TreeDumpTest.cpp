/*
 * Builds a tree of four nodes, gives them state that differs from the defaults, and compares the
 * dump with a fixed text character by character. The same tree is then dumped in its displayed
 * form, which stays empty until the context has captured it. A change to the dump's wording, order
 * or number format therefore has to be matched in the golden text.
 */
#include "render/TreeDump.h"

#include "render/NodeRef.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace Render {
namespace {

TEST(TreeDump, SmallTreeMatchesGoldenText) {
  Context ctx;
  ContextEntry* root = CreateTreeRootEntry(&ctx);
  ContextEntry* group = ctx.CreateEntry(new (ctx.GetHeap()) ContainerNodeData);
  ContextEntry* shape = ctx.CreateEntry(new (ctx.GetHeap()) ShapeNodeData);
  ContextEntry* text = ctx.CreateEntry(new (ctx.GetHeap()) TextNodeData);
  ASSERT_TRUE(root && group && shape && text);
  RootViewport vp;
  vp.BufferWidth = 640;
  vp.BufferHeight = 480;
  vp.Width = 640;
  vp.Height = 480;
  ASSERT_TRUE(RootNodeRef(root).SetViewport(vp));
  ASSERT_TRUE(RootNodeRef(root).SetBackgroundColor(Color(0xFF336699)));
  // Child order follows the insert index, and the dump walks depth first: group, then the shape
  // inside it, then text.
  ASSERT_TRUE(ContainerNodeRef(root).Insert(0, group));
  ASSERT_TRUE(ContainerNodeRef(root).Insert(1, text));
  ASSERT_TRUE(ContainerNodeRef(group).Insert(0, shape));
  ASSERT_TRUE(NodeRef(group).SetMatrix(Matrix2D(2, 0, 0, 0.5f, 10, -20)));
  ASSERT_TRUE(NodeRef(group).SetBlendMode(3));
  ASSERT_TRUE(NodeRef(group).SetVisible(false));
  Cxform cx;
  // Index 3 of the multiplier row is the fourth number of cxform in the golden text; the additive
  // row stays zero.
  cx.M[Cxform::kMult][3] = 0.5f;
  ASSERT_TRUE(NodeRef(shape).SetCxform(cx));
  ASSERT_TRUE(NodeRef(shape).SetBounds(RectF(0, 0, 100, 50)));
  ASSERT_TRUE(NodeRef(shape).SetEdgeAAMode(kEdgeAA_Off));
  ASSERT_TRUE(ShapeNodeRef(shape).SetMorphRatio(0.25f));
  ASSERT_TRUE(NodeRef(text).SetRendererString(String("tag")));
  ASSERT_TRUE(TextNodeRef(text).NotifyLayoutChanged());
  AffineMatrix3D m3;
  m3.M[2][3] = 7;
  ASSERT_TRUE(NodeRef(text).SetMatrix3D(m3));

  StringBuffer out;
  ASSERT_TRUE(TreeDump(root, &out));
  // Each level of depth indents by two spaces. Optional parts such as cxform, matrix3d and states
  // appear only on the nodes where they were set.
  const char* golden =
      "root flags=0x1 visible=1 matrix=(1 0 0 1 0 0) bounds=(0 0 0 0) children=2"
      " viewport=(640 480 0 0 640 480 0 0 0 0 0x0) background=0xff336699\n"
      "  container flags=0x0 visible=0 matrix=(2 0 0 0.5 10 -20) states=[blend=3] bounds=(0 0 0 0)"
      " children=1\n"
      "    shape flags=0x9 visible=1 matrix=(1 0 0 1 0 0) cxform=(1 1 1 0.5 0 0 0 0) bounds=(0 0 100 50)"
      " children=0 ratio=0.25 mesh=0\n"
      "  text flags=0x201 visible=1 matrix=(1 0 0 1 0 0) matrix3d=(1 0 0 0 0 1 0 0 0 0 1 7)"
      " states=[user=(batching=0 float=0 string=\"tag\")] bounds=(0 0 0 0) children=0 layout=0 view=0 dirty=1\n";
  EXPECT_STREQ(out.ToCStr(), golden);

  StringBuffer displayed;
  ASSERT_TRUE(TreeDump(root, &displayed, true));
  EXPECT_STREQ(displayed.ToCStr(), "<none>\n") << "nothing was captured yet";
  ASSERT_TRUE(ctx.Capture());  // headless: processed at once
  displayed.Clear();
  ASSERT_TRUE(TreeDump(root, &displayed, true));
  EXPECT_STREQ(displayed.ToCStr(), golden);

  group->Release();
  shape->Release();
  text->Release();
  root->Release();
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
