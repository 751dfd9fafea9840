#include "audio/src/krel_geometry.h"

#include "audio/src/krel_geometrymgr.h"
#include "audio/src/krel_memory.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace Krel {

namespace {

static_assert(std::is_standard_layout<GeometryI>::value, "the tree node is the object's first member");
static_assert(std::is_standard_layout<GeometryPolygon>::value, "the tree node is the polygon's first member");
static_assert(offsetof(GeometryPolygon, node) == 0, "polygon node first");

constexpr float kUnitTolerance = 0.01f;

bool isFinite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void sub3(const float a[3], const float b[3], float out[3]) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

GeometryPolygon *polygonOf(OctreeNode *node) { return reinterpret_cast<GeometryPolygon *>(node); }

// Normal, plane and grown box of one polygon.
void rebuildPolygon(GeometryPolygon *polygon) {
  const int n = polygon->vertexCount();
  const float *v = polygon->vertices;
  float normal[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 1; i + 1 < n; ++i) {
    float a[3];
    float b[3];
    float c[3];
    sub3(v + 3 * (i + 1), v, a);
    sub3(v + 3 * i, v, b);
    cross3(a, b, c);
    normal[0] += c[0];
    normal[1] += c[1];
    normal[2] += c[2];
  }
  // Scaled to its largest component first, so that the squared length of
  // tiny or huge normals neither underflows nor overflows. Edge products
  // that overflowed (a component not finite) leave no usable normal.
  float largest = std::fmax(std::fabs(normal[0]), std::fmax(std::fabs(normal[1]), std::fabs(normal[2])));
  if (largest >= FLT_MIN && isFinite3(normal)) {
    polygon->flags &= ~GeometryPolygon::kDegenerate;
    for (float &component : normal) component /= largest;
    const float length = std::sqrt(dot3(normal, normal));
    for (float &component : normal) component /= length;
  } else {
    polygon->flags |= GeometryPolygon::kDegenerate;
  }
  polygon->plane[1] = normal[0];
  polygon->plane[2] = normal[1];
  polygon->plane[3] = normal[2];
  polygon->plane[0] = dot3(normal, v);
  float *box = polygon->node.box;
  for (int axis = 0; axis < 3; ++axis) {
    box[2 * axis] = v[axis];
    box[2 * axis + 1] = v[axis];
  }
  for (int i = 1; i < n; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      const float c = v[3 * i + axis];
      if (c < box[2 * axis]) box[2 * axis] = c;
      if (c > box[2 * axis + 1]) box[2 * axis + 1] = c;
    }
  }
  largest = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    const float extent = box[2 * axis + 1] - box[2 * axis];
    if (extent > largest) largest = extent;
  }
  const float grow = largest * 0.01f;
  for (int axis = 0; axis < 3; ++axis) {
    box[2 * axis] -= grow;
    box[2 * axis + 1] += grow;
  }
}

// The segment against one polygon; 0 ends the walk once little passes.
int testPolygon(OctreeNode *node, void *userData) {
  GeometryLineTest *test = static_cast<GeometryLineTest *>(userData);
  const GeometryPolygon *polygon = polygonOf(node);
  if (polygon->flags & GeometryPolygon::kDegenerate) return 1;
  float start[3] = {test->start[0], test->start[1], test->start[2]};
  float end[3] = {test->end[0], test->end[1], test->end[2]};
  if (!Octree::clipSegment(polygon->node.box, start, end)) return 1;
  const float *normal = polygon->plane + 1;
  const float s = dot3(normal, test->start) - polygon->plane[0];
  const float e = dot3(normal, test->end) - polygon->plane[0];
  // Written as the crossing itself, so that NaN distances never cross.
  if (!((s > 0.0f && e < 0.0f) || (s < 0.0f && e > 0.0f))) return 1;
  if (s > 0.0f && !(polygon->flags & GeometryPolygon::kDoubleSided)) return 1;
  const float t = s / (s - e);
  float crossing[3];
  for (int i = 0; i < 3; ++i) crossing[i] = test->start[i] + (test->end[i] - test->start[i]) * t;
  const int n = polygon->vertexCount();
  const float *v = polygon->vertices;
  for (int i = 0; i < n; ++i) {
    const float *from = v + 3 * i;
    const float *to = v + 3 * (i + 1 < n ? i + 1 : 0);
    float edge[3];
    float outward[3];
    float offset[3];
    sub3(to, from, edge);
    cross3(normal, edge, outward);
    sub3(crossing, from, offset);
    if (!(dot3(outward, offset) <= 0.0f)) return 1;
  }
  const float direct = 1.0f - polygon->directOcclusion;
  const float reverb = 1.0f - polygon->reverbOcclusion;
  if (test->strongestOnly) {
    if (direct < test->directTransmission ||
        (direct == test->directTransmission && reverb < test->reverbTransmission)) {
      test->directTransmission = direct;
      test->reverbTransmission = reverb;
    }
  } else {
    test->directTransmission *= direct;
    test->reverbTransmission *= reverb;
  }
  const float stop = GeometryMgr::kStopTransmission;
  return test->directTransmission < stop && test->reverbTransmission < stop ? 0 : 1;
}

}  // namespace

