// The meshes of one TextLayout. CreateMeshes walks the layout's records
// once, turns every visible glyph, rectangle, underline and image into
// layer entries (raster glyph quads from the glyph cache's textures, quads
// of a font's texture glyphs, vector glyphs), sorts them by kind and fill
// and cuts runs of equal kind and fill into layers; the mesh cache later
// asks for each layer's mesh through the MeshProvider operations. As a
// GlyphCacheUser it records the glyph slots its meshes read, so that the
// slot packer does not reuse texels a mesh may still draw. The renderer's
// tree-cache node of a text object holds one; render thread only.
#ifndef AMBREL_RENDER_TEXT_TEXTMESHPROVIDER_H
#define AMBREL_RENDER_TEXT_TEXTMESHPROVIDER_H

#include "kernel/Array.h"
#include "render/Cxform.h"
#include "render/FontFaceBase.h"
#include "render/MeshCacheBase.h"
#include "render/MeshProvider.h"
#include "render/text/GlyphCache.h"
#include "render/text/GlyphFace.h"
#include "render/text/TextLayout.h"
#include "render/text/VectorGlyphShape.h"

namespace Ambrel {
namespace Render {

struct MeshGenTools;

// Provider flags.
enum TextMeshFlags : UInt32 {
  TMF_Drawn = 0x2,      // in the glyph cache's drawn list
  TMF_Pinned = 0x4,     // in the glyph cache's pinned list; its slots are pinned
  TMF_Clipped = 0x8,    // the layout's clip rectangle is valid
  TMF_Building = 0x10,  // during the record walk of CreateMeshes
  TMF_Built = 0x20,     // layers exist
  TMF_VectorGlyphs = 0x40,
  TMF_Underlines = 0x80,
  TMF_Masked = 0x100,        // a clip mask layer and the mask bounds exist
  TMF_ShadedGlyphs = 0x200,  // kind TLK_ShadedTextureGlyph entries were made; Clear keeps it
};

// The kind of an entry and of a layer; the numeric order is the drawing
// order.
enum TextLayerKind : UInt32 {
  TLK_Background = 0,           // bounds with fill and border colours
  TLK_Rectangles = 1,           // highlights, boxes of glyphs without outline
  TLK_GlyphShadow = 2,          // drop-shadow raster glyphs
  TLK_GlyphShadowAndGlyph = 3,  // a shadow run and the glyph run of one texture
  TLK_RasterGlyph = 4,
  TLK_TextureGlyph = 5,  // a font's pre-rendered glyphs
  TLK_ShadedTextureGlyph = 6,
  TLK_Image = 7,
  TLK_VectorGlyph = 8,
  TLK_Underline = 9,
  TLK_Cursor = 10,
  TLK_ClipMask = 11,  // the clip rectangle over vector glyphs or underlines
  TLK_MaskedVectorGlyph = 12,
  TLK_MaskedUnderline = 13,
  TLK_KindCount = 14,
};

// One drawable item. Kinds 2 to 4 sample glyph texture Sub. Fill names
// what the entry samples, the fill the renderer draws it with: the glyph
// texture index for kinds 2 to 4, the image's address for kinds 5 to 7, 0
// for the vertex-colour kinds; entries of one kind and fill share a mesh.
struct TextLayerEntry {
  UInt16 Kind;
  UInt16 Sub;
  UInt32 Color;  // ARGB
  UPInt Fill;
  struct RectWords {
    float X1, Y1, X2, Y2;
  };
  struct VectorWords {
    FontFaceBase* pFace;  // one reference
    UInt16 GlyphIndex;
    UInt16 KeyFlags;
    float SizeTwips;
    float PenX;
  };
  struct UnderlineWords {
    UInt32 Style;
    float X, Y, Length;
  };
  union {
    RectWords Rect;            // kinds 0, 1, 10, 11; the quad of 2 to 7
    VectorWords Vector;        // kinds 8, 12
    UnderlineWords Underline;  // kinds 9, 13
  };
  union {
    UInt32 BorderColor;                 // kind 0: 0 is no border
    GlyphNode* pNode;                   // kinds 2 to 4
    const TextureGlyph* pTextureGlyph;  // kinds 5, 6
    ImageBase* pImage;                  // kind 7
    float PenY;                         // kinds 8, 12
  };
};

// One mesh: entries [FirstEntry, FirstEntry + EntryCount) of one kind and
// fill. A quad layer holds at most kMaxLayerQuads entries, so its vertices
// stay within 16-bit indices.
struct TextMeshLayer {
  UInt32 Kind = 0;
  UInt32 FirstEntry = 0;
  UInt32 EntryCount = 0;
  UPInt Fill = 0;  // the entries' (TextLayerEntry::Fill)
  float GlyphScale = 1.0f;  // vector glyph layers: twips per glyph unit
  // Vector glyph layers: the glyph's cached record, the provider of the
  // meshes the layer draws.
  Ptr<VectorGlyphShape> pVectorGlyph;
  // The mesh the renderer last drew for the layer (its cache item gives
  // the mesh state and fence), null before.
  Ptr<Mesh> pMesh;
};

// The pen and style state of one record walk. Glyph holds the current
// face and font handle, the text scale and what the glyph cache's vector
// glyph lookup reports of the current glyph.
struct TextRunState {
  GlyphRasterKey GlyphKey;  // the layout's templates
  GlyphRasterKey ShadowKey;
  UInt32 ShadowColor = 0;
  float ShadowOffsetX = 0, ShadowOffsetY = 0;
  RectF Bounds;
  FontFaceBase* pFace = nullptr;  // the counted face; Glyph.pFace is its glyph view
  float FontSize = 0;             // twips
  float TextureGlyphHeight = 0;
  GlyphRunInfo Glyph;
  UInt32 Color = 0;
  float PenX = 0, PenY = 0;
  Matrix2D NodeMatrix;
  Matrix2D InverseMatrix;  // of NodeMatrix; the identity with negated translation when singular
  float TextScale = 1.0f;
};

// Where a text node is drawn. For a node in a 3D subtree Matrix is the
// affine map of the local unit square onto its projection in viewport
// pixels.
struct TextNodeTransform {
  Matrix2D Matrix;
  bool Is3D = false;
};

// Bits of CreateMeshes' build flags.
enum TextBuildFlags : UInt32 {
  kTextBuild_EdgeAA = 0x1,     // anti-aliased edges
  kTextBuild_AllVector = 0x2,  // every glyph without a fitting texture glyph is a vector glyph
  kTextBuild_KeyFlag = 0x8,    // passed on to the mesh keys
};

// The device distance one local unit perpendicular to the baseline covers.
float CalcTextScale(const TextNodeTransform& transform);

class TextMeshProvider : public MeshProviderBase, public GlyphCacheUser {
 public:
  static constexpr UInt32 kMaxLayerQuads = 16382;  // 4 vertices each stay below 65536
  static constexpr float kQuarterPixelTolerance = 0.99f;
  static constexpr float kTolerance = 0.85f;

