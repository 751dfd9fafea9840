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

void TestSpriteBinding::GetAbsolutePath(String* out) {
  ScriptString name = mpSprite->GetName();
  out->Append(name.ToCStr());
}

bool TestSpriteBinding::OnEvent(const CoreEvent& event) {
  Events.push_back(event.Id);
  return false;
}

void TestSpriteBinding::Advance(bool step, float position) {
  (void)position;
  if (!step || mpSprite->GetPlayState() != Sprite::kPlay_Playing) return;
  const UInt32 before = mpSprite->GetCurrentFrame();
  mpSprite->AdvanceFrameCounter();
  const UInt32 now = mpSprite->GetCurrentFrame();
  if (now != before) mpSprite->ExecuteFrameTags(now);
  if (now == 0) mpSprite->GetDisplayList().RemoveMarkedObjects(mpSprite);
}

DisplayObjectBase* TestSpriteBinding::AddDisplayObject(const PlaceRecord& record, const ScriptString& name,
                                                       const void* clipActions, UInt32 reserved, SInt32 frame,
                                                       UInt32 placeFlags, const CharacterLookup* lookup,
                                                       UInt32 reserved2) {
  (void)clipActions, (void)reserved, (void)placeFlags, (void)reserved2;
  // A replayed frame places its characters again: the object that already
  // stands at the depth keeps its place (and loses a removal mark).
  if (DisplayObjectBase* existing =
          mpSprite->GetDisplayList().GetDisplayObjectByDepthAndId(mpSprite, record.Depth, record.CharacterId)) {
    mpSprite->DisplayObjContainer::MoveDisplayObject(record);
    return existing;
  }
  CharacterLookup found;
  if (lookup) {
    found = *lookup;
  } else {
    MovieDef* def = mpSprite->GetResourceMovieDef();
    if (!def || !def->LookupCharacter(record.CharacterId, &found) || !found.pDefinition) {
      MessageLog::LogGlobal(kMsg_Error, "Sprite::AddDisplayObject(): unknown cid = %d\n", int(record.CharacterId));
      return nullptr;
    }
  }
  ScriptRootBase* root = mpSprite->GetScriptRoot();
  DisplayObjectBase* object = root->GetDisplayObjectFactory()->CreateDisplayObject(
      root->GetMovie(), found, mpSprite, record.CharacterId, 0);
  if (!object) return nullptr;
  Created.push_back(record.CharacterId);
  object->SetCreateFrame(frame < 0 ? SInt32(mpSprite->GetCurrentFrame()) : frame);
  if (!name.IsEmpty() && object->IsInteractive()) static_cast<DisplayObject*>(object)->SetName(name);
  else if (!name.IsEmpty() && object->GetObjectType() == 1) static_cast<DisplayObject*>(object)->SetName(name);
  mpSprite->GetDisplayList().AddDisplayObject(mpSprite, record, object, false);
  object->ReleaseLocal();
  return object;
}

// TestSprite

TestSprite::TestSprite(FrameSequenceDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                       UInt32 characterId, bool loadedRoot)
    : Sprite(def, resourceDef, root, parent, characterId, loadedRoot), Binding(this) {
  SetBindingIndex(&Binding);
}

void TestSprite::OnAdded() {
  Sprite::OnAdded();
  if (!IsInAdvanceList()) AddToAdvanceList();
  if (CheckAdvanceStatus(false) == 1) AddToActiveAdvanceList();
  UInt32 nesting = 0;
  for (DisplayObjectBase* p = GetParent(); p; p = p->GetParent()) ++nesting;
  if (nesting <= kMaxFirstFrameNesting) ExecuteFirstFrameOnce();
}

// TestShapeObject

TestShapeObject::TestShapeObject(CharacterDef* def, MovieDef* resourceDef, ScriptRootBase* root,
                                 DisplayObjectBase* parent, UInt32 characterId)
    : DisplayObject(root, parent, characterId), mpDef(def), mpResourceDef(resourceDef) {
  if (mpDef) mpDef->AddRef();
  if (mpResourceDef) mpResourceDef->AddRef();
}

TestShapeObject::~TestShapeObject() {
  if (mpDef) mpDef->Release();
  if (mpResourceDef) mpResourceDef->Release();
}

