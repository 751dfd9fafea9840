/*
 * Resolves font requests in layers. FindFont splits a list and passes each piece to
 * FindStyledFont, which calls SearchFont for the exact style, then for the plain face to fake the
 * style on, and last settles for a face without glyphs. SearchFont goes through the cache, the
 * movie's fonts, the FontMap and the provider, and repeats without the device bit if need be.
 * Cache entries hold uncounted handles, so a handle removes itself through its owner pointer when
 * it dies, and it must be detached before the resolver goes. With a log, handles get no owner and
 * the cache is neither read nor filled.
 */
#include "text/FontResolver.h"

#include "text/FontProvider.h"
#include "text/FontProviderKey.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr UInt32 kStyleMask = FF_Bold | FF_Italic;
// The request bits a cached handle's effective flags are compared in.
constexpr UInt32 kKeyMask = kStyleMask | FF_DeviceFont | FF_CodePage_Mask;

bool SameNameNoCase(const char* a, const char* b) { return String::CompareNoCase(a, b) == 0; }

// Whether a handle's effective flags answer a request: style always, the
// device bit only when asked for (a device font answers a plain request),
// the code page only when one is named.
bool FlagsAnswer(UInt32 effectiveFlags, UInt32 requestFlags) {
  // For a request of FF_Bold alone the mask is bold and italic, so a bold device font answers and
  // a bold italic one does not. With FF_DeviceFont added, the mask grows by that bit and a bold
  // movie font no longer answers.
  const UInt32 mask =
      kStyleMask | (requestFlags & FF_DeviceFont) | ((requestFlags & FF_CodePage_Mask) ? UInt32(FF_CodePage_Mask) : 0u);
  return (effectiveFlags & mask) == (requestFlags & kKeyMask);
}

// The lines of the movie definition's search for status info.Code.
void WriteMovieStatus(FontSearchLog* log, const char* name, UInt32 flags, const FontLookupResult& info,
                      bool hasFontLib) {
  const char* style = GetFontStyleText(flags);
  StringBuffer line(log->pBuffer->GetHeap());
  // begin and end share one buffer: begin clears it and writes the head, end adds the tail and
  // emits the line. Text appended between the two calls lands on the same line.
  auto begin = [&](const char* head) {
    line.Clear();
    line.Append(head);
    line.Append("\"");
    line.Append(name);
    line.Append("\" ");
    line.Append(style);
  };
  auto end = [&](const char* tail) {
    line.Append(tail);
    log->AddLine(line.ToCStr());
  };
  // The three codes for the movie's own fonts end the report here; the other codes go on to the
  // import and export lines.
  switch (info.Code) {
    case FontLookupResult::kOwn:
      begin("Movie resource: ");
      return end(" found.");
    case FontLookupResult::kOwnPlaceholder:
      begin("Movie resource: ");
      return end(" ref found, requires FontLib/Map/Provider.");
    case FontLookupResult::kOwnNoStyle:
      begin("Movie resource: ");
      return end(" found, requires faux");
    default:
      break;
  }
  begin("Movie resource: ");
  end(" not found.");
  begin("Imports       : ");
  // Without a font library, a font delegated to one is reported as a plain import, with its URL.
  if (info.Code == FontLookupResult::kImported || (info.Code == FontLookupResult::kFontLib && !hasFontLib)) {
    line.Append(" found in \"");
    line.Append(info.ImportURL);
    return end("\".");
  }
  if (info.Code == FontLookupResult::kFontLib) return end(" import delegates to font library.");
  end(" not found.");
  if (!info.SearchedURLs.IsEmpty()) {
    line.Clear();
    line.Append("              : ");
    bool first = true;
    info.SearchedURLs.ForEach([&](const String& url) {
      if (!first) line.Append(", ");
      first = false;
      line.Append("\"");
      line.Append(url);
      line.Append("\"");
    });
    end(".");
  }
  begin("Exported      : ");
  end(info.Code == FontLookupResult::kExported ? " found." : " not found.");
}

}  // namespace

// FontHandle

FontHandle::FontHandle(FontResolver* owner, FontFace* face, UInt32 handleFlags, const char* requestedName,
                       float scale, ResourceBase* binding)
    : mpOwner(owner), mHandleFlags(handleFlags), mScale(scale), mpFace(face), mpBinding(binding) {
  AMB_ASSERT(face);
  const char* faceName = face->GetName();
  // The requested name is kept only when it differs from the face's name by more than case:
  // "arial" over a face named "Arial" stores nothing, and GetEffectiveName falls back to the face.
  if (requestedName && !SameNameNoCase(requestedName, faceName ? faceName : "")) mName = String(requestedName);
}