  // cache outlives the provider.
  explicit TextMeshProvider(GlyphCache* cache);
  ~TextMeshProvider() override;

  // MeshProvider. request.pRenderer is the renderer's MeshGenTools (needed
  // by the tessellated kinds); flags: MeshGenFlags.
  bool GenerateMesh(Mesh& request, VertexOutput& output, UInt32 flags) const override;
  UInt32 GetLayerCount() const override { return UInt32(mLayers.GetSize()); }
  UInt32 GetFillCount(UInt32, UInt32) const override { return 1; }
  void GetFillData(PrimitiveFillData& out, UInt32 layer, UInt32 fillIndex, UInt32 flags) const override;
  void GetFillMatrix(Mesh*, Matrix2D& out, UInt32, UInt32) const override { out.SetIdentity(); }

  // Builds the entries and layers of layout (held until Clear) drawn under
  // transform; buildFlags: TextBuildFlags. Called when the provider has no
  // layers; true (a full cache leaves the rest of the text undrawn).
  bool CreateMeshes(TextLayout* layout, const TextNodeTransform& transform, UInt32 buildFlags);
  // Drops every entry, layer and slot link, and leaves the cache's lists.
  void Clear();
  // Whether the text scale under transform left the tolerance of the
  // scale the meshes were built at: 1% for quarter-pixel text, else 15%.
  bool NeedsRebuild(const TextNodeTransform& transform, const TextLayout* layout) const;

  // Slot protocol.
  void AddSlotUser(GlyphSlotUser* link);
  void MarkDrawn();

  // GlyphCacheUser.
  void ClearFromCache() override { Clear(); }
  void PinAllSlots() override;
  void UnpinAllSlots() override;
  UInt32 GetMeshState() const override;
  // The latest fence of the layers' meshes (no reference), or null.
  Fence* GetLatestFence() const;