GeometryI *GeometryI::fromNode(OctreeNode *node) { return reinterpret_cast<GeometryI *>(node); }

KREL_RESULT GeometryI::create(GeometryMgr *manager, int maxPolygons, int maxVertices, GeometryI **geometryOut) {
  if (!geometryOut) return KREL_ERR_INVALID_PARAM;
  *geometryOut = nullptr;
  if (!manager || maxPolygons < 1 || maxVertices < 1) return KREL_ERR_INVALID_PARAM;
  const uint64_t bytes = sizeof(GeometryI) + static_cast<uint64_t>(maxPolygons) * sizeof(GeometryPolygon) +
                         static_cast<uint64_t>(maxVertices) * 3 * sizeof(float);
  if (bytes > 0x7FFFFFFFu) return KREL_ERR_MEMORY;
  void *memory = KREL_Memory_Calloc(static_cast<uint32_t>(bytes));
  if (!memory) return KREL_ERR_MEMORY;
  GeometryI *geometry = new (memory) GeometryI();
  geometry->mManager = manager;
  geometry->mPolygons = reinterpret_cast<GeometryPolygon *>(geometry + 1);
  geometry->mMaxPolygons = maxPolygons;
  geometry->mVertices = reinterpret_cast<float *>(geometry->mPolygons + maxPolygons);
  geometry->mMaxVertices = maxVertices;
  geometry->mPolygonTree.init(0.0f, 0.0f, 0.0f, 1.0f / manager->mWorldSize);
  geometry->mForward[2] = 1.0f;
  geometry->mUp[1] = 1.0f;
  for (float &s : geometry->mScale) s = 1.0f;
  geometry->updateMatrix();
  geometry->mDirtyNode.initNode();
  geometry->mDirtyNode.data = geometry;
  manager->lockGeometry();
  manager->mTree.addSpareNode(&geometry->mSpare);
  ++manager->mGeometryCount;
  geometry->markDirtyLocked();
  manager->unlockGeometry();
  *geometryOut = geometry;
  return KREL_OK;
}

KREL_RESULT GeometryI::release() {
  GeometryMgr *manager = mManager;
  manager->lockGeometry();
  mDirtyNode.removeNode();
  manager->mTree.remove(&mNode);
  manager->mTree.removeSpareNode(&mSpare);
  --manager->mGeometryCount;
  manager->mMoved = true;
  manager->unlockGeometry();
  this->~GeometryI();
  return KREL_Memory_Free(this);
}

void GeometryI::markDirtyLocked() {
  if (mDirtyNode.isEmpty()) mDirtyNode.addBefore(&mManager->mDirtyHead);
  mManager->mMoved = true;
}

void GeometryI::updateMatrix() {
  float right[3];
  cross3(mUp, mForward, right);
  const float *axes[3] = {right, mUp, mForward};
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      mMatrix[row][column] = axes[column][row] * mScale[column];
      mInverse[column][row] = axes[column][row] / mScale[column];
    }
  }
}

KREL_RESULT GeometryI::addPolygon(float directOcclusion, float reverbOcclusion, bool doubleSided, int numVertices,
                                  const float *vertices, int *polygonIndexOut) {
  if (!vertices || numVertices < 3 || numVertices > kMaxVerticesPerPolygon) return KREL_ERR_INVALID_PARAM;
  if (!(directOcclusion >= 0.0f && directOcclusion <= 1.0f) || !(reverbOcclusion >= 0.0f && reverbOcclusion <= 1.0f)) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (mNumPolygons >= mMaxPolygons || numVertices > mMaxVertices - mNumVertices) return KREL_ERR_INVALID_PARAM;
  for (int i = 0; i < numVertices; ++i) {
    if (!isFinite3(vertices + 3 * i)) return KREL_ERR_INVALID_PARAM;
  }
  mManager->lockGeometry();
  GeometryPolygon *polygon = &mPolygons[mNumPolygons];
  polygon->vertices = mVertices + 3 * mNumVertices;
  for (int i = 0; i < 3 * numVertices; ++i) polygon->vertices[i] = vertices[i];
  polygon->directOcclusion = directOcclusion;
  polygon->reverbOcclusion = reverbOcclusion;
  polygon->flags = static_cast<uint32_t>(numVertices) | (doubleSided ? GeometryPolygon::kDoubleSided : 0u);
  polygon->nextDirty = mDirtyPolygons;
  mDirtyPolygons = polygon;
  mPolygonTree.addSpareNode(&polygon->spare);
  if (polygonIndexOut) *polygonIndexOut = mNumPolygons;
  ++mNumPolygons;
  mNumVertices += numVertices;
  markDirtyLocked();
  mManager->unlockGeometry();
  return KREL_OK;
}

