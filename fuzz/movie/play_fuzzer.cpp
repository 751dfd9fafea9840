// A whole movie played under untrusted tags: loaded from memory inline
// (file opens refused), given an instance with the test script root, and
// advanced 20 frames with captures, with gotos on the root and on a child
// sprite between the advances (forward, backward, by label). Input
// layout: byte 0 steers the gotos, byte 1 + 1 is the header's frame
// count, the rest is the tag stream after the header. After every step
// the display lists of the whole tree are checked against the render
// tree, and the render tree's own links. Before each advance a generator
// seeded from the input queues key records (Tab and Shift+Tab, arrows,
// Enter, Space, any code), characters and pointer presses, moves and
// releases, and now and then gives a root child the keyboard focus.
// Objects made per input are capped. Then the same tags, as an
// ActionScript 3 file, go through a Loader of a movie of the player
// library (LoaderHarness.h). That run makes and collects a virtual
// machine with its class library, about twelve times the cost of the
// timeline run: while fuzzing it runs for one input in kLoaderShare (by
// the input's hash), in a replay for every input.
#include "fuzz/FuzzCheck.h"
#include "fuzz/movie/FuzzMovie.h"
#include "fuzz/movie/LoaderHarness.h"
#include "kernel/KernelSystem.h"
#include "kernel/RandomGenerator.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieLoader.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/support/StderrLog.h"

#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr UInt32 kMaxObjects = 2000;
#if defined(VYX_FUZZING)
constexpr UInt32 kLoaderShare = 16;
#else
constexpr UInt32 kLoaderShare = 1;
#endif

// FWS version 10, an empty frame RECT, 24 fps, then the tags.
std::vector<UInt8> MakeFile(const uint8_t* tags, size_t size, UInt32 frames) {
  std::vector<UInt8> file = {'F', 'W', 'S', 10, 0, 0, 0, 0, 0x00, 0x00, 0x18, UInt8(frames), UInt8(frames >> 8)};
  file.insert(file.end(), tags, tags + size);
  const UInt32 length = UInt32(file.size());
  for (int i = 0; i < 4; ++i) file[4 + i] = UInt8(length >> (8 * i));
  return file;
}

// The tags after the ActionScript 3 file attribute.
std::vector<UInt8> MakeScriptFile(const uint8_t* tags, size_t size, UInt32 frames) {
  std::vector<UInt8> withAttribute = Ambrel::Test::FileAttributes(0x08);
  withAttribute.insert(withAttribute.end(), tags, tags + size);
  return MakeFile(withAttribute.data(), withAttribute.size(), frames);
}

// The display lists of the whole tree against the render tree, and the
// render tree's own links.
void Check(Vyx::Test::TestMovieFixture* f) { FUZZ_CHECK(f->CheckInvariants(Ambrel::Test::StderrLog())); }

// Up to eight input records for the next advance.
void QueueInput(MovieImpl* movie, RandomGenerator* random) {
  static const UInt32 kKeys[] = {9, 9, 37, 38, 39, 40, 13, 32, 16, 65};
  const UInt32 count = random->NextUInt32() % 9;
  for (UInt32 i = 0; i < count; ++i) {
    const UInt32 r = random->NextUInt32();
    const UInt32 kind = r % 8;
    // Positions over a small stage and a little past its edges, pixels.
    const float x = float(SInt32((r >> 8) % 700) - 50), y = float(SInt32((r >> 18) % 500) - 50);
    const UInt8 modifiers = UInt8((r >> 3) & 0x01 ? MovieEvent::kMod_Shift : 0);
    if (kind < 4) {
      const UInt32 code = kind < 3 ? kKeys[(r >> 4) % 10] : (r >> 4) % 256;
      const UInt32 type = (r >> 12) & 1 ? MovieEvent::kKeyUp : MovieEvent::kKeyDown;
      movie->HandleEvent(KeyEvent(type, code, 0, code == 13 ? 13 : 0, modifiers, 0));
    } else if (kind == 4) {
      movie->HandleEvent(CharEvent(32 + (r >> 4) % 95));
    } else {
      static const UInt32 kMouse[] = {MovieEvent::kMouseDown, MovieEvent::kMouseUp, MovieEvent::kMouseMove};
      movie->HandleEvent(MouseEvent(kMouse[kind - 5], x, y, 0));
    }
  }
}