// The copy shares face, binding, scale and owner but is not in the cache until Insert lists it. If
// it dies unlisted, RemoveDying finds no entry for it.
FontHandle::FontHandle(const FontHandle& source, UInt32 extraFlags)
    : RefCounted(), mpOwner(source.mpOwner), mHandleFlags(source.mHandleFlags | extraFlags), mName(source.mName),
      mScale(source.mScale), mpFace(source.mpFace), mpBinding(source.mpBinding) {}

FontHandle::~FontHandle() {
  // The cache does not count its handles, so a listed handle has to take its entry out here or the
  // entry would dangle. The face and name members are still alive in the destructor body, and
  // RemoveDying needs them for the hash.
  if (mpOwner) mpOwner->RemoveDying(this);
}

const char* FontHandle::GetEffectiveName() const {
  if (!mName.IsEmpty()) return mName.ToCStr();
  const char* faceName = mpFace->GetName();
  return faceName ? faceName : "";
}

// MovieDefFontSource

FontFace* MovieDefFontSource::FindMovieFont(const char* name, UInt32 flags, FontLookupResult* info) {
  FontResource* font = mpDef->GetFontResource(name, flags, info);
  if (!font) return nullptr;
  FontFace* face = static_cast<FontFace*>(font->GetFontFace());
  // The caller's reference goes on the face; the font resource itself is not handed out.
  face->AddRef();
  return face;
}

// FontStates

UInt32 FontStates::SetStates(State* fontLib, State* fontMap, State* fontProvider, State* textState) {
  AMB_ASSERT(!fontMap || fontMap->GetStateId() == kStateId_FontMap);
  AMB_ASSERT(!fontProvider || fontProvider->GetStateId() == kStateId_FontProvider);
  // States are compared by address, so one that changed inside but is the same object sets no bit.
  // Replacing the map and the provider together answers 2 | 4 = 6.
  UInt32 changed = 0;
  if (fontLib != mpFontLib.Get()) changed |= kChanged_FontLib, mpFontLib = fontLib;
  if (fontMap != mpFontMap.Get()) changed |= kChanged_FontMap, mpFontMap = static_cast<FontMap*>(fontMap);
  if (fontProvider != mpFontProvider.Get())
    changed |= kChanged_FontProvider, mpFontProvider = static_cast<FontProvider*>(fontProvider);
  if (textState != mpTextState.Get()) changed |= kChanged_TextState, mpTextState = textState;
  return changed;
}

bool FontStates::SetState(UInt32 id, State* state) { return mpDelegate ? mpDelegate->SetState(id, state) : false; }

State* FontStates::GetState(UInt32 id) {
  State* held = nullptr;
  switch (id) {
    case kStateId_TextTranslator:
      held = mpTextState.Get();
      break;
    case kStateId_FontLib:
      held = mpFontLib.Get();
      break;
    case kStateId_FontMap:
      held = mpFontMap.Get();
      break;
    case kStateId_FontProvider:
      held = mpFontProvider.Get();
      break;
    default:
      return mpDelegate ? mpDelegate->GetState(id) : nullptr;
  }
  if (held) held->AddRef();
  return held;
}

void FontStates::GetStates(State** states, const UInt32* ids, UPInt count) {
  // Only null slots are filled, so the caller must initialise the array; a state already there is
  // kept.
  for (UPInt i = 0; i < count; ++i)
    if (!states[i]) states[i] = GetState(ids[i]);
}

// FontResolver - Life and cache

FontResolver::~FontResolver() {
  // The two held handles go first, while the cache still exists for a dying one to leave.
  // CleanCache then detaches the handles others still hold, which would otherwise call into a
  // destroyed resolver when they die.
  mpIMEFont.Clear();
  mpDefaultFont.Clear();
  CleanCache();
}

bool FontResolver::Init() {
  Ptr<SwfFontFace> empty = Ptr<SwfFontFace>::Adopt(new SwfFontFace(nullptr, 0));
  if (!empty) return false;
  // It has no owner because it is not listed in the cache and must not look for an entry when it
  // dies.
  mpDefaultFont = Ptr<FontHandle>::Adopt(new FontHandle(nullptr, empty.Get(), 0, nullptr, 1.0f, nullptr));
  return mpDefaultFont.Get() != nullptr;
}

FontHandle* FontResolver::GetDefaultFont() const {
  if (mpDefaultFont) mpDefaultFont->AddRef();
  return mpDefaultFont.Get();
}

void FontResolver::SetIMECandidateListFont(FontHandle* handle) { mpIMEFont = handle; }