bool TestShapeObject::CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) {
  ShapeCharacterDef* shape = dynamic_cast<ShapeCharacterDef*>(mpDef);
  if (shape && mpResourceDef) return mpResourceDef->CreateShapeNode(entryOut, shape, context);
  Render::ShapeNodeData* data = new (context->GetHeap() ? context->GetHeap() : Memory::GetGlobalHeap())
      Render::ShapeNodeData;
  if (!data) return false;
  *entryOut = context->CreateEntry(data);
  if (!*entryOut) data->Release();
  return *entryOut != nullptr;
}

void TestShapeObject::GetBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  Render::RectF r;
  if (mpDef) mpDef->GetBounds(&r);
  *out = r.IsEmpty() ? Render::RectF() : m.TransformRectBounds(r);
}

void TestShapeObject::GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  Render::RectF r;
  if (mpDef) mpDef->GetRectBounds(&r);
  *out = r.IsEmpty() ? Render::RectF() : m.TransformRectBounds(r);
}

bool TestShapeObject::PointTestLocal(const Render::PointF& p, UInt32 flags) const {
  if ((flags & kHitTest_VisibleOnly) && !IsVisible()) return false;
  return mpDef && mpDef->PointTest(p, flags);
}

UInt32 TestShapeObject::GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) {
  InteractiveObject* hit = FindInteractiveAncestorHit(mpDef, p, query->FirstHitOnly != 0, query->pIgnore);
  query->pResult = hit;
  return hit ? kTopMost_Found : kTopMost_None;
}

// TestScriptRoot

TestScriptRoot::TestScriptRoot(MovieImpl* movie) : ScriptRootBase(movie), mStrings(Memory::GetGlobalHeap()) {
  movie->SetScriptRoot(this);
}

TestScriptRoot::~TestScriptRoot() {}

bool TestScriptRoot::SetRootMovie(MovieDef* def) {
  if (!def || !def->GetMovieData()) return false;
  TestSprite* root = new (mpMovie->GetHeap()) TestSprite(def->GetMovieData(), def, this, nullptr, 0, true);
  if (!root) return false;
  if (InitialiseSprites) root->SetFlags(kDOFlag_Initialized);
  const bool ok = mpMovie->SetLevelMovie(root, 0);
  mpRoot = ok ? root : nullptr;
  root->ReleaseLocal();
  return ok;
}

void TestScriptRoot::Reset() {
  mpMovie->ClearPlaylist();
  mpRoot = nullptr;
}

DisplayObjectBase* TestScriptRoot::CreateDisplayObject(MovieImpl* movie, const CharacterLookup& lookup,
                                                       InteractiveObject* parent, UInt32 characterId,
                                                       UInt32 characterType) {
  if (!lookup.pDefinition || CreatedTotal >= MaxCreated) return nullptr;
  ++Created[characterId];
  ++CreatedTotal;
  Heap* heap = movie->GetHeap();
  MovieDef* resourceDef = lookup.pDefiningMovieDef ? lookup.pDefiningMovieDef
                                                   : (parent ? parent->GetResourceMovieDef() : nullptr);
  const UInt32 type = characterType ? characterType : lookup.pDefinition->GetCharacterType();
  if (type == kCharacterType_Sprite) {
    TestSprite* sprite = new (heap) TestSprite(static_cast<FrameSequenceDef*>(lookup.pDefinition), resourceDef,
                                               this, parent, characterId, false);
    if (sprite && InitialiseSprites) sprite->SetFlags(kDOFlag_Initialized);
    return sprite;
  }
  if (type == kCharacterType_Shape)
    return new (heap) TestShapeObject(lookup.pDefinition, resourceDef, this, parent, characterId);
  return nullptr;
}

// TestMovieFixture

TestMovieFixture::TestMovieFixture() : mpLoader(new MovieLoader(nullptr, nullptr)) {}

TestMovieFixture::~TestMovieFixture() {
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

std::string TestMovieFixture::DumpTree(const Render::ContextEntry* entry) const {
  StringBuffer out;
  if (!entry && mpMovie) entry = mpMovie->GetRootEntry();
  if (entry) Render::TreeDump(entry, &out);
  return std::string(out.ToCStr(), out.GetSize());
}

}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