KREL_RESULT GeometryI::setPosition(const float position[3]) {
  if (!position || !isFinite3(position)) return KREL_ERR_INVALID_PARAM;
  mManager->lockGeometry();
  for (int i = 0; i < 3; ++i) mPosition[i] = position[i];
  markDirtyLocked();
  mManager->unlockGeometry();
  return KREL_OK;
}

KREL_RESULT GeometryI::setRotation(const float forward[3], const float up[3]) {
  if (!forward || !up) return KREL_ERR_INVALID_PARAM;
  if (!isFinite3(forward) || !isFinite3(up) || std::fabs(dot3(forward, forward) - 1.0f) > kUnitTolerance ||
      std::fabs(dot3(up, up) - 1.0f) > kUnitTolerance || std::fabs(dot3(forward, up)) > kUnitTolerance) {
    return KREL_ERR_INVALID_VECTOR;
  }
  mManager->lockGeometry();
  for (int i = 0; i < 3; ++i) {
    mForward[i] = forward[i];
    mUp[i] = up[i];
  }
  updateMatrix();
  markDirtyLocked();
  mManager->unlockGeometry();
  return KREL_OK;
}

KREL_RESULT GeometryI::setScale(const float scale[3]) {
  if (!scale || !isFinite3(scale) || scale[0] == 0.0f || scale[1] == 0.0f || scale[2] == 0.0f) {
    return KREL_ERR_INVALID_PARAM;
  }
  mManager->lockGeometry();
  for (int i = 0; i < 3; ++i) mScale[i] = scale[i];
  updateMatrix();
  markDirtyLocked();
  mManager->unlockGeometry();
  return KREL_OK;
}

void GeometryI::rebuildLocked() {
  for (GeometryPolygon *polygon = mDirtyPolygons; polygon;) {
    GeometryPolygon *next = polygon->nextDirty;
    polygon->nextDirty = nullptr;
    rebuildPolygon(polygon);
    if (!(polygon->flags & GeometryPolygon::kDegenerate)) mPolygonTree.insert(&polygon->node);
    polygon = next;
  }
  mDirtyPolygons = nullptr;
  mPolygonTree.getBounds(mLocalBox);
  for (int row = 0; row < 3; ++row) {
    float centre = mPosition[row];
    float half = 0.0f;
    for (int column = 0; column < 3; ++column) {
      const float localCentre = (mLocalBox[2 * column] + mLocalBox[2 * column + 1]) * 0.5f;
      const float localHalf = (mLocalBox[2 * column + 1] - mLocalBox[2 * column]) * 0.5f;
      centre += mMatrix[row][column] * localCentre;
      half += std::fabs(mMatrix[row][column]) * localHalf;
    }
    mNode.box[2 * row] = centre - half;
    mNode.box[2 * row + 1] = centre + half;
  }
  mManager->mTree.update(&mNode);
  mInTree = true;
}

int GeometryI::lineTestLocked(GeometryLineTest *test) {
  float start[3] = {test->worldStart[0], test->worldStart[1], test->worldStart[2]};
  float end[3] = {test->worldEnd[0], test->worldEnd[1], test->worldEnd[2]};
  if (!Octree::clipSegment(mNode.box, start, end)) return 1;
  float fromPosition[3];
  float toPosition[3];
  sub3(test->worldStart, mPosition, fromPosition);
  sub3(test->worldEnd, mPosition, toPosition);
  for (int row = 0; row < 3; ++row) {
    test->start[row] = dot3(mInverse[row], fromPosition);
    test->end[row] = dot3(mInverse[row], toPosition);
  }
  return mPolygonTree.traverseSegment(testPolygon, test, test->start, test->end);
}

bool GeometryI::checkInvariants() const {
  if (mNumPolygons < 0 || mNumPolygons > mMaxPolygons || mNumVertices < 0 || mNumVertices > mMaxVertices) {
    return false;
  }
  // The dirty polygons are the newest ones, newest first.
  int rebuilt = mNumPolygons;
  for (const GeometryPolygon *dirty = mDirtyPolygons; dirty; dirty = dirty->nextDirty) {
    if (rebuilt == 0 || dirty != &mPolygons[--rebuilt]) return false;
  }
  int inTree = 0;
  for (int i = 0; i < mNumPolygons; ++i) {
    const GeometryPolygon &polygon = mPolygons[i];
    if (polygon.vertexCount() < 3 || polygon.vertices < mVertices ||
        polygon.vertices + 3 * polygon.vertexCount() > mVertices + 3 * mNumVertices) {
      return false;
    }
    const bool listed = (polygon.node.flags & OctreeNode::kInTree) != 0;
    const bool degenerate = (polygon.flags & GeometryPolygon::kDegenerate) != 0;
    if (listed != (i < rebuilt && !degenerate)) return false;
    if (listed) {
      ++inTree;
      const float length = dot3(polygon.plane + 1, polygon.plane + 1);
      if (!(std::fabs(length - 1.0f) <= 1e-3f)) return false;
    }
  }
  return mPolygonTree.checkInvariants(inTree);
}

}  // namespace Krel