UPInt FontResolver::HashKey(const char* name, UInt32 flags) {
  // The device bit and code page are left out of the hash, since FlagsAnswer lets handles that
  // differ in them answer the same request. Hashing them would put such handles out of reach of
  // the lookup.
  return String::HashTextNoCase(name, std::strlen(name), 5381) ^ (flags & kStyleMask);
}

FontResolver::CacheEntry* FontResolver::FindCached(const char* name, UInt32 flags) {
  if (mCache.IsEmpty()) return nullptr;
  return mCache.GetWithHash(HashKey(name, flags), [&](const CacheEntry& e) {
    return FlagsAnswer(e.pHandle->GetEffectiveFlags(), flags) &&
           SameNameNoCase(e.pHandle->GetEffectiveName(), name);
  });
}

FontHandle* FontResolver::FindEqualCached(const FontHandle* handle) {
  if (mCache.IsEmpty()) return nullptr;
  const char* name = handle->GetEffectiveName();
  const UInt32 flags = handle->GetEffectiveFlags();
  CacheEntry* e = mCache.GetWithHash(HashKey(name, flags), [&](const CacheEntry& c) {
    // Stricter than FlagsAnswer: the XOR leaves a bit wherever the two differ, so style, device
    // bit and code page must all be equal.
    return c.pHandle != handle && ((c.pHandle->GetEffectiveFlags() ^ flags) & kKeyMask) == 0 &&
           SameNameNoCase(c.pHandle->GetEffectiveName(), name);
  });
  return e ? e->pHandle : nullptr;
}

// The hash comes from the effective name and flags, and RemoveDying computes it again from the
// same values, so neither may change while the handle is listed.
void FontResolver::Insert(FontHandle* handle) {
  AMB_ASSERT(handle->GetOwner() == this);
  // A handle that cannot be listed must not try to leave the cache later.
  if (!mCache.AddWithHash(CacheEntry{handle, false},
                          HashKey(handle->GetEffectiveName(), handle->GetEffectiveFlags())))
    handle->Detach();
}

void FontResolver::RemoveDying(FontHandle* handle) {
  // Entries are matched by address, so another handle with an equal key keeps its entry.
  mCache.RemoveWithHash(HashKey(handle->GetEffectiveName(), handle->GetEffectiveFlags()),
                        [&](const CacheEntry& e) { return e.pHandle == handle; });
}

void FontResolver::Uncache(FontHandle* handle) {
  if (handle->GetOwner() != this) return;
  RemoveDying(handle);
  handle->Detach();
}

void FontResolver::CleanCache() {
  // Detaching has to come before Clear, as the entries are the resolver's way to reach the
  // handles. Holders can go on using a detached handle.
  mCache.ForEach([](const CacheEntry& e) { e.pHandle->Detach(); });
  mCache.Clear();
}

void FontResolver::RemoveFontsOf(ResourceBase* binding) {
  if (!binding || mCache.IsEmpty()) return;
  // Collected first: removal reorders the table's chains.
  for (;;) {
    FontHandle* victim = nullptr;
    mCache.ForEach([&](const CacheEntry& e) {
      if (!victim && e.pHandle->GetBinding() == binding) victim = e.pHandle;
    });
    if (!victim) return;
    // The loop ends because a cached handle is owned by this resolver, so Uncache does drop the
    // entry; a listed handle with another owner would be found again for ever.
    Uncache(victim);
  }
}

// FontResolver - Searching

FontHandle* FontResolver::FindFont(const char* name, UInt32 flags, bool isList, FontSearchLog* log) {
  if (!name) return nullptr;
  Ptr<FontHandle> found;
  // Each piece overwrites found, with null too, so the result is that of the last piece tried.
  ScanFontList(name, isList, [&](const char* piece) { return FindStyledFont(piece, flags, log, &found); });
  FontHandle* result = found.Get();
  if (result) result->AddRef();
  return result;
}

