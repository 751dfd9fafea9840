// Geometry occlusion: line tests through polygons (sides, crossing rule,
// strongest-polygon mode, degenerate polygons, placed and rotated
// objects) in a system's manager, argument checks of the geometry
// objects, the manager's release, and the occlusion thread's request
// queue (a stand-in system where a test holds the thread or asks for
// channel counts no system has).
#include "audio/src/krel_geometry.h"
#include "audio/src/krel_geometrymgr.h"
#include "audio/src/krel.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelTestGeometrySystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace Krel {
namespace {

// A square of half-width 1 in the plane z = depth; counter-clockwise as
// seen from -z, so its front faces -z.
std::vector<float> square(float depth) { return {-1, -1, depth, 1, -1, depth, 1, 1, depth, -1, 1, depth}; }

constexpr int kNoSoundNRT = 4;

// A system's geometry manager with one object; the system's init flags
// and channels as given.
struct Scene {
  SystemI *system = nullptr;
  GeometryMgr *manager = nullptr;
  GeometryI *geometry = nullptr;

  explicit Scene(int polygons = 8, uint32_t flags = 0, int channels = 2) {
    EXPECT_EQ(Krel_System_Create(&system), KREL_OK);
    EXPECT_EQ(system->setOutput(kNoSoundNRT), KREL_OK);
    EXPECT_EQ(system->init(channels, flags | KREL_INIT_NO_MIXER | KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
    manager = &system->mGeometryMgr;
    EXPECT_EQ(GeometryI::create(manager, polygons, polygons * 8, &geometry), KREL_OK);
  }
  ~Scene() {
    if (geometry) {
      EXPECT_EQ(geometry->release(), KREL_OK);
    }
    EXPECT_TRUE(manager->checkInvariants());
    EXPECT_EQ(system->release(), KREL_OK);
  }
  void add(float direct, float reverb, bool doubleSided, const std::vector<float> &vertices) {
    ASSERT_EQ(geometry->addPolygon(direct, reverb, doubleSided, static_cast<int>(vertices.size() / 3), vertices.data(),
                                   nullptr),
              KREL_OK);
  }
  std::pair<float, float> test(std::vector<float> from, std::vector<float> to) {
    float direct = -1.0f;
    float reverb = -1.0f;
    EXPECT_EQ(manager->lineTestAll(from.data(), to.data(), &direct, &reverb), KREL_OK);
    EXPECT_TRUE(geometry->checkInvariants());
    EXPECT_TRUE(manager->checkInvariants());
    return {direct, reverb};
  }
};

TEST(KrelGeometry, SingleSidedPolygonsBlockFromBehindOnly) {
  struct Case {
    bool doubleSided;
    std::vector<float> from, to;
    float direct, reverb;
  };
  const Case cases[] = {
      {false, {0, 0, -5}, {0, 0, 5}, 0.0f, 0.0f},  // starts in front: passes
      {false, {0, 0, 5}, {0, 0, -5}, 0.8f, 0.4f},  // starts behind: occluded
      {true, {0, 0, -5}, {0, 0, 5}, 0.8f, 0.4f},   // double-sided: both ways
      {true, {0, 0, 5}, {0, 0, -5}, 0.8f, 0.4f},
      {true, {0, 0, 5}, {0, 0, 0}, 0.0f, 0.0f},                 // ends on the plane: no crossing
      {true, {0, 0, 0}, {0, 0, -5}, 0.0f, 0.0f},                // starts on the plane
      {true, {0.9f, -0.9f, 5}, {0.9f, -0.9f, -5}, 0.8f, 0.4f},  // inside near a corner
      {true, {1.5f, 0, 5}, {1.5f, 0, -5}, 0.0f, 0.0f},          // beside the square
      {true, {-3, 0, 1}, {3, 0, -1}, 0.8f, 0.4f},               // slanted through the centre
      {true, {-3, 3, 1}, {3, 3, -1}, 0.0f, 0.0f},
  };
  for (const Case &c : cases) {
    Scene scene;
    scene.add(0.8f, 0.4f, c.doubleSided, square(0));
    const auto result = scene.test(c.from, c.to);
    EXPECT_FLOAT_EQ(result.first, c.direct) << c.doubleSided << " " << c.from[0] << "," << c.from[2];
    EXPECT_FLOAT_EQ(result.second, c.reverb) << c.doubleSided << " " << c.from[0] << "," << c.from[2];
  }
}

TEST(KrelGeometry, PolygonsMultiplyOrTheStrongestCounts) {
  struct Case {
    uint32_t flags;
    float first, second;  // direct occlusions; reverb is half
    float direct, reverb;
  };
  const Case cases[] = {
      {0, 0.5f, 0.5f, 0.75f, 1.0f - 0.75f * 0.75f},
      {KREL_INIT_GEOMETRY_STRONGEST, 0.5f, 0.5f, 0.5f, 0.25f},
      {KREL_INIT_GEOMETRY_STRONGEST, 0.3f, 0.6f, 0.6f, 0.3f},
      {KREL_INIT_GEOMETRY_STRONGEST, 0.6f, 0.3f, 0.6f, 0.3f},
      {0, 1.0f, 1.0f, 1.0f, 0.75f},
  };
  for (const Case &c : cases) {
    Scene scene(8, c.flags);
    scene.add(c.first, c.first * 0.5f, true, square(0));
    scene.add(c.second, c.second * 0.5f, true, square(1));
    const auto result = scene.test({0, 0, -5}, {0, 0, 5});
    EXPECT_FLOAT_EQ(result.first, c.direct) << c.flags << " " << c.first << " " << c.second;
    EXPECT_FLOAT_EQ(result.second, c.reverb) << c.flags << " " << c.first << " " << c.second;
  }
}

TEST(KrelGeometry, SameStrengthKeepsTheWeakerReverbOfTheFirst) {
  Scene scene(8, KREL_INIT_GEOMETRY_STRONGEST);
  scene.add(0.5f, 0.2f, true, square(0));
  scene.add(0.5f, 0.6f, true, square(1));
  scene.add(0.5f, 0.1f, true, square(2));
  const auto result = scene.test({0, 0, -5}, {0, 0, 5});
  EXPECT_FLOAT_EQ(result.first, 0.5f);
  EXPECT_FLOAT_EQ(result.second, 0.6f);  // equal direct: the stronger reverb wins
}

TEST(KrelGeometry, OpaqueWallsEndTheTestEarly) {
  // Two opaque walls and many more behind them: the result is full
  // occlusion whichever stop the walk takes.
  Scene scene(40);
  for (int i = 0; i < 40; ++i) scene.add(1.0f, 1.0f, true, square(static_cast<float>(i) * 0.1f));
  const auto result = scene.test({0, 0, -5}, {0, 0, 10});
  EXPECT_FLOAT_EQ(result.first, 1.0f);
  EXPECT_FLOAT_EQ(result.second, 1.0f);
}

TEST(KrelGeometry, DegeneratePolygonsNeverOcclude) {
  Scene scene;
  scene.add(1.0f, 1.0f, true, {-1, 0, 0, 0, 0, 0, 1, 0, 0});  // on a line
  scene.add(1.0f, 1.0f, true, {2, 2, 2, 2, 2, 2, 2, 2, 2});   // one point
  const auto result = scene.test({0, 0, -5}, {0, 0, 5});
  EXPECT_EQ(result.first, 0.0f);
  EXPECT_EQ(result.second, 0.0f);
  EXPECT_TRUE(scene.geometry->mPolygons[0].flags & GeometryPolygon::kDegenerate);
  EXPECT_EQ(scene.geometry->mPolygons[0].node.flags & OctreeNode::kInTree, 0u);
}

// Finite vertices whose edge products overflow give no usable normal: the
// polygon is degenerate rather than kept in the tree with a NaN plane.
TEST(KrelGeometry, PolygonsWithoutAFiniteNormalAreDegenerate) {
  Scene scene;
  scene.add(1.0f, 1.0f, true, {0, 0, 0, 0, 1e30f, 1e30f, 1, 1e30f, 1e30f});
  scene.add(1.0f, 1.0f, true, {0, 0, 0, 1e30f, 0, 0, 0, 1e30f, 0});
  const auto result = scene.test({0.1f, 0.1f, -5}, {0.1f, 0.1f, 5});
  EXPECT_EQ(result.first, 0.0f);
  for (int i = 0; i < 2; ++i) {
    const GeometryPolygon &polygon = scene.geometry->mPolygons[i];
    EXPECT_TRUE(polygon.flags & GeometryPolygon::kDegenerate) << i;
    EXPECT_EQ(polygon.node.flags & OctreeNode::kInTree, 0u) << i;
  }
}

TEST(KrelGeometry, PlacedRotatedAndScaledObjectsMoveTheirPolygons) {
  Scene scene;
  scene.add(0.5f, 0.5f, true, square(0));
  EXPECT_FLOAT_EQ(scene.test({0, 0, -5}, {0, 0, 5}).first, 0.5f);
  scene.manager->mMoved = false;
  const float position[3] = {0, 0, 10};
  ASSERT_EQ(scene.geometry->setPosition(position), KREL_OK);
  EXPECT_TRUE(scene.manager->mMoved);
  EXPECT_FLOAT_EQ(scene.test({0, 0, -5}, {0, 0, 5}).first, 0.0f);
  EXPECT_FLOAT_EQ(scene.test({0, 0, 5}, {0, 0, 15}).first, 0.5f);
  // Forward along +x: the local z axis becomes world x, the square stands
  // in the plane x = 0 around (0, 0, 10).
  const float forward[3] = {1, 0, 0};
  const float up[3] = {0, 1, 0};
  ASSERT_EQ(scene.geometry->setRotation(forward, up), KREL_OK);
  EXPECT_FLOAT_EQ(scene.test({0, 0, 5}, {0, 0, 15}).first, 0.0f);
  EXPECT_FLOAT_EQ(scene.test({-5, 0, 10}, {5, 0, 10}).first, 0.5f);
  EXPECT_FLOAT_EQ(scene.test({-5, 0, 12}, {5, 0, 12}).first, 0.0f);
  const float scale[3] = {3, 3, 3};
  ASSERT_EQ(scene.geometry->setScale(scale), KREL_OK);
  EXPECT_FLOAT_EQ(scene.test({-5, 0, 12}, {5, 0, 12}).first, 0.5f);
  EXPECT_FLOAT_EQ(scene.test({-5, 2.5f, 7.5f}, {5, 2.5f, 7.5f}).first, 0.5f);
  EXPECT_FLOAT_EQ(scene.test({-5, 3.5f, 10}, {5, 3.5f, 10}).first, 0.0f);
  // The world box follows the rotation and scale.
  EXPECT_NEAR(scene.geometry->mNode.box[4], 10.0f - 3.06f, 1e-4f);
  EXPECT_NEAR(scene.geometry->mNode.box[0], -0.0f, 0.1f);
}

TEST(KrelGeometry, RejectsBadArguments) {
  Scene scene(2);
  const std::vector<float> good = square(0);
  const float nanVertex[9] = {0, 0, 0, 1, 0, 0, 0, NAN, 0};
  struct Case {
    float direct, reverb;
    int count;
    const float *vertices;
  };
  const Case cases[] = {
      {0.5f, 0.5f, 2, good.data()}, {0.5f, 0.5f, 0, good.data()},  {0.5f, 0.5f, 3, nullptr},
      {1.5f, 0.5f, 4, good.data()}, {0.5f, -0.1f, 4, good.data()}, {NAN, 0.5f, 4, good.data()},
      {0.5f, 0.5f, 3, nanVertex},   {0.5f, 0.5f, 65, good.data()}, {0.5f, 0.5f, 70000, good.data()},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(scene.geometry->addPolygon(c.direct, c.reverb, false, c.count, c.vertices, nullptr),
              KREL_ERR_INVALID_PARAM)
        << c.direct << " " << c.count;
  }
  int index = -1;
  EXPECT_EQ(scene.geometry->addPolygon(0.5f, 0.5f, false, 4, good.data(), &index), KREL_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(scene.geometry->addPolygon(0.5f, 0.5f, false, 4, good.data(), &index), KREL_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(scene.geometry->addPolygon(0.5f, 0.5f, false, 4, good.data(), &index), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(scene.geometry->numPolygons(), 2);

  const float unit[3] = {0, 0, 1};
  const float up[3] = {0, 1, 0};
  const float longer[3] = {0, 0, 2};
  const float slanted[3] = {0, 0.1f, 0.995f};
  EXPECT_EQ(scene.geometry->setRotation(longer, up), KREL_ERR_INVALID_VECTOR);
  EXPECT_EQ(scene.geometry->setRotation(slanted, up), KREL_ERR_INVALID_VECTOR);  // not at right angles
  EXPECT_EQ(scene.geometry->setRotation(unit, unit), KREL_ERR_INVALID_VECTOR);
  EXPECT_EQ(scene.geometry->setRotation(unit, up), KREL_OK);
  const float zero[3] = {1, 0, 1};
  const float infinite[3] = {INFINITY, 0, 0};
  EXPECT_EQ(scene.geometry->setScale(zero), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(scene.geometry->setPosition(infinite), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(scene.geometry->setPosition(nullptr), KREL_ERR_INVALID_PARAM);

  GeometryI *other = reinterpret_cast<GeometryI *>(1);
  EXPECT_EQ(GeometryI::create(scene.manager, 0, 4, &other), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(GeometryI::create(scene.manager, 4, 0, &other), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(GeometryI::create(scene.manager, 0x7FFFFFFF, 0x7FFFFFFF, &other), KREL_ERR_MEMORY);
  EXPECT_EQ(GeometryI::create(scene.manager, 4, 4, nullptr), KREL_ERR_INVALID_PARAM);
  float direct = 0;
  EXPECT_EQ(scene.manager->lineTestAll(unit, up, &direct, nullptr), KREL_ERR_INVALID_PARAM);
  // Points that are not numbers cross no polygon.
  const auto result = scene.test({NAN, 0, -5}, {0, 0, 5});
  EXPECT_EQ(result.first, 0.0f);
  EXPECT_EQ(result.second, 0.0f);
  EXPECT_FLOAT_EQ(scene.test({0, 0, 5}, {0, 0, -5}).first, 0.75f);  // both squares
}

// Objects released in any order leave the manager's tree whole; the rest
// still occlude.
TEST(KrelGeometry, ReleasedObjectsLeaveTheOthersInPlace) {
  TestGeometrySystem system;
  GeometryMgr manager(&system);
  std::vector<GeometryI *> objects;
  for (int i = 0; i < 24; ++i) {
    GeometryI *g = nullptr;
    ASSERT_EQ(GeometryI::create(&manager, 1, 4, &g), KREL_OK);
    const std::vector<float> wall = square(0);
    ASSERT_EQ(g->addPolygon(0.5f, 0.5f, true, 4, wall.data(), nullptr), KREL_OK);
    const float position[3] = {static_cast<float>(i % 6) * 10.0f, static_cast<float>(i / 6) * 10.0f, 0};
    ASSERT_EQ(g->setPosition(position), KREL_OK);
    objects.push_back(g);
  }
  EXPECT_TRUE(manager.hasGeometry());
  float direct = 0;
  float reverb = 0;
  const float from[3] = {20, 10, -5};
  const float to[3] = {20, 10, 5};
  ASSERT_EQ(manager.lineTestAll(from, to, &direct, &reverb), KREL_OK);
  EXPECT_FLOAT_EQ(direct, 0.5f);
  for (int i : {3, 0, 23, 7, 11, 1, 2}) {
    ASSERT_EQ(objects[static_cast<size_t>(i)]->release(), KREL_OK);
    objects[static_cast<size_t>(i)] = nullptr;
    ASSERT_TRUE(manager.checkInvariants());
    ASSERT_TRUE(manager.mTree.checkInvariants());
  }
  ASSERT_EQ(manager.lineTestAll(from, to, &direct, &reverb), KREL_OK);
  EXPECT_FLOAT_EQ(direct, 0.5f);  // object 8 at (20, 10)
  ASSERT_EQ(objects[8]->release(), KREL_OK);
  objects[8] = nullptr;
  ASSERT_EQ(manager.lineTestAll(from, to, &direct, &reverb), KREL_OK);
  EXPECT_FLOAT_EQ(direct, 0.0f);
  for (GeometryI *g : objects) {
    if (g) {
      ASSERT_EQ(g->release(), KREL_OK);
    }
  }
  EXPECT_FALSE(manager.hasGeometry());
  EXPECT_EQ(manager.mTree.root, nullptr);
  EXPECT_EQ(manager.mTree.freeList, nullptr);
  manager.release();
}

// The manager's release frees the objects still made on it: rebuilt ones
// in its tree (leaves, listed items, items under internal nodes) and ones
// waiting in the dirty list.
TEST(KrelGeometry, ReleaseFreesTheObjectsLeftOnTheManager) {
  const uint32_t before = global()->memPool->currentBytes();
  TestGeometrySystem system;
  GeometryMgr manager(&system);
  for (int i = 0; i < 24; ++i) {
    GeometryI *g = nullptr;
    ASSERT_EQ(GeometryI::create(&manager, 1, 4, &g), KREL_OK);
    const std::vector<float> wall = square(0);
    ASSERT_EQ(g->addPolygon(0.5f, 0.5f, true, 4, wall.data(), nullptr), KREL_OK);
    // Some share a cell, some are larger than their neighbours.
    const float position[3] = {static_cast<float>(i % 4) * 10.0f, 0, static_cast<float>(i / 8)};
    ASSERT_EQ(g->setPosition(position), KREL_OK);
    if (i % 5 == 0) {
      const float scale[3] = {40, 40, 40};
      ASSERT_EQ(g->setScale(scale), KREL_OK);
    }
    if (i == 20) {
      float direct = 0, reverb = 0;
      const float from[3] = {0, 0, -5};
      const float to[3] = {0, 0, 5};
      ASSERT_EQ(manager.lineTestAll(from, to, &direct, &reverb), KREL_OK);  // rebuilds the first 21
    }
  }
  ASSERT_FALSE(manager.mDirtyHead.isEmpty());
  ASSERT_NE(manager.mTree.root, nullptr);
  ASSERT_FALSE(manager.mTree.root->isItem());
  manager.release();
  EXPECT_FALSE(manager.hasGeometry());
  EXPECT_TRUE(manager.mDirtyHead.isEmpty());
  EXPECT_EQ(manager.mTree.root, nullptr);
  EXPECT_EQ(manager.mTree.freeList, nullptr);
  EXPECT_EQ(global()->memPool->currentBytes(), before);
}

// Waits until the channel's request is finished, without taking it.
bool waitFinished(GeometryMgr &manager, int channel) {
  for (int i = 0; i < 2000; ++i) {
    KREL_OS_CriticalSection_Enter(manager.mOcclusionThread.mLock);
    const int state = manager.mOcclusionThread.mRequests[channel].state;
    KREL_OS_CriticalSection_Leave(manager.mOcclusionThread.mLock);
    if (state == OcclusionRequest::kFinished) return true;
    KREL_OS_Time_Sleep(1);
  }
  return false;
}

TEST(KrelGeometryOcclusionThread, AnswersQueuedRequestsAndKeepsUntakenResults) {
  Scene scene(8, 0, 4);
  scene.system->mListeners[0].position.z = -5;
  scene.system->mAmbientReverb.position[2] = -20;
  scene.add(0.8f, 0.4f, true, square(0));
  EXPECT_EQ(scene.manager->takeOcclusionResult(0), nullptr);  // no requests yet
  const float behind[3] = {0, 0, 5};
  ASSERT_EQ(scene.manager->queueOcclusion(2, 77, behind), KREL_OK);
  EXPECT_TRUE(scene.manager->mOcclusionThread.isRunning());
  EXPECT_STREQ(scene.manager->mOcclusionThread.name(), "Krel geometry thread");
  ASSERT_TRUE(waitFinished(*scene.manager, 2));
  // A new request before the result was taken leaves the result in place.
  const float clear[3] = {5, 0, 5};
  ASSERT_EQ(scene.manager->queueOcclusion(2, 78, clear), KREL_OK);
  EXPECT_EQ(scene.manager->takeOcclusionResult(1), nullptr);
  OcclusionRequest *result = scene.manager->takeOcclusionResult(2);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->state, OcclusionRequest::kTaken);
  EXPECT_EQ(result->value, 77);
  EXPECT_FLOAT_EQ(result->directOcclusion, 0.8f);
  EXPECT_FLOAT_EQ(result->reverbOcclusion, 0.4f);
  EXPECT_FLOAT_EQ(result->reverbOpenness, 0.6f);             // the wall lies between it and the reverb
  EXPECT_EQ(scene.manager->takeOcclusionResult(2), nullptr);  // taken once
  // Queued again after the take: the new position is computed.
  ASSERT_EQ(scene.manager->queueOcclusion(2, 78, clear), KREL_OK);
  ASSERT_TRUE(waitFinished(*scene.manager, 2));
  result = scene.manager->takeOcclusionResult(2);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->value, 78);
  EXPECT_FLOAT_EQ(result->directOcclusion, 0.0f);
  EXPECT_FLOAT_EQ(result->reverbOpenness, 1.0f);
  EXPECT_EQ(scene.manager->queueOcclusion(4, 0, clear), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(scene.manager->queueOcclusion(-1, 0, clear), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(scene.manager->takeOcclusionResult(9), nullptr);
  EXPECT_NE(scene.system->mGeometryStamp.previousOut, 0u);  // the system's geometry stamp
  scene.geometry->release();
  scene.geometry = nullptr;
  scene.manager->release();
  EXPECT_FALSE(scene.manager->mOcclusionThread.isRunning());
  EXPECT_EQ(scene.system->mGeometryStamp.inUse, 0);  // stamped out after every run
  EXPECT_EQ(scene.manager->takeOcclusionResult(2), nullptr);
}

// Holds the occlusion thread inside its first line test until released,
// so that the test can queue again while a request is being computed.
class HoldingGeometrySystem : public TestGeometrySystem {
 public:
  void getGeometryListenerPosition(float positionOut[3]) override {
    if (hold.exchange(false)) {
      held = true;
      while (!released) KREL_OS_Time_Sleep(1);
    }
    TestGeometrySystem::getGeometryListenerPosition(positionOut);
  }
  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};
};

// A channel that moves (or is reused under a new tag) while its request is
// computed gets the result for its latest position and tag, not the
// superseded one.
TEST(KrelGeometryOcclusionThread, RequestsQueuedAgainWhileComputedAnswerTheNewPosition) {
  HoldingGeometrySystem system;
  system.channels = 2;
  system.listener[2] = -5;
  GeometryMgr manager(&system);
  GeometryI *geometry = nullptr;
  ASSERT_EQ(GeometryI::create(&manager, 1, 4, &geometry), KREL_OK);
  const std::vector<float> wall = square(0);
  ASSERT_EQ(geometry->addPolygon(0.8f, 0.4f, true, 4, wall.data(), nullptr), KREL_OK);
  system.hold = true;
  const float behind[3] = {0, 0, 5};
  const float clear[3] = {5, 0, 5};
  ASSERT_EQ(manager.queueOcclusion(1, 77, behind), KREL_OK);
  for (int i = 0; i < 2000 && !system.held; ++i) KREL_OS_Time_Sleep(1);
  ASSERT_TRUE(system.held);
  ASSERT_EQ(manager.queueOcclusion(1, 78, clear), KREL_OK);
  EXPECT_TRUE(manager.checkInvariants());
  system.released = true;
  ASSERT_TRUE(waitFinished(manager, 1));
  const OcclusionRequest *result = manager.takeOcclusionResult(1);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->value, 78);
  EXPECT_FLOAT_EQ(result->directOcclusion, 0.0f);
  EXPECT_TRUE(manager.checkInvariants());
  EXPECT_EQ(geometry->release(), KREL_OK);
  manager.release();
}

// A channel count whose request table does not fit the allocator's sizes
// is refused as out of memory, not allocated short.
TEST(KrelGeometryOcclusionThread, RequestTablesBeyondTheAllocatorGive43) {
  const uint32_t before = global()->memPool->currentBytes();
  for (int channels : {0x7FFFFFFF, static_cast<int>(0x100000000ull / sizeof(OcclusionRequest) + 1)}) {
    TestGeometrySystem system;
    system.channels = channels;
    GeometryMgr manager(&system);
    const float position[3] = {1, 2, 3};
    EXPECT_EQ(manager.queueOcclusion(0, 1, position), KREL_ERR_MEMORY) << channels;
    EXPECT_FALSE(manager.mOcclusionThread.isRunning());
    manager.release();
  }
  EXPECT_EQ(global()->memPool->currentBytes(), before);
}

KREL_MEMORY_ALLOC_CALLBACK gRealAlloc = nullptr;
int gAllocsLeft = 0;
void *failingAlloc(uint32_t size, uint32_t type, const char *source) {
  if (gAllocsLeft <= 0) return nullptr;
  --gAllocsLeft;
  return gRealAlloc(size, type, source);
}

// Each allocation of the start (occlusion lock, requests, geometry lock,
// the thread's start semaphore) failing in turn: nothing kept, retried by
// the next request.
TEST(KrelGeometryOcclusionThread, FailedStartsReturn43AndAreRetried) {
  MemoryPool *pool = global()->memPool;
  const KREL_MEMORY_ALLOC_CALLBACK saved = pool->mAlloc;
  gRealAlloc = saved;
  TestGeometrySystem system;
  GeometryMgr manager(&system);
  const uint32_t before = pool->currentBytes();
  const float position[3] = {1, 2, 3};
  // The OS layer reports a semaphore it could not allocate as 33.
  const KREL_RESULT expected[] = {KREL_ERR_MEMORY, KREL_ERR_MEMORY, KREL_ERR_MEMORY, KREL_ERR_INTERNAL,
                                  KREL_ERR_INTERNAL};
  int failures = 0;
  for (int allowed = 0; allowed < 16; ++allowed) {
    gAllocsLeft = allowed;
    pool->mAlloc = failingAlloc;
    const KREL_RESULT result = manager.queueOcclusion(0, 1, position);
    pool->mAlloc = saved;
    if (result == KREL_OK) break;
    ASSERT_LT(failures, 5);
    EXPECT_EQ(result, expected[failures]) << allowed;
    ++failures;
    EXPECT_FALSE(manager.mOcclusionThread.isRunning()) << allowed;
    EXPECT_EQ(manager.mGeometryLock, nullptr) << allowed;
    EXPECT_EQ(pool->currentBytes(), before) << allowed;
  }
  EXPECT_EQ(failures, 4);  // the thread has no wake-up semaphore
  EXPECT_TRUE(manager.mOcclusionThread.isRunning());
  gAllocsLeft = 0;
  pool->mAlloc = failingAlloc;
  GeometryI *geometry = nullptr;
  EXPECT_EQ(GeometryI::create(&manager, 4, 16, &geometry), KREL_ERR_MEMORY);
  pool->mAlloc = saved;
  EXPECT_EQ(geometry, nullptr);
  manager.release();
  EXPECT_EQ(pool->currentBytes(), before);
}

TEST(KrelGeometry, ReportsTheManagerInTheGeometryCategory) {
  TestGeometrySystem system;
  GeometryMgr manager(&system);
  MemoryTracker tracker{};
  ASSERT_EQ(manager.getMemoryUsed(&tracker), KREL_OK);
  EXPECT_EQ(tracker.total(), sizeof(GeometryMgr));
  EXPECT_EQ(tracker.getTotal(GeometryMgr::kMemtypeGeometry, 0), sizeof(GeometryMgr));
  EXPECT_EQ(manager.getMemoryUsed(&tracker), KREL_OK);  // counted once per traversal
  EXPECT_EQ(tracker.total(), sizeof(GeometryMgr));
  manager.release();
}

}  // namespace
}  // namespace Krel
