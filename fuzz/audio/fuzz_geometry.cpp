// Geometry built from caller data: objects of any polygon and vertex
// room, polygons of any vertex count and values (NaN, infinities,
// degenerate shapes), positions, rotations and scales, releases in any
// order or left to the manager's release, and line tests between any
// points. Checks: every line test gives occlusions in [0, 1], the objects'
// and the manager's trees keep their invariants, the manager's release
// frees all, and the ASan/UBSan build finds the rest.
#include "audio/src/krel_geometry.h"
#include "audio/src/krel_geometrymgr.h"
#include "audio/src/krel_memory.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "tests/audio/support/KrelTestGeometrySystem.h"

#include <cmath>
#include <vector>

namespace {

const float kValues[] = {0.0f,   1.0f,     -1.0f,     0.5f,  2.0f,    10.0f,   -10.0f, 100.0f,  1e-6f,   1e-30f,  1e30f,
                         -1e30f, INFINITY, -INFINITY, NAN,   0.7071f, 3.0f,    999.0f, 1000.0f, 1500.0f, 0.25f,   0.05f,
                         -0.0f,  1e-45f,   5.0f,      -5.0f, 0.999f,  1.0001f, 4.0f,   -2.0f,   20.0f,   -1000.0f};

constexpr int kMaxObjects = 8;
constexpr int kMaxOps = 200;
constexpr int kMaxPolygonVertices = 24;

void readVector(FuzzReader &in, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = in.Value(kValues, true);
}

// Vertices on a grid around a centre: shapes that are often planar and
// convex, or else raw values.
void readVertices(FuzzReader &in, int count, std::vector<float> *out) {
  out->resize(static_cast<size_t>(count) * 3);
  const uint8_t shape = in.Byte();
  float centre[3];
  readVector(in, centre);
  for (int i = 0; i < count; ++i) {
    float *v = &(*out)[static_cast<size_t>(i) * 3];
    if (shape & 1) {
      readVector(in, v);
    } else {
      const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
      const float radius = static_cast<float>(1 + (shape >> 4));
      v[0] = centre[0] + radius * std::cos(angle);
      v[1] = centre[1] + radius * std::sin(angle);
      v[2] = centre[2] + ((shape & 2) ? static_cast<float>(in.Byte() % 3) : 0.0f);
    }
  }
}

void checkAll(Krel::GeometryMgr &manager, Krel::GeometryI *const objects[]) {
  FUZZ_CHECK(manager.checkInvariants());
  for (int i = 0; i < kMaxObjects; ++i) {
    if (objects[i]) FUZZ_CHECK(objects[i]->checkInvariants());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzReader in(data, size);
  const uint32_t bytes = Krel::global()->memPool->currentBytes();
  Krel::TestGeometrySystem system;
  system.initFlags = (in.Byte() & 1) ? KREL_INIT_GEOMETRY_STRONGEST : 0u;
  Krel::GeometryMgr manager(&system);
  Krel::GeometryI *objects[kMaxObjects] = {};
  std::vector<float> vertices;
  for (int op = 0; op < kMaxOps && !in.AtEnd(); ++op) {
    const uint8_t kind = in.Byte();
    Krel::GeometryI *&object = objects[in.Byte() % kMaxObjects];
    switch (kind % 8) {
      case 0:
        if (!object) {
          const int polygons = static_cast<int>(in.Byte()) - 8;
          const int room = static_cast<int>(in.Byte() | in.Byte() << 8) - 16;
          const KREL_RESULT result = Krel::GeometryI::create(&manager, polygons, room, &object);
          FUZZ_CHECK(result == KREL_OK || (result == KREL_ERR_INVALID_PARAM && (polygons < 1 || room < 1)));
          FUZZ_CHECK((result == KREL_OK) == (object != nullptr));
        }
        break;
      case 1:
      case 2:
        if (object) {
          const int count = static_cast<int>(in.Byte() % (kMaxPolygonVertices + 1));
          const float direct = in.Value(kValues);
          const float reverb = in.Value(kValues);
          const bool doubleSided = (kind & 0x80) != 0;
          readVertices(in, count, &vertices);
          const int before = object->numPolygons();
          const KREL_RESULT result =
              object->addPolygon(direct, reverb, doubleSided, count, count ? vertices.data() : nullptr, nullptr);
          FUZZ_CHECK(result == KREL_OK || result == KREL_ERR_INVALID_PARAM);
          FUZZ_CHECK(object->numPolygons() == before + (result == KREL_OK ? 1 : 0));
        }
        break;
      case 3:
        if (object) {
          float position[3];
          readVector(in, position);
          object->setPosition(position);
        }
        break;
      case 4:
        if (object) {
          float forward[3];
          float up[3];
          readVector(in, forward);
          readVector(in, up);
          const KREL_RESULT result = object->setRotation(forward, up);
          FUZZ_CHECK(result == KREL_OK || result == KREL_ERR_INVALID_VECTOR);
        }
        break;
      case 5:
        if (object) {
          float scale[3];
          readVector(in, scale);
          object->setScale(scale);
        }
        break;
      case 6:
        if (object) {
          FUZZ_CHECK(object->release() == KREL_OK);
          object = nullptr;
        }
        break;
      default: {
        float from[3];
        float to[3];
        readVector(in, from);
        readVector(in, to);
        float direct = -1.0f;
        float reverb = -1.0f;
        FUZZ_CHECK(manager.lineTestAll(from, to, &direct, &reverb) == KREL_OK);
        FUZZ_CHECK(direct >= 0.0f && direct <= 1.0f);
        FUZZ_CHECK(reverb >= 0.0f && reverb <= 1.0f);
        break;
      }
    }
    checkAll(manager, objects);
  }
  // The objects the input did not release are left to the manager, or
  // released here first when the input says so.
  const bool releaseHere = in.AtEnd() || (in.Byte() & 1);
  bool left = false;
  for (Krel::GeometryI *&object : objects) {
    if (object && releaseHere) FUZZ_CHECK(object->release() == KREL_OK);
    left = left || object;
    object = nullptr;
  }
  FUZZ_CHECK(manager.hasGeometry() == (left && !releaseHere));
  manager.release();
  FUZZ_CHECK(!manager.hasGeometry());
  FUZZ_CHECK(manager.mTree.root == nullptr && manager.mTree.freeList == nullptr);
  FUZZ_CHECK(manager.mDirtyHead.isEmpty());
  FUZZ_CHECK(Krel::global()->memPool->currentBytes() == bytes);
  return 0;
}
