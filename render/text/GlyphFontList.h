// The fonts whose glyphs a glyph cache holds. Each font face embeds a
// FontCacheLink; the first glyph request links the face into the cache's
// GlyphFontList, which gives it a GlyphFontHandle (the font part of glyph
// keys). A dying face detaches itself on any thread: its handle moves to
// the purge list and the cache evicts its glyphs at the next frame start.
// The list is counted: the cache and every linked face hold a reference.
// Its recursive mutex guards both handle lists and every link's handle; a
// link's owner is exchanged atomically, so exactly one of Detach and the
// list's purge drops the face's reference. The rest is render thread work.
#ifndef AMBREL_RENDER_TEXT_GLYPHFONTLIST_H
#define AMBREL_RENDER_TEXT_GLYPHFONTLIST_H

#include <atomic>

#include "kernel/Mutex.h"
#include "kernel/RefCount.h"

namespace Ambrel {
namespace Render {

class FontCacheLink;
class GlyphCache;
class GlyphFontList;

// The cache's record of one font. In one of the list's two lists (links
// all-ones once unlinked); Font is null once the face is gone. Its address
// is the font handle of glyph keys.
class GlyphFontHandle {
 public:
  GlyphFontHandle* pNext;
  GlyphFontHandle* pPrev;
  GlyphFontList* pList;
  const void* pFont;     // the face (not held), null once it died
  FontCacheLink* pLink;  // the face's link while Font is set
};

// Embedded in every font face. Owner holds one reference to the list while
// set; Handle is set and read under the owner's lock.
class FontCacheLink {
 public:
  FontCacheLink() {}
  ~FontCacheLink() { Detach(); }

  // Run by the face's destructor: the face's handle goes to the purge list
  // and the list's reference is dropped. Any thread; nothing when the face
  // never drew glyphs.
  void Detach();

  std::atomic<GlyphFontList*> pOwner{nullptr};
  GlyphFontHandle* pHandle = nullptr;

 private:
  FontCacheLink(const FontCacheLink&) = delete;
  FontCacheLink& operator=(const FontCacheLink&) = delete;
};

class GlyphFontList : public RefCounted {
 public:
  // heap: where the handles live (null: the list's own heap).
  GlyphFontList(GlyphCache* cache, Heap* heap);
  // DetachAll.
  ~GlyphFontList() override;

  // The face's handle, linking it first; null when out of memory. face is
  // the face that embeds link. Render thread.
  GlyphFontHandle* Link(FontCacheLink* link, const void* face);
  // Evicts every destroyed font's glyphs (GlyphCache::PurgeFont) and frees
  // their handles; then joins freed slots when anything was purged.
  void PurgeDestroyed();
  // PurgeDestroyed, then every live face is unlinked (its reference to the
  // list dropped) and every handle freed.
  void DetachAll();
  // The cache goes: purges no longer evict.
  void ForgetCache();

  Mutex* GetLock() { return &mLock; }
  // Handles of live faces and of destroyed ones, under the lock.
  UInt32 GetInUseCount() const;
  UInt32 GetPurgeCount() const;

 private:
  friend class FontCacheLink;
  struct HandleList {
    GlyphFontHandle* pFirst = nullptr;
    GlyphFontHandle* pLast = nullptr;
  };
  static void PushFront(HandleList* list, GlyphFontHandle* handle);
  static void Remove(HandleList* list, GlyphFontHandle* handle);
  static UInt32 Count(const HandleList& list);
  // With the lock held; last to first.
  void PurgeLocked(HandleList* list, bool destroyed);

  Mutex mLock;
  HandleList mInUse;  // faces alive and linked
  HandleList mPurge;  // faces destroyed; Font null
  Heap* mpHeap;
  GlyphCache* mpCache;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_GLYPHFONTLIST_H
