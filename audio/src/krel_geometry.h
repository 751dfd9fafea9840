// A geometry object: convex polygons that occlude sound, in the object's
// local space, indexed by their own spatial tree, placed in the world by a
// position and a rotation-and-scale matrix. Edits mark the object dirty on
// its manager; the manager rebuilds dirty objects (normals, boxes, trees)
// before each line test, under the geometry lock. Created on the
// application thread and released there, before its manager.
// A polygon's front is the side its normal points to: seen from the front
// in the engine's left-handed frame (x right, y up, z forward), its
// vertices run counter-clockwise.
#ifndef KREL_GEOMETRY_H
#define KREL_GEOMETRY_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_octree.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

class GeometryMgr;

// Invariants (checked by GeometryI::checkInvariants): the vertex count (low
// 16 bits of flags) is at least 3; a polygon is in its object's tree
// exactly when it was rebuilt and is not degenerate; a rebuilt polygon's
// normal has unit length unless degenerate.
struct GeometryPolygon {
  enum : uint32_t {
    kVertexCountMask = 0xFFFF,
    kDoubleSided = 0x10000,
    kDegenerate = 0x20000,
  };

  OctreeNode node;  // its box is the polygon's bounding box
  float plane[4];   // d, then normal x, y, z
  float directOcclusion;
  float reverbOcclusion;
  uint32_t flags;
  float *vertices;  // x, y, z each, in the object's vertex array
  GeometryPolygon *nextDirty;
  OctreeNode spare;  // donated to the object's polygon tree

  int vertexCount() const { return static_cast<int>(flags & kVertexCountMask); }
};

// Running state of one line test through the objects.
struct GeometryLineTest {
  float start[3];  // the segment in the current object's local space
  float end[3];
  float worldStart[3];
  float worldEnd[3];
  float directTransmission;  // 1 = nothing in the way
  float reverbTransmission;
  bool strongestOnly;
};

// Invariants: mNumPolygons <= mMaxPolygons, mNumVertices <= mMaxVertices;
// every polygon's vertices lie in the used part of the vertex array; the
// world box (mNode.box) is the transformed local box after a rebuild.
class GeometryI {
 public:
  static constexpr int kMaxVerticesPerPolygon = 0xFFFF;

  // One allocation holds the object, its polygon records and vertices.
  // 37 for a null out or counts below 1, 43 when it cannot be allocated.
  static KREL_RESULT create(GeometryMgr *manager, int maxPolygons, int maxVertices, GeometryI **geometryOut);
  // Takes the object out of its manager and frees it.
  KREL_RESULT release();

  // Occlusions in [0, 1]; 3 to 65535 finite vertices (x, y, z each); 37 for
  // bad values or when the object's polygon or vertex room is used up.
  KREL_RESULT addPolygon(float directOcclusion, float reverbOcclusion, bool doubleSided, int numVertices,
                         const float *vertices, int *polygonIndexOut);
  // 37 for a null or non-finite position.
  KREL_RESULT setPosition(const float position[3]);
  // Forward and up of unit length and at right angles (dot products within
  // 0.01), else 41; right is up x forward.
  KREL_RESULT setRotation(const float forward[3], const float up[3]);
  // Finite and non-zero on every axis, else 37.
  KREL_RESULT setScale(const float scale[3]);
  int numPolygons() const { return mNumPolygons; }

  // Under the geometry lock: normals, planes and boxes of the dirty
  // polygons, the object's local and world boxes and its place in the
  // manager's tree.
  void rebuildLocked();
  // Under the geometry lock: the segment in world space against the
  // object's polygons; 0 when the transmissions fell below the stop level.
  int lineTestLocked(GeometryLineTest *test);

  bool checkInvariants() const;

  static GeometryI *fromNode(OctreeNode *node);

  OctreeNode mNode;  // in the manager's tree; its box is the world box
  GeometryMgr *mManager;
  GeometryPolygon *mPolygons;
  int mMaxPolygons;
  int mNumPolygons;
  float *mVertices;
  int mMaxVertices;
  int mNumVertices;
  Octree mPolygonTree;
  float mPosition[3];
  float mMatrix[3][3];   // world = matrix x local + position
  float mInverse[3][3];  // rows: local = inverse x (world - position)
  float mForward[3];
  float mUp[3];
  float mScale[3];
  float mLocalBox[6];
  bool mInTree;
  LinkedListNode mDirtyNode;  // in the manager's dirty list, data the object
  GeometryPolygon *mDirtyPolygons;
  OctreeNode mSpare;  // donated to the manager's tree

 private:
  GeometryI() = default;
  void updateMatrix();
  void markDirtyLocked();
};

}  // namespace Krel

#endif