// Now and then the keyboard focus goes to a child of the root, so that
// Enter and Space reach a focused button.
void MaybeFocusChild(Vyx::Test::TestMovieFixture* f, RandomGenerator* random) {
  const UInt32 r = random->NextUInt32();
  Sprite* root = f->GetRoot();
  if (r % 4 || !root) return;
  const DisplayList& list = root->GetDisplayList();
  if (!list.GetCount()) return;
  InteractiveObject* child = list.GetObject((r >> 2) % list.GetCount())->AsInteractive();
  if (child) f->GetMovie()->SetKeyboardFocusTo(child, 0, MovieImpl::kFocusReason_Keyboard);
}

void Step(Vyx::Test::TestMovieFixture* f, UInt32 frames, RandomGenerator* random) {
  for (UInt32 i = 0; i < frames; ++i) {
    MaybeFocusChild(f, random);
    QueueInput(f->GetMovie(), random);
    f->Step(1, true);
    Check(f);
  }
}

// FNV-1a of the input: the generator's seed.
UInt32 HashInput(const uint8_t* data, size_t size) {
  UInt32 h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size < 2 || size > kMaxInput) return 0;
  const UInt8 control = data[0];
  const std::vector<UInt8> file = MakeFile(data + 2, size - 2, UInt32(data[1]) + 1);

  MovieLoaderImpl* impl = GetFuzzLoader()->GetLoaderImpl();
  Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  FUZZ_CHECK(states && states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib()));
  Ptr<MovieDef> def = Ptr<MovieDef>::Adopt(
      impl->CreateMovieFromMemory(states.Get(), file.data(), file.size(), kLoad_Inline, nullptr, 0));
  const UInt32 hash = HashInput(data, size);
  if (hash % kLoaderShare == 0) FuzzLoader::PlayInLoader(MakeScriptFile(data + 2, size - 2, UInt32(data[1]) + 1));
  if (!def) return 0;

  Vyx::Test::TestMovieFixture f;
  if (!f.Play(def.Get())) return 0;
  f.GetScriptRoot()->MaxCreated = kMaxObjects;
  MovieImpl* movie = f.GetMovie();
  RandomGenerator random(hash);
  f.Start(true);
  Check(&f);
  Step(&f, 6, &random);

  // Root: forward past the end, back to frame 0, to a label.
  movie->GotoFrame(control & 0x1F);
  Check(&f);
  movie->SetPlayState(Sprite::kPlay_Playing);
  Step(&f, 3, &random);
  movie->GotoFrame(0);
  Check(&f);
  UInt32 labelFrame = 0;
  const String label = def->GetMovieData()->GetFrameLabel((control >> 5) * 4, &labelFrame);
  if (!label.IsEmpty()) movie->GotoLabeledFrame(label.ToCStr(), SInt32(control >> 7));
  movie->GotoLabeledFrame("", 0);
  movie->SetPlayState(Sprite::kPlay_Playing);
  Step(&f, 3, &random);

  // The first child sprite: forward, then backward.
  Sprite* child = nullptr;
  if (Sprite* root = f.GetRoot()) {
    const DisplayList& list = root->GetDisplayList();
    for (UPInt i = 0; i < list.GetCount() && !child; ++i) child = list.GetObject(i)->AsSprite();
  }
  if (child) {
    child->AddRef();
    child->GotoFrame((control >> 2) & 0x0F);
    Check(&f);
    child->GotoFrame(control & 0x03);
    Check(&f);
    child->SetPlayState(Sprite::kPlay_Playing);
    child->ReleaseLocal();
  }
  Step(&f, 8, &random);
  return 0;
}