bool FontResolver::FindStyledFont(const char* name, UInt32 flags, FontSearchLog* log, Ptr<FontHandle>* out) {
  const SInt32 indent = log ? log->IndentLevel : 0;
  if (log) log->AddLine("Searching for font: \"", name, "\" ", flags, "");
  Ptr<FontFace> emptyFont;
  Ptr<FontHandle> handle = Ptr<FontHandle>::Adopt(SearchFont(name, flags, log, &emptyFont));

  if (!handle && (flags & kStyleMask)) {
    const UInt32 plainFlags = flags & ~kStyleMask;
    if (log) {
      ++log->IndentLevel;
      log->AddLine("Searching for font: \"", name, "\" ", plainFlags, "");
    }
    // No place for an empty font is passed: SearchFont reports one only for a styled request, and
    // this one is plain.
    Ptr<FontHandle> plain = Ptr<FontHandle>::Adopt(SearchFont(name, plainFlags, log, nullptr));
    if (plain) {
      // The faux handle is cached under the styled key.
      handle = Ptr<FontHandle>::Adopt(new FontHandle(*plain, flags & kStyleMask));
      // The copy inherits the plain handle's owner. That is null in a logged search or for a
      // detached handle, and such a copy must stay out of the cache.
      if (handle && handle->GetOwner() == this) Insert(handle.Get());
      if (log) {
        StringBuffer tail(log->pBuffer->GetHeap());
        tail.Append(" will be generated from \"");
        tail.Append(name);
        tail.Append("\"");
        if (flags & FF_DeviceFont) tail.Append("[Device]");
        log->AddLine("Font \"", name, "\" ", flags, tail.ToCStr());
      }
    }
  }
  if (log) log->IndentLevel = indent;

  // The movie has the styled font but without glyphs, and no plain face was found either. A handle
  // over that empty face is still returned, so the request counts as answered and a list search
  // does not report this piece as missing.
  if (!handle && emptyFont) {
    if (log) log->AddLine("Empty font: \"", name, "\" is created", 0, "");
    handle = Ptr<FontHandle>::Adopt(new FontHandle(log ? nullptr : this, emptyFont.Get(), 0, name, 1.0f, nullptr));
    if (handle && !log) Insert(handle.Get());
  }
  if (!handle && log) log->AddLine("Font not found.");
  *out = handle;
  return handle.Get() != nullptr;
}

