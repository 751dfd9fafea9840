// A font handle names a font face together with the faux style and the
// scale to draw it with, and the name it was asked for. Character formats
// cache the handle their font resolved to; line records and text layouts
// hold them too. The count is atomic; the fields are fixed at creation
// except the owner. The owner is the resolver whose cache lists the handle,
// or null; it is not counted. A handle with an owner leaves the owner's
// cache when its last reference goes, so that last reference (and any
// detaching) belongs to the movie thread, which owns the resolver.
#ifndef AMBREL_TEXT_FONTHANDLE_H
#define AMBREL_TEXT_FONTHANDLE_H

#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "movie/load/ResourceLib.h"
#include "text/FontFace.h"

namespace Ambrel {
namespace Vyx {

class FontResolver;

class FontHandle : public RefCounted {
 public:
  // face and binding (may be null: the object that keeps the face's data
  // alive) get references. requestedName is kept only when it differs from
  // the face's name ignoring case. handleFlags: FF_Italic and FF_Bold ask
  // for faux style, FF_DeviceFont and FF_NativeHinting join the face's flags.
  FontHandle(FontResolver* owner, FontFace* face, UInt32 handleFlags, const char* requestedName, float scale,
             ResourceBase* binding);
  // A copy of source (its owner too) with extraFlags added to the handle
  // flags.
  FontHandle(const FontHandle& source, UInt32 extraFlags);
  ~FontHandle() override;

  FontResolver* GetOwner() const { return mpOwner; }
  // Clears the owner; the resolver calls it when it drops the handle from
  // its cache.
  void Detach() { mpOwner = nullptr; }
  UInt32 GetHandleFlags() const { return mHandleFlags; }
  const String& GetName() const { return mName; }
  float GetScale() const { return mScale; }
  FontFace* GetFace() const { return mpFace.Get(); }
  ResourceBase* GetBinding() const { return mpBinding.Get(); }

  // The handle's own name, else the face's ("" for a nameless face).
  const char* GetEffectiveName() const;
  // The handle flags ORed with the face's flags.
  UInt32 GetEffectiveFlags() const { return mHandleFlags | mpFace->Flags; }

  // Two handles for the same font: equal owner, flags, name (exact), scale
  // and face.
  static bool IsEqual(const FontHandle& a, const FontHandle& b) {
    return a.mpOwner == b.mpOwner && a.mHandleFlags == b.mHandleFlags && a.mName == b.mName &&
           a.mScale == b.mScale && a.mpFace == b.mpFace;
  }

 private:
  FontResolver* mpOwner;
  UInt32 mHandleFlags;
  String mName;
  float mScale;
  Ptr<FontFace> mpFace;  // never null
  Ptr<ResourceBase> mpBinding;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FONTHANDLE_H
