// The font lookup: FontResolver turns a family name and a style into a
// FontHandle, searching in order the movie's fonts (its definition's own,
// imported and exported ones, then the fonts scripts registered with the
// movie instance), the FontMap's substitutions and the FontProvider's
// device fonts. It makes faux bold and italic handles over plain faces,
// retries a device request without the device flag, caches what a search
// without a log finds, and on request writes a search log saying why a
// font is missing. FontStates holds the font services the host installed.
// One resolver per displayed movie definition, used on the movie thread.
#ifndef AMBREL_TEXT_FONTRESOLVER_H
#define AMBREL_TEXT_FONTRESOLVER_H

#include "kernel/HashSet.h"
#include "movie/load/MovieDef.h"
#include "movie/load/StateRegistry.h"
#include "text/FontHandle.h"
#include "text/FontLookup.h"
#include "text/FontMap.h"
#include "text/FontProvider.h"

namespace Ambrel {
namespace Vyx {


// Where a resolver finds the movie's own fonts; the movie side implements
// it (the text library does not see movie instances).
class FontSource {
 public:
  virtual ~FontSource() {}
  // The movie definition's font named name (case ignored) with the style
  // of flags: its face with one reference, or null. info (null unless a
  // log is written) receives the search status and the import names.
  virtual FontFace* FindMovieFont(const char* name, UInt32 flags, FontLookupResult* info) = 0;
  // Whether there is a movie instance whose registered fonts are asked.
  virtual bool HasRegisteredFonts() const = 0;
  // A font registered with the movie instance: its face with one
  // reference, or null; *bindingOut (null on entry) receives the object
  // that keeps the face's data, with one reference, or stays null.
  virtual FontFace* FindRegisteredFont(const char* name, UInt32 flags, ResourceBase** bindingOut) = 0;
  // The library that shares provider fonts (no reference), or null.
  virtual ResourceLib* GetResourceLib() = 0;
};

// The fonts of a bound movie definition (not counted; it outlives the
// source), with no movie instance. Its faces were built by the text
// library's font tag reader, so every one is a FontFace.
class MovieDefFontSource : public FontSource {
 public:
  explicit MovieDefFontSource(MovieDef* def) : mpDef(def) {}
  FontFace* FindMovieFont(const char* name, UInt32 flags, FontLookupResult* info) override;
  bool HasRegisteredFonts() const override { return false; }
  FontFace* FindRegisteredFont(const char*, UInt32, ResourceBase**) override { return nullptr; }
  // The library the definition is filed in.
  ResourceLib* GetResourceLib() override { return mpDef->GetResourceLib(); }

 private:
  MovieDef* mpDef;
};

// The font services of a movie instance, refreshed at every advance; every
// other state id goes to the delegate registry (not counted, outlives this).
class FontStates : public RefCounted, public StateRegistry {
 public:
  enum : UInt32 { kChanged_FontLib = 1, kChanged_FontMap = 2, kChanged_FontProvider = 4, kChanged_TextState = 8 };

  explicit FontStates(StateRegistry* delegate) : mpDelegate(delegate) {}
  ~FontStates() override {}

  // Stores the four states (each may be null) and answers the kChanged_*
  // bits of those that are not the same object as before.
  UInt32 SetStates(State* fontLib, State* fontMap, State* fontProvider, State* textState);

  StateRegistry* GetDelegate() const { return mpDelegate; }
  // No reference for the caller; null when not installed.
  State* GetFontLib() const { return mpFontLib.Get(); }
  FontMap* GetFontMap() const { return mpFontMap.Get(); }
  FontProvider* GetFontProvider() const { return mpFontProvider.Get(); }
  State* GetTextState() const { return mpTextState.Get(); }

  StateRegistry* GetImpl() override { return mpDelegate; }
  // The held state for the font service ids and the text state id (the
  // delegate is not asked for them); every other call goes to the delegate.
  bool SetState(UInt32 id, State* state) override;
  State* GetState(UInt32 id) override;
  void GetStates(State** states, const UInt32* ids, UPInt count) override;

 private:
  StateRegistry* mpDelegate;
  Ptr<State> mpFontLib;
  Ptr<FontMap> mpFontMap;  // a state filed under the FontMap id is a FontMap
  Ptr<FontProvider> mpFontProvider;
  Ptr<State> mpTextState;
};

// The cache: one entry per cached handle, keyed by the handle's effective
// name and flags; entries do not count their handles, and a cached
// handle's owner is this resolver (a handle leaves the cache when its last
// reference goes, or when the resolver detaches it).
class FontResolver : public RefCounted {
 public:
  // source (may be null: no movie fonts) and states are not counted and
  // outlive the resolver. Call Init before use.
  FontResolver(FontSource* source, FontStates* states) : mpSource(source), mpStates(states) {}
  ~FontResolver() override;
  // Makes the default font; false when out of memory.
  bool Init();

  // A handle (one reference) for name in the style of flags (FF_Bold,
  // FF_Italic, FF_DeviceFont, a code page), or null. With isList the name
  // may be a comma-separated list, searched piece by piece. With a log the
  // search writes its road there and caches nothing.
  FontHandle* FindFont(const char* name, UInt32 flags, bool isList, FontSearchLog* log);
  // One reference for the caller; the empty font of no name.
  FontHandle* GetDefaultFont() const;
  // Detaches every cached handle and empties the cache; the movie calls it
  // when a font service changes.
  void CleanCache();
  // Detaches and drops every cached handle whose binding is binding.
  void RemoveFontsOf(ResourceBase* binding);
  // The handle searched for by its effective name before anything else
  // (reference taken; null clears it).
  void SetIMECandidateListFont(FontHandle* handle);

  UPInt GetCacheSize() const { return mCache.GetSize(); }

 private:
  friend class FontHandle;
  struct CacheEntry {
    FontHandle* pHandle;
    bool Final;  // a device font kept for plain requests after a full search
  };
  typedef HashSetLH<CacheEntry> Cache;

  static UPInt HashKey(const char* name, UInt32 flags);
  bool FindStyledFont(const char* name, UInt32 flags, FontSearchLog* log, Ptr<FontHandle>* out);
  FontHandle* SearchFont(const char* name, UInt32 flags, FontSearchLog* log, Ptr<FontFace>* emptyFontOut);
  // The entry matching a request (name, flags), or null.
  CacheEntry* FindCached(const char* name, UInt32 flags);
  // The cached handle equal as a key to handle (not handle itself), or null.
  FontHandle* FindEqualCached(const FontHandle* handle);
  void Insert(FontHandle* handle);
  // Detaches handle and drops its entry.
  void Uncache(FontHandle* handle);
  // Called by a cached handle that is being destroyed.
  void RemoveDying(FontHandle* handle);

  FontSource* mpSource;
  FontStates* mpStates;
  Cache mCache;
  Ptr<FontHandle> mpDefaultFont;
  Ptr<FontHandle> mpIMEFont;
  FontMapEntry mMapResult;  // scratch of the last FontMap lookup
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FONTRESOLVER_H