FontHandle* FontResolver::SearchFont(const char* name, UInt32 flags, FontSearchLog* log,
                                     Ptr<FontFace>* emptyFontOut) {
  // This handle answers by name alone, whatever style or device bit is asked for, and comes before
  // the cache.
  if (mpIMEFont && SameNameNoCase(mpIMEFont->GetEffectiveName(), name)) {
    mpIMEFont->AddRef();
    return mpIMEFont.Get();
  }
  const SInt32 indent = log ? log->IndentLevel : 0;
  auto finish = [&](FontHandle* result) {
    if (log) log->IndentLevel = indent;
    return result;
  };
  // Handles made for a log get no owner, so they leave the cache alone when they die.
  FontResolver* const owner = log ? nullptr : this;
  FontMap* const fontMap = mpStates ? mpStates->GetFontMap() : nullptr;
  bool useProvider = true;
  UInt32 passFlags = flags;

  // The second pass runs only for a device request that found nothing. For bold with
  // FF_DeviceFont, the first pass searches with both bits, the second with bold alone and without
  // the provider.
  for (int pass = 0; pass < 2; ++pass) {
    if (log) ++log->IndentLevel;

    // A device font cached for a plain request answers only once the
    // movie's fonts were searched without finding the font.
    FontHandle* stale = nullptr;
    if (!log) {
      if (CacheEntry* e = FindCached(name, passFlags)) {
        // A hit is returned at once if the request wants a device font, if the handle is not one,
        // or if an earlier full search marked the entry Final. Otherwise it is set aside as stale,
        // since a movie font would take precedence over it.
        if ((passFlags & FF_DeviceFont) || !(e->pHandle->GetEffectiveFlags() & FF_DeviceFont) || e->Final) {
          e->pHandle->AddRef();
          return finish(e->pHandle);
        }
        stale = e->pHandle;
      }
    }

    // The movie's fonts.
    FontLookupResult info;
    Ptr<FontFace> face;
    Ptr<ResourceBase> binding;
    if (mpSource) face = Ptr<FontFace>::Adopt(mpSource->FindMovieFont(name, passFlags, log ? &info : nullptr));
    if (log) WriteMovieStatus(log, name, passFlags, info, false);
    if (!face && mpSource && mpSource->HasRegisteredFonts()) {
      ResourceBase* registeredBinding = nullptr;
      face = Ptr<FontFace>::Adopt(mpSource->FindRegisteredFont(name, passFlags, &registeredBinding));
      binding = Ptr<ResourceBase>::Adopt(registeredBinding);
      if (!face && log) log->AddLine("Registered fonts: \"", name, "\"", passFlags, " not found.");
    }
    Ptr<FontHandle> handle;
    // A face with FF_NameOnly gives no handle, so the search goes on to the FontMap and the
    // provider.
    if (face && !(face->Flags & FF_NameOnly)) {
      // The glyphless face is passed out rather than returned, so that FindStyledFont first tries
      // to fake the style from the plain face.
      if ((passFlags & kStyleMask) && !face->HasGlyphs()) {
        if (emptyFontOut) *emptyFontOut = face;
        if (stale) Uncache(stale);
        return finish(nullptr);
      }
      handle = Ptr<FontHandle>::Adopt(new FontHandle(owner, face.Get(), 0, name, 1.0f, binding.Get()));
    }

    if (stale) {
      if (!handle) {
        // The movie has no such font, so the device font stands, and Final lets the next plain
        // request skip this search. The entry is looked up afresh instead of keeping a pointer
        // into the table across the movie search.
        if (CacheEntry* e = FindCached(name, passFlags)) e->Final = true;
        stale->AddRef();
        return finish(stale);
      }
      Uncache(stale);
      // With the stale device font gone, a handle with exactly the new one's key may still be
      // listed. That one is returned, and the new handle is detached so that it dies without a
      // cache lookup.
      if (FontHandle* cached = FindEqualCached(handle.Get())) {
        handle->Detach();
        cached->AddRef();
        return finish(cached);
      }
    }

    // The FontMap's substitution.
    const char* searchName = name;
    UInt32 searchFlags = passFlags;
    float scale = 1.0f;
    if (!handle && fontMap && fontMap->GetFontMapping(name, &mMapResult)) {
      // searchName points into mMapResult, which the next GetFontMapping overwrites; the next pass
      // resets searchName before it gets there.
      searchName = mMapResult.MappedName.ToCStr();
      scale = mMapResult.ScaleFactor;
      // MapFlags of 0x10 leaves the request's flags as they are. Any other value replaces bold and
      // italic, with its bits 0x4 and 0x8 dropped, while the request's remaining bits stay: 0x0D
      // contributes 0x01.
      if (mMapResult.MapFlags != 0x10) searchFlags = (mMapResult.MapFlags & ~0xCu) | (passFlags & ~kStyleMask);
      if (log) {
        StringBuffer suffix(log->pBuffer->GetHeap());
        suffix.Append("\"  mapped to \"");
        suffix.Append(searchName);
        suffix.Append("\"");
        log->AddLine("Applying FontMap: \"", name, suffix.ToCStr(), searchFlags, "");
      } else {
        // The mapped name finds a handle over the wanted face, the request's own name one made by
        // an earlier mapping. The loop goes on after building a rescaled handle, so a listed
        // handle of the right scale under the second name still wins and the new one is dropped.
        for (const char* cachedName : {searchName, name}) {
          CacheEntry* e = FindCached(cachedName, searchFlags);
          if (!e) continue;
          FontHandle* match = e->pHandle;
          if (match->GetScale() == scale) {
            match->AddRef();
            return finish(match);
          }
          handle = Ptr<FontHandle>::Adopt(
              new FontHandle(this, match->GetFace(), passFlags, name, scale, match->GetBinding()));
        }
      }
    }

    // No font library exists in this system: the FontLib steps find nothing.
    if (pass == 0 && log && !handle && info.Code == FontLookupResult::kOwnPlaceholder)
      log->AddLine("FontLib not installed.");

    // The host's device fonts.
    FontProvider* const provider = (mpStates && useProvider) ? mpStates->GetFontProvider() : nullptr;
    // The provider is asked for the mapped name and flags, but the handle carries the requested
    // name and the map's scale, so later requests find it under the name they use.
    if (!handle && provider) {
      ResourceLib* lib = mpSource ? mpSource->GetResourceLib() : nullptr;
      Ptr<FontResource> font =
          Ptr<FontResource>::Adopt(CreateFontFromProvider(searchName, searchFlags, provider, lib));
      if (font)
        // Provider faces are FontFaces.
        handle = Ptr<FontHandle>::Adopt(
            new FontHandle(owner, static_cast<FontFace*>(font->GetFontFace()), 0, name, scale, nullptr));
      if (log) log->AddLine("Searching FontProvider: \"", searchName, "\" ", searchFlags, font ? " found." : " not found.");
    }
    if (pass == 0 && log && !handle && !provider && info.Code == FontLookupResult::kOwnPlaceholder)
      log->AddLine("FontProvider not installed.");

    if (handle) {
      if (!log) Insert(handle.Get());
      FontHandle* result = handle.Get();
      // The local Ptr gives up its reference on return and the cache holds none, so the caller
      // needs one of its own.
      result->AddRef();
      return finish(result);
    }
    // Without the device bit a second pass would repeat the same search.
    if (!(passFlags & FF_DeviceFont)) break;
    if (log) log->AddLine("Searching again without [Device] flag:");
    passFlags &= ~FF_DeviceFont;
    useProvider = false;
  }
  return finish(nullptr);
}

}  // namespace Vyx
}  // namespace Ambrel
