// The plug-in factory over a test codec, a test effect and a test output.
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"

#include <gtest/gtest.h>

#include <string>

namespace Krel {
namespace {

// Shared by the tests in this process, so a test that checks it must set it back to zero first.
int sCreated = 0;
KREL_RESULT createOk(KREL_DSP_STATE *) {
  ++sCreated;
  return KREL_OK;
}
KREL_RESULT createFails(KREL_DSP_STATE *) { return KREL_ERR_FORMAT; }

class KrelPluginFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    mFactory = PluginFactory::create();
    ASSERT_NE(mFactory, nullptr);
  }
  void TearDown() override { mFactory->release(); }
  static KREL_CODEC_DESCRIPTION_EX codec(const char *name) {
    KREL_CODEC_DESCRIPTION_EX d = {};
    d.name = name;
    d.version = 0x00010100;
    d.timeUnits = KREL_TIMEUNIT_PCM;
    return d;
  }
  PluginFactory *mFactory = nullptr;
};

// Lower numbers run first: 2600, 600, 2600, 100, 2400 come back as 100, 600, 2400, 2600, 2600. The
// two codecs at 2600 show that a tie keeps registration order, CELT before User Reader.
TEST_F(KrelPluginFactory, CodecsRunByPriorityEqualOnesInRegistrationOrder) {
  struct Row {
    const char *name;
    uint32_t priority;
  } rows[] = {{"Krel CELT Codec", 2600}, {"Krel Wav Codec", 600}, {"Krel User Reader Codec", 2600},
              {"Krel Tag Reader Codec", 100}, {"Krel MPEG Codec", 2400}};
  for (const Row &r : rows) {
    // This description dies at the end of each pass but is read back through the registration
    // below, so the factory must hold its own copy of the struct. The names are literals and
    // outlive it.
    KREL_CODEC_DESCRIPTION_EX d = codec(r.name);
    ASSERT_EQ(mFactory->registerCodec(&d, nullptr, r.priority), KREL_OK);
  }
  const char *expected[] = {"Krel Tag Reader Codec", "Krel Wav Codec", "Krel MPEG Codec", "Krel CELT Codec",
                            "Krel User Reader Codec"};
  int count = 0;
  ASSERT_EQ(mFactory->getNumCodecs(&count), KREL_OK);
  // Fatal on mismatch, because count bounds the index into expected, which has five entries.
  ASSERT_EQ(count, 5);
  for (int i = 0; i < count; ++i) {
    uint32_t handle = 0;
    ASSERT_EQ(mFactory->getCodecHandle(i, &handle), KREL_OK);
    CodecRegistration *r = nullptr;
    ASSERT_EQ(mFactory->getCodec(handle, &r), KREL_OK);
    EXPECT_STREQ(r->description.name, expected[i]);
  }
  uint32_t handle = 0;
  // Valid indexes are 0 to 4, so count itself is the first one past the end.
  EXPECT_EQ(mFactory->getCodecHandle(count, &handle), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(mFactory->getCodecHandle(-1, &handle), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(mFactory->getCodecHandle(0, nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(mFactory->registerCodec(nullptr, &handle, 1), KREL_ERR_INVALID_PARAM);
}

TEST_F(KrelPluginFactory, HandlesStartAtOneAndRunOnAcrossKinds) {
  KREL_CODEC_DESCRIPTION_EX c = codec("Krel Raw Codec");
  KREL_DSP_DESCRIPTION_EX d = {};
  KREL_OUTPUT_DESCRIPTION_EX o = {};
  o.name = "Krel No Sound Output";
  uint32_t h1 = 0, h2 = 0, h3 = 0;
  ASSERT_EQ(mFactory->registerCodec(&c, &h1, 2500), KREL_OK);
  ASSERT_EQ(mFactory->registerDSP(&d, &h2), KREL_OK);
  ASSERT_EQ(mFactory->registerOutput(&o, &h3), KREL_OK);
  EXPECT_EQ(h1, 1u);
  EXPECT_EQ(h2, 2u);
  EXPECT_EQ(h3, 3u);
  OutputRegistration *out = nullptr;
  ASSERT_EQ(mFactory->getOutput(3, &out), KREL_OK);
  EXPECT_STREQ(out->description.name, "Krel No Sound Output");
  DSPRegistration *dsp = nullptr;
  // Handle 3 exists but belongs to an output; a lookup through the wrong kind must report it
  // missing.
  EXPECT_EQ(mFactory->getDSP(3, &dsp), KREL_ERR_PLUGIN_MISSING);
  EXPECT_EQ(mFactory->unloadPlugin(2), KREL_OK);
  EXPECT_EQ(mFactory->unloadPlugin(2), KREL_ERR_PLUGIN_MISSING);
  // Starts at -1 so that the zero expected next can only come from the call writing it.
  int n = -1;
  mFactory->getNumDSPs(&n);
  EXPECT_EQ(n, 0);
  mFactory->getNumOutputs(&n);
  EXPECT_EQ(n, 1);
}

// Kinds 0 and 9 are accepted while -1 and 10 are refused, which pins both ends of the range; kind
// 3 lies inside it but gets a format error.
TEST_F(KrelPluginFactory, CreateDSPByUnitKind) {
  struct Case {
    int kind;
    KREL_RESULT result;
  } cases[] = {{0, KREL_OK}, {1, KREL_OK}, {3, KREL_ERR_FORMAT}, {7, KREL_OK},
               {9, KREL_OK}, {10, KREL_ERR_INVALID_PARAM}, {-1, KREL_ERR_INVALID_PARAM}};
  for (const Case &c : cases) {
    KREL_DSP_DESCRIPTION_EX d = {};
    d.unitKind = c.kind;
    d.create = createOk;
    void *unit = nullptr;
    sCreated = 0;
    EXPECT_EQ(mFactory->createDSP(&d, &unit), c.result) << c.kind;
    // A refused kind must be turned away before its create callback runs.
    EXPECT_EQ(sCreated, c.result == KREL_OK ? 1 : 0);
    EXPECT_EQ(unit != nullptr, c.result == KREL_OK);
    if (unit) {
      // The unit is as large as its kind asks: its last byte is writable.
      static_cast<unsigned char *>(unit)[PluginFactory::unitSize(c.kind) - 1] = 1;
      // The caller owns the unit once creation succeeds.
      KREL_Memory_Free(unit);
    }
  }
  // The kind stays 0, which succeeds above, so the error here comes from the callback and must be
  // passed on with no unit handed out.
  KREL_DSP_DESCRIPTION_EX failing = {};
  failing.create = createFails;
  failing.stateSize = 4000;
  void *unit = nullptr;
  EXPECT_EQ(mFactory->createDSP(&failing, &unit), KREL_ERR_FORMAT);
  EXPECT_EQ(unit, nullptr);
  EXPECT_EQ(mFactory->createDSP(nullptr, &unit), KREL_ERR_INVALID_PARAM);
}

// The length excludes the terminator: 255 characters fit, 256 do not.
TEST_F(KrelPluginFactory, PluginPathBelow256Characters) {
  EXPECT_EQ(mFactory->setPluginPath(std::string(255, 'p').c_str()), KREL_OK);
  EXPECT_EQ(mFactory->setPluginPath(std::string(256, 'p').c_str()), KREL_ERR_INVALID_PARAM);
}

}  // namespace
}  // namespace Krel
