/*
 * Makes a real movie playable under test: the fixture turns bytes or a file into a definition,
 * then builds a heap, a movie and a script root around it. That root's factories make the sprites
 * and objects and count them as the movie asks for them. Each sprite carries a recording binding,
 * through which tab collection re-enters the shared walk over display lists. A definition has to
 * be in place before the instance is made, and teardown runs in the reverse order.
 */
#include "tests/movie/display/TestScriptRoot.h"

#include "kernel/MessageLog.h"
#include "kernel/StringBuffer.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/TimelineCommands.h"
#include "render/NodeData.h"
#include "render/TreeDump.h"
#include "tests/movie/load/SwfWriter.h"

namespace Ambrel {
namespace Vyx {
namespace Test {

// TestSpriteBinding

bool TestSpriteBinding::OnEvent(const CoreEvent& event) {
  Events.push_back(event.Id);
  return false;
}

void CollectTabbableChildren(DisplayObjContainer* container, TabbableList* list) {
  DisplayList& children = container->GetDisplayList();
  for (UPInt i = 0; i < children.GetCount(); ++i) {
    InteractiveObject* child = children.GetObject(i) ? children.GetObject(i)->AsInteractive() : nullptr;
    if (!child || !child->IsVisible()) continue;
    const bool positive = child->GetTabIndex() > 0;
    // The list is shared by all levels of the walk, so the first positive index also drops what
    // other branches added. With tab-enabled children of indices 0, 0, 3, 0, 1 the first two are
    // collected, 3 clears them, and the result is 3, 1: display order, not sorted by index.
    if (positive && !list->Restricted) {
      list->Objects.Clear();
      list->Restricted = true;
    }
    const bool wanted = child->IsTabEnabled() || (list->IncludeFocusable && child->IsFocusEnabled(2));
    if (wanted && (!list->Restricted || positive)) list->Objects.PushBack(Ptr<InteractiveObject>(child));
    // Reached even when the child itself was not wanted; an invisible child was skipped above
    // together with its whole subtree.
    if (DisplayObjContainer* inner = child->AsContainer()) inner->CollectTabbable(list);
  }
}

void TestSpriteBinding::CollectTabbable(void* tabList) {
  CollectTabbableChildren(mpSprite, static_cast<TabbableList*>(tabList));
}

// TestSprite

TestSprite::TestSprite(FrameSequenceDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                       UInt32 characterId, bool loadedRoot)
    : TimelineSprite(def, resourceDef, root, parent, characterId, loadedRoot), Binding(this) {
  // Done in the body because Binding, a member, is constructed after the base class.
  SetBindingIndex(&Binding);
}

// TestScriptRoot

TimelineSprite* TestScriptRoot::NewSprite(FrameSequenceDef* def, MovieDef* resourceDef, DisplayObjectBase* parent,
                                          UInt32 characterId, bool loadedRoot) {
  // TestScriptRoot::GetRoot casts the root statically to TestSprite, so this factory must not
  // return another sprite type.
  TestSprite* sprite = new (mpMovie->GetHeap()) TestSprite(def, resourceDef, this, parent, characterId, loadedRoot);
  if (sprite && InitialiseSprites) sprite->SetFlags(kDOFlag_Initialized);
  return sprite;
}

DisplayObjectBase* TestScriptRoot::CreateDisplayObject(MovieImpl* movie, const CharacterLookup& lookup,
                                                       InteractiveObject* parent, UInt32 characterId,
                                                       UInt32 characterType) {
  // Refusals come before the counting: with MaxCreated 2 the third call answers null and
  // CreatedTotal stays 2.
  if (!lookup.pDefinition || CreatedTotal >= MaxCreated) return nullptr;
  ++Created[characterId];
  ++CreatedTotal;
  return TimelineScriptRoot::CreateDisplayObject(movie, lookup, parent, characterId, characterType);
}

// TestMovieFixture

TestMovieFixture::TestMovieFixture() : mpLoader(new MovieLoader(nullptr, nullptr)) {}

TestMovieFixture::~TestMovieFixture() {
  // The movie lives in mpHeap, so it goes first. The definition is dropped here by hand, since its
  // Ptr member would otherwise outlive the loader deleted below.
  if (mpMovie) mpMovie->Release();
  mpDef = nullptr;
  if (mpHeap) mpHeap->Release();
  delete mpLoader;
}

bool TestMovieFixture::Load(const std::vector<uint8_t>& bytes, MessageLog* log) {
  if (log) mpLoader->SetLog(log);
  Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  MovieLoaderImpl* impl = mpLoader->GetLoaderImpl();
  if (!states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib())) return false;
  mpDef = Ptr<MovieDef>::Adopt(
      impl->CreateMovieFromMemory(states.Get(), bytes.data(), bytes.size(), kLoad_Inline, nullptr, 0));
  return mpDef.Get() != nullptr;
}

bool TestMovieFixture::LoadFile(const char* path, MessageLog* log) {
  if (log) mpLoader->SetLog(log);
  mpDef = Ptr<MovieDef>::Adopt(mpLoader->CreateMovie(path, kLoad_Inline, 0, true));
  return mpDef.Get() != nullptr;
}

bool TestMovieFixture::Play(MovieDef* def) {
  mpDef = def;
  return CreateInstance();
}

bool TestMovieFixture::CreateInstance() {
  // One movie per fixture: a second one would overwrite the pointers that the destructor releases.
  if (!mpDef || mpMovie) return false;
  HeapDesc desc;
  mpHeap = Memory::GetGlobalHeap()->CreateHeap("MovieView \"test\"", desc);
  if (!mpHeap) return false;
  mpMovie = new (mpHeap) MovieImpl(mpHeap);
  if (!mpMovie) return false;
  mpRoot = new TestScriptRoot(mpMovie);
  if (!mpRoot) return false;
  mpRoot->Release();  // the movie holds it
  if (!mpRoot->SetRootMovie(mpDef.Get())) return false;
  return true;
}

bool TestMovieFixture::CreateEmptyMovie() {
  using namespace Ambrel::Test;
  const SwfWriter::Bytes body = Concat({FileAttributes(0x8), ShowFrame(), End()});
  return Load(SwfWriter::File("FWS", 10, body)) && CreateInstance() && GetRoot();
}

bool TestMovieFixture::CheckInvariants(MessageLog* log) const {
  bool ok = true;
  // Both checks run even if the first fails, so the log shows the faults of both; without a movie
  // the result is true.
  if (Sprite* root = GetRoot()) ok = root->CheckDisplayTree(log);
  if (mpMovie && !mpMovie->GetRenderContext()->CheckInvariants(log)) ok = false;
  return ok;
}

std::string TestMovieFixture::DumpTree(const Render::ContextEntry* entry) const {
  StringBuffer out;
  // With neither an entry nor a movie the text is empty.
  if (!entry && mpMovie) entry = mpMovie->GetRootEntry();
  if (entry) Render::TreeDump(entry, &out);
  return std::string(out.ToCStr(), out.GetSize());
}

}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
