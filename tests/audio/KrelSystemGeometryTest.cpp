// The system's geometry manager: line tests and the changed mark through
// the system, a 3-D channel behind a wall occluded through the occlusion
// thread with the fade, a user reverb behind a wall in the 3-D blend, a
// new channel count after another init, and release freeing the objects
// left and joining the thread.
#include "audio/src/krel.h"
#include "audio/src/krel_geometry.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_reverbi.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

using namespace Krel;

namespace {

// A square of half-width 1 in the plane z = depth.
std::vector<float> square(float depth) { return {-1, -1, depth, 1, -1, depth, 1, 1, depth, -1, 1, depth}; }

class KrelSystemGeometry : public SystemFixture {
 protected:
  GeometryI *wall(float direct, float reverb) {
    GeometryI *g = nullptr;
    EXPECT_EQ(GeometryI::create(&mSystem->mGeometryMgr, 2, 8, &g), KREL_OK);
    const std::vector<float> v = square(0);
    if (g) {
      EXPECT_EQ(g->addPolygon(direct, reverb, true, 4, v.data(), nullptr), KREL_OK);
    }
    return g;
  }
  // A looping mono 3-D sound from memory.
  SoundI *sound3D() { return silentSound(48000, 24000, KREL_MODE_3D | KREL_MODE_LOOP_FORWARD); }
  // The channel's request state, read under the occlusion lock.
  int requestState(int channel) {
    OcclusionThread &thread = mSystem->mGeometryMgr.mOcclusionThread;
    KREL_OS_CriticalSection_Enter(thread.mLock);
    const int state = thread.mRequests[channel].state;
    KREL_OS_CriticalSection_Leave(thread.mLock);
    return state;
  }
  bool waitUntilNotQueued(int channel) {
    for (int i = 0; i < 2000; ++i) {
      if (requestState(channel) != OcclusionRequest::kQueued) return true;
      KREL_OS_Time_Sleep(1);
    }
    return false;
  }
};

TEST_F(KrelSystemGeometry, LineTestsAndTheChangedMarkFollowTheManagersObjects) {
  ASSERT_EQ(mSystem->init(4, KREL_INIT_GEOMETRY_STRONGEST, nullptr), KREL_OK);
  const KREL_VECTOR front{0, 0, -5};
  const KREL_VECTOR behind{0, 0, 5};
  float direct = -1.0f, reverb = -1.0f;
  EXPECT_FALSE(mSystem->hasGeometry());
  ASSERT_EQ(mSystem->lineTest(front, behind, &direct, &reverb), KREL_OK);
  EXPECT_EQ(direct, 0.0f);
  EXPECT_EQ(reverb, 0.0f);
  EXPECT_EQ(mSystem->lineTest(front, behind, nullptr, &reverb), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_FALSE(mSystem->geometryChanged());

  GeometryI *first = wall(0.5f, 0.25f);
  GeometryI *second = wall(0.5f, 0.25f);
  const float position[3] = {0, 0, 1};
  ASSERT_EQ(second->setPosition(position), KREL_OK);
  EXPECT_TRUE(mSystem->hasGeometry());
  EXPECT_TRUE(mSystem->geometryChanged());
  // The system's init flags choose the strongest polygon.
  ASSERT_EQ(mSystem->lineTest(front, behind, &direct, &reverb), KREL_OK);
  EXPECT_FLOAT_EQ(direct, 0.5f);
  EXPECT_FLOAT_EQ(reverb, 0.25f);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_FALSE(mSystem->geometryChanged());
  ASSERT_EQ(first->release(), KREL_OK);
  EXPECT_TRUE(mSystem->geometryChanged());
  EXPECT_TRUE(mSystem->hasGeometry());
  ASSERT_EQ(second->release(), KREL_OK);
  EXPECT_FALSE(mSystem->hasGeometry());
  EXPECT_TRUE(mSystem->checkInvariants());
}

// Queued on a 3-D channel's update, computed by the occlusion thread from
// the first listener, taken by a later update and faded in over 500 ms.
TEST_F(KrelSystemGeometry, AChannelBehindAWallIsOccludedThroughTheThreadWithTheFade) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  GeometryI *g = wall(1.0f, 0.5f);
  ASSERT_NE(g, nullptr);
  mSystem->mListeners[0].position = {0, 0, -5};
  SoundI *sound = sound3D();
  ASSERT_NE(sound, nullptr);
  ChannelI *c = nullptr;
  ASSERT_EQ(mSystem->playSound(-1, sound, true, &c), KREL_OK);
  const KREL_VECTOR clear{5, 0, 5};
  ASSERT_EQ(c->set3DAttributes(&clear, nullptr), KREL_OK);
  ASSERT_EQ(c->setPaused(false), KREL_OK);
  EXPECT_FALSE(mSystem->mGeometryMgr.mOcclusionThread.isRunning());
  // New geometry: the update queues a request and starts the thread; the
  // clear answer is taken by a later update.
  ASSERT_EQ(mSystem->update(), KREL_OK);
  ASSERT_TRUE(mSystem->mGeometryMgr.mOcclusionThread.isRunning());
  EXPECT_STREQ(mSystem->mGeometryMgr.mOcclusionThread.name(), "Krel geometry thread");
  ASSERT_TRUE(waitUntilNotQueued(c->mIndex));
  advance(16);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_EQ(requestState(c->mIndex), OcclusionRequest::kTaken);
  EXPECT_EQ(c->mDirectOcclusion, 0.0f);
  EXPECT_NE(mSystem->mGeometryStamp.previousOut, 0u);  // stamped around the run

  // Behind the wall. The geometry lock held here keeps the thread from
  // answering before the update that queues has taken its turn.
  mSystem->mGeometryMgr.lockGeometry();
  const KREL_VECTOR behind{0, 0, 5};
  ASSERT_EQ(c->set3DAttributes(&behind, nullptr), KREL_OK);
  advance(16);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_EQ(c->mTargetDirectOcclusion, 0.0f);
  EXPECT_EQ(c->mDirectOcclusion, 0.0f);
  mSystem->mGeometryMgr.unlockGeometry();
  ASSERT_TRUE(waitUntilNotQueued(c->mIndex));
  EXPECT_EQ(requestState(c->mIndex), OcclusionRequest::kFinished);
  advance(250);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_EQ(c->mTargetDirectOcclusion, 1.0f);
  EXPECT_EQ(c->mTargetReverbOcclusion, 0.5f);
  EXPECT_NEAR(c->mDirectOcclusion, 0.5f, 1e-5f);
  EXPECT_NEAR(c->mReverbOcclusion, 0.25f, 1e-5f);
  advance(250);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_EQ(c->mDirectOcclusion, 1.0f);
  EXPECT_EQ(c->mReverbOcclusion, 0.5f);

  // The system's fade time replaces the default.
  mSystem->mGeometryFadeMs = 100;
  mSystem->mGeometryMgr.lockGeometry();
  ASSERT_EQ(c->set3DAttributes(&clear, nullptr), KREL_OK);
  advance(16);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  mSystem->mGeometryMgr.unlockGeometry();
  ASSERT_TRUE(waitUntilNotQueued(c->mIndex));
  advance(50);
  ASSERT_EQ(mSystem->update(), KREL_OK);
  EXPECT_EQ(c->mTargetDirectOcclusion, 0.0f);
  EXPECT_NEAR(c->mDirectOcclusion, 0.5f, 1e-5f);
  EXPECT_TRUE(mSystem->checkInvariants());
  EXPECT_EQ(g->release(), KREL_OK);
}

// A user reverb behind a wall weighs in the 3-D blend by what the wall
// lets through of the reverb.
TEST_F(KrelSystemGeometry, AWallBetweenTheListenerAndAUserReverbScalesItsWeight) {
  struct Case {
    float reverbOcclusion;
    float weight;  // 0.75 at two units, fading from 1 to 5
  } cases[] = {{0.0f, 0.75f}, {0.5f, 0.375f}, {1.0f, 0.0f}};
  ASSERT_EQ(mSystem->init(4, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  KREL_REVERB_SETTINGS room = ReverbI::defaults();
  room.instance = 0;
  room.preset = 0;
  room.flags = 0x33F;
  room.decayTime = 6.0f;
  ReverbI *reverb = new (KREL_Memory_Calloc(sizeof(ReverbI))) ReverbI();
  ASSERT_EQ(reverb->init(mSystem, 1, ReverbI::kModeAmbient), KREL_OK);
  reverb->position[0] = 2.0f;
  reverb->minDistance = 1.0f;
  reverb->maxDistance = 5.0f;
  reverb->distanceRange = 4.0f;
  ASSERT_EQ(reverb->setProperties(&room), KREL_OK);
  reverb->systemNode.data = reverb;
  reverb->systemNode.addBefore(&mSystem->mUserReverbs);
  KREL_REVERB_SETTINGS ambient = room;
  ambient.preset = 5;
  ambient.decayTime = 1.5f;
  ASSERT_EQ(mSystem->setReverbAmbientProperties(&ambient), KREL_OK);
  ASSERT_EQ(mSystem->set3DReverbActive(true), KREL_OK);
  for (const Case &k : cases) {
    // The square turned to stand in the plane x = 1.
    GeometryI *g = wall(0.3f, k.reverbOcclusion);
    ASSERT_NE(g, nullptr);
    const float forward[3] = {1, 0, 0};
    const float up[3] = {0, 1, 0};
    const float position[3] = {1, 0, 0};
    ASSERT_EQ(g->setRotation(forward, up), KREL_OK);
    ASSERT_EQ(g->setPosition(position), KREL_OK);
    ASSERT_EQ(mSystem->update(), KREL_OK);
    KREL_REVERB_SETTINGS got = {};
    ASSERT_EQ(mSystem->mAmbientReverb.getProperties(&got), KREL_OK);
    EXPECT_NEAR(got.decayTime, k.weight * 6.0f + (1.0f - k.weight) * 1.5f, 1e-4f) << k.reverbOcclusion;
    ASSERT_EQ(g->release(), KREL_OK);
  }
}

// Closed and initialised again with more channels: the new channels get
// their answers too.
TEST_F(KrelSystemGeometry, AnotherInitWithMoreChannelsAnswersEveryChannel) {
  ASSERT_EQ(mSystem->init(2, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  GeometryI *g = wall(0.75f, 0.5f);
  ASSERT_NE(g, nullptr);
  mSystem->mListeners[0].position = {0, 0, -5};
  mSystem->queueOcclusion(1, 11, KREL_VECTOR{0, 0, 5});
  ASSERT_TRUE(waitUntilNotQueued(1));
  ASSERT_EQ(mSystem->close(false), KREL_OK);
  ASSERT_EQ(mSystem->setOutput(kNoSoundNRT), KREL_OK);
  ASSERT_EQ(mSystem->init(6, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  mSystem->queueOcclusion(5, 12, KREL_VECTOR{0, 0, 5});
  ASSERT_EQ(mSystem->mGeometryMgr.mOcclusionThread.mRequestCount, 6);
  ASSERT_TRUE(waitUntilNotQueued(5));
  uint32_t handle = 0;
  float direct = 0, reverb = 0, openness = 0;
  ASSERT_TRUE(mSystem->takeOcclusion(5, &handle, &direct, &reverb, &openness));
  EXPECT_EQ(handle, 12u);
  EXPECT_FLOAT_EQ(direct, 0.75f);
  EXPECT_FLOAT_EQ(reverb, 0.5f);
  EXPECT_FALSE(mSystem->takeOcclusion(1, &handle, &direct, &reverb, &openness));  // the old table is gone
  EXPECT_EQ(g->release(), KREL_OK);
}

// Objects the program did not release (rebuilt or not) and the running
// thread go with the system: nothing of the manager is left.
TEST_F(KrelSystemGeometry, ReleaseFreesTheObjectsLeftAndJoinsTheThread) {
  const uint32_t before = global()->memPool->currentBytes();
  SystemI *other = nullptr;
  ASSERT_EQ(Krel_System_Create(&other), KREL_OK);
  ASSERT_EQ(other->setOutput(kNoSoundNRT), KREL_OK);
  ASSERT_EQ(other->init(2, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  const uint32_t initialised = global()->memPool->currentBytes();
  std::vector<GeometryI *> objects;
  for (int i = 0; i < 5; ++i) {
    GeometryI *g = nullptr;
    ASSERT_EQ(GeometryI::create(&other->mGeometryMgr, 1, 4, &g), KREL_OK);
    const std::vector<float> v = square(static_cast<float>(i));
    ASSERT_EQ(g->addPolygon(0.5f, 0.5f, true, 4, v.data(), nullptr), KREL_OK);
    objects.push_back(g);
  }
  float direct = 0, reverb = 0;
  ASSERT_EQ(other->lineTest(KREL_VECTOR{0, 0, -1}, KREL_VECTOR{0, 0, 9}, &direct, &reverb), KREL_OK);
  EXPECT_FLOAT_EQ(direct, 1.0f - 0.5f * 0.5f * 0.5f * 0.5f * 0.5f);
  // One object edited after the rebuild waits in the dirty list.
  const float position[3] = {0, 3, 0};
  ASSERT_EQ(objects[2]->setPosition(position), KREL_OK);
  other->queueOcclusion(1, 7, KREL_VECTOR{0, 0, 9});
  ASSERT_TRUE(other->mGeometryMgr.mOcclusionThread.isRunning());
  EXPECT_GT(global()->memPool->currentBytes(), initialised);
  ASSERT_EQ(other->release(), KREL_OK);
  EXPECT_EQ(global()->memPool->currentBytes(), before);
}

}  // namespace
