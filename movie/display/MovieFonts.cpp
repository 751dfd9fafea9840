#include "movie/display/MovieFonts.h"

#include "movie/display/MovieImpl.h"
#include "movie/display/TextField.h"
#include "movie/load/FontResource.h"
#include "text/FontFace.h"
#include "text/TextFormatPool.h"

namespace Ambrel {
namespace Vyx {

// Every face of a bound definition and of a registered font was built by
// the text library's font tag reader, so it is a FontFace.

FontFace* MovieFontSource::FindMovieFont(const char* name, UInt32 flags, FontLookupResult* info) {
  FontResource* font = mpDef ? mpDef->GetFontResource(name, flags, info) : nullptr;
  if (!font) return nullptr;
  FontFace* face = static_cast<FontFace*>(font->GetFontFace());
  face->AddRef();
  return face;
}

FontFace* MovieFontSource::FindRegisteredFont(const char* name, UInt32 flags, ResourceBase** bindingOut) {
  FontResource* font = mpMovie ? mpMovie->FindRegisteredFont(name, flags, nullptr) : nullptr;
  if (!font) return nullptr;
  FontFace* face = static_cast<FontFace*>(font->GetFontFace());
  face->AddRef();
  font->AddRef();
  *bindingOut = font;
  return face;
}

MovieDefRecord::~MovieDefRecord() {
  if (pFontManager) pFontManager->Release();
}

// MovieImpl - fonts and text

TextFormatPool* MovieImpl::GetTextFormatPool() {
  if (!mpTextFormatPool) mpTextFormatPool = Ptr<TextFormatPool>::Adopt(new (mpHeap) TextFormatPool(mpHeap));
  return mpTextFormatPool.Get();
}

FontStates* MovieImpl::GetFontStates() {
  if (mpFontServices) return mpFontServices.Get();
  mpFontServices = Ptr<FontStates>::Adopt(new (mpHeap) FontStates(this));
  if (!mpFontServices) return nullptr;
  if (mFlags & kFlag_Advanced) {
    // The states of the last advance.
    mpFontServices->SetStates(mpFontStates[0].Get(), mpFontStates[2].Get(), mpFontStates[1].Get(),
                              mpFontStates[3].Get());
    return mpFontServices.Get();
  }
  // Fields of the first frame, made before the first advance, see the
  // states installed now; the advance finds the same ones.
  Ptr<State> fontLib = Ptr<State>::Adopt(GetState(kStateId_FontLib));
  Ptr<State> fontMap = Ptr<State>::Adopt(GetState(kStateId_FontMap));
  Ptr<State> provider = Ptr<State>::Adopt(GetState(kStateId_FontProvider));
  Ptr<State> translator = Ptr<State>::Adopt(GetState(kStateId_TextTranslator));
  mpFontServices->SetStates(fontLib.Get(), fontMap.Get(), provider.Get(), translator.Get());
  return mpFontServices.Get();
}

bool MovieImpl::AttachFontManager(MovieDefRecord* record) {
  if (record->pFontManager) return true;
  FontStates* states = GetFontStates();
  if (!states || !record->pDef) return false;
  DefinitionFontResolver* resolver = new (mpHeap) DefinitionFontResolver(this, record->pDef.Get(), states);
  if (!resolver) return false;
  if (!resolver->Init()) {
    resolver->Release();
    return false;
  }
  record->pFontManager = resolver;
  return true;
}

UInt32 MovieImpl::UpdateFontServices(UInt32 fontMask) {
  FontStates* states = mpFontServices.Get();
  if (!states) return 0;
  // mpFontStates holds the font library, provider, map and translator.
  UInt32 changed = 0;
  if (fontMask)
    changed =
        states->SetStates(mpFontStates[0].Get(), mpFontStates[2].Get(), mpFontStates[1].Get(), mpFontStates[3].Get());
  if (changed || (mFlags2 & kFlag2_FontsChanged)) {
    MovieDefRecord* record = mpDefRecords;
    if (record) {
      do {
        if (record->pFontManager) record->pFontManager->CleanCache();
        record = record->pNext;
      } while (record != mpDefRecords);
    }
  }
  return changed;
}

bool MovieImpl::QueueTextLayout(TextField* field) {
  if (!mTextLayouts.PushBack(field)) return false;
  field->AddRef();
  return true;
}

void MovieImpl::RebuildTextLayouts() {
  // A field may queue itself again while its layout is built; those wait
  // for the next capture.
  const UPInt count = mTextLayouts.GetSize();
  for (UPInt i = 0; i < count; ++i) mTextLayouts[i]->RebuildLayout();
  for (UPInt i = 0; i < count; ++i) mTextLayouts[i]->ReleaseLocal();
  mTextLayouts.RemoveMultipleAt(0, count);
}

void MovieImpl::ReleaseTextLayouts() {
  for (UPInt i = 0; i < mTextLayouts.GetSize(); ++i) mTextLayouts[i]->ReleaseLocal();
  mTextLayouts.Clear();
}

}  // namespace Vyx
}  // namespace Ambrel