  // The records the layer meshes are made from.
  UInt32 GetFlags() const;
  const TextLayerEntry* GetEntries() const { return mEntries.GetDataPtr(); }
  UInt32 GetEntryCount() const { return UInt32(mEntries.GetSize()); }
  const TextMeshLayer& GetLayer(UInt32 i) const { return mLayers[i]; }
  // The renderer's hand-back of the mesh it drew for layer i.
  void SetLayerMesh(UInt32 i, Mesh* mesh) { mLayers[i].pMesh = mesh; }
  float GetTextScale() const { return mTextScale; }
  const RectF& GetClip() const { return mClip; }
  const RectF& GetMaskBounds() const { return mMaskBounds; }
  const RectF& GetBounds() const { return mBounds; }
  GlyphCache* GetGlyphCache() const { return mpCache; }
  UInt32 GetSlotUserCount() const { return UInt32(mSlotUsers.GetSize()); }

  // Glyph entries.
  bool AddGlyph(TextRunState* state, UInt16 glyph, bool bold, bool italic, bool snap, UInt32 buildFlags);
  void AddRasterGlyph(TextRunState* state, UInt32 kind, UInt32 color, GlyphNode* node, float pixelSize, bool snap,
                      float factor);
  void AddTextureGlyph(TextRunState* state, const TextureGlyph* glyph, UInt32 color);
  void AddImage(TextRunState* state, ImageBase* image, float xScale, float yScale, float baselineOffset, bool snap);
  void AddBackground(TextRunState* state, UInt32 fillColor, UInt32 borderColor);
  void AddRectangle(UInt32 kind, UInt32 color, const RectF& rect);
  void AddClipMask();
  void AddVectorGlyph(TextRunState* state, UInt32 color, UInt16 glyph, UInt16 keyFlags);
  static void SnapX(const TextRunState& state, float* x, float y);
  static void SnapBaseline(const TextRunState& state, float x, float* y);

  // Vector glyph layers (kinds 8, 12). BuildVectorGlyphLayer looks the
  // layer's glyph record up in the glyph cache (made when missing); false
  // leaves the layer without one (it draws nothing). The key matrix maps
  // glyph units to device pixels at the text scale: meshes are keyed and
  // tessellated under it. The placement maps glyph units to local space
  // at the glyph's pen; the colour transform gives the white meshes the
  // entry's colour.
  bool BuildVectorGlyphLayer(UInt32 layer);
  Matrix2D GetGlyphKeyMatrix(UInt32 layer) const;
  Matrix2D GetGlyphPlacement(UInt32 layer) const;
  Cxform GetGlyphCxform(UInt32 layer) const;
  // The unit square onto the mask bounds, in local space: the area a
  // clipped text's stencil mask is cleared in.
  Matrix2D GetMaskPlacement() const;

  // Sorts the collected entries by (kind, fill, insertion index) and cuts
  // them into layers; runs of quads are cut at kMaxLayerQuads, and a glyph
  // run joins the shadow layer before it within that cap.
  bool BuildLayers();

 private:
  TextMeshProvider(const TextMeshProvider&) = delete;
  TextMeshProvider& operator=(const TextMeshProvider&) = delete;

  struct BuildEntry {
    TextLayerEntry Entry;
    UInt32 Index;  // insertion order, the last sort key
  };
  bool PushEntry(const TextLayerEntry& entry);
  void ReleaseEntries();

  // Layer meshes.
  bool BuildGlyphQuads(const TextMeshLayer& layer, VertexOutput& output) const;
  bool BuildTextureGlyphQuads(const TextMeshLayer& layer, VertexOutput& output) const;
  bool BuildImageQuad(const TextMeshLayer& layer, VertexOutput& output, const MeshGenTools* tools) const;
  bool BuildMaskQuad(const TextMeshLayer& layer, VertexOutput& output) const;
  bool BuildBoxMesh(const TextLayerEntry& entry, UInt32 fillColor, UInt32 borderColor, MeshGenTools* tools,
                    UInt32 flags, VertexOutput& output) const;
  bool BuildRectanglesMesh(const TextMeshLayer& layer, MeshGenTools* tools, UInt32 flags, VertexOutput& output) const;
  bool BuildUnderlineMesh(const TextMeshLayer& layer, MeshGenTools* tools, UInt32 flags, VertexOutput& output) const;
  bool ClipQuad(RectF* quad, RectF* uv) const;

  GlyphCache* mpCache;
  UInt32 mFlags = 0;  // TMF_* but TMF_Drawn and TMF_Pinned, which are CacheFlags'
  ArrayLH<GlyphSlotUser*> mSlotUsers;
  ArrayLH<TextLayerEntry> mEntries;
  ArrayLH<TextMeshLayer> mLayers;
  ArrayLH<BuildEntry> mBuild;  // entries while CreateMeshes collects them
  Ptr<TextLayout> mpLayout;
  float mTextScale = 0;
  RectF mClip;
  RectF mMaskBounds;
  RectF mBounds;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_TEXTMESHPROVIDER_H
