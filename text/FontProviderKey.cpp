/*
 * Turns a name and style into a device font made by the host's provider, shared through the
 * resource library when there is one. CreateFontFromProvider packs its arguments into a counted
 * key and binds it; the bind result says whether to wait for a font already filed or in the
 * making, or to make it here and settle the slot. The library hashes, compares and counts keys
 * through one static interface object.
 */
#include "text/FontProviderKey.h"

#include "text/FontProvider.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// FontProviderKey - Key data and interface

FontProviderKey::FontProviderKey(FontProvider* provider, const char* fontName, UInt32 styleFlags)
    : Provider(provider), FontName(String(fontName ? fontName : "").ToLower()),
      StyleFlags(styleFlags & (FF_Bold | FF_Italic)) {
  // Hash and equality use the provider's address, so the key keeps the provider alive: a later
  // provider at a reused address would otherwise match this key.
  if (Provider) Provider->AddRef();
}

FontProviderKey::~FontProviderKey() {
  if (Provider) Provider->Release();
}

namespace {

class FontProviderKeyInterface final : public ResourceKeyInterface {
 public:
  void AddRefData(void* data) const override { static_cast<FontProviderKey*>(data)->AddRef(); }
  void ReleaseData(void* data) const override { static_cast<FontProviderKey*>(data)->Release(); }
  UInt32 GetKeyType(void*) const override { return 0; }
  UInt32 GetHashValue(void* data) const override {
    const FontProviderKey* key = static_cast<const FontProviderKey*>(data);
    const UInt32 p = UInt32(reinterpret_cast<UPInt>(key->Provider));
    return String::HashTextNoCase(key->FontName.ToCStr(), key->FontName.GetSize(), 5381) ^ key->StyleFlags ^ p ^
           (p >> 7);
  }
  bool Equals(void* data, const ResourceLookupKey& other) const override {
    // The interface pointer serves as the type tag; the other key's data may be cast only after
    // this check.
    if (other.GetKeyInterface() != this) return false;
    const FontProviderKey* a = static_cast<const FontProviderKey*>(data);
    const FontProviderKey* b = static_cast<const FontProviderKey*>(other.GetKeyData());
    return a->Provider == b->Provider && a->StyleFlags == b->StyleFlags && a->FontName == b->FontName;
  }
  const char* GetFileName(void*) const override { return nullptr; }
};

const FontProviderKeyInterface sKeyInterface;

}  // namespace

const ResourceKeyInterface* FontProviderKey::GetInterface() { return &sKeyInterface; }

// Provider fonts

FontResource* CreateFontFromProvider(const char* name, UInt32 flags, FontProvider* provider,
                                             ResourceLib* lib) {
  if (!provider || !name) return nullptr;
  FontProviderKey* keyData = new FontProviderKey(provider, name, flags);
  if (!keyData) return nullptr;
  const ResourceLookupKey key(FontProviderKey::GetInterface(), keyData);
  keyData->Release();  // the lookup key holds the only reference

  auto create = [&]() -> FontResource* {
    // The provider sees the name as spelled and the flags whole, though the key holds the
    // lower-cased name and the style bits.
    Ptr<FontFace> face = Ptr<FontFace>::Adopt(provider->CreateFontFace(name, flags));
    return face ? new FontResource(face.Get(), key) : nullptr;
  };
  if (!lib) return create();

  ResourceBindHandle handle;
  switch (lib->BindResourceKey(&handle, key)) {
    case ResourceBindHandle::kAvailable:
    case ResourceBindHandle::kWaiting:
      // Only provider fonts are filed under provider keys.
      return static_cast<FontResource*>(handle.WaitForResolve());
    case ResourceBindHandle::kNeedsResolve: {
      FontResource* font = create();
      // Both outcomes must settle the slot, because callers that got kWaiting are blocked in
      // WaitForResolve.
      if (font)
        handle.GetResolveSlot()->Resolve(font);
      else
        handle.GetResolveSlot()->CancelResolve("");
      return font;
    }
    default:
      return nullptr;
  }
}

}  // namespace Vyx
}  // namespace Ambrel
