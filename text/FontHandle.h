// A font handle names a font face together with the faux style and the
// scale to draw it with, and the name it was asked for. Character formats
// cache the handle their font resolved to; line records and text layouts
// hold them too. The count is atomic (the render thread keeps handles in
// layouts); the fields are fixed at creation. The owner is the resolver
// whose cache lists the handle, or null; it is not counted.
#ifndef AMBREL_TEXT_FONTHANDLE_H
#define AMBREL_TEXT_FONTHANDLE_H

#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "movie/load/FontResource.h"

namespace Ambrel {
namespace Vyx {

class FontResolver;

class FontHandle : public RefCounted {
 public:
  // face gets a reference. name: the requested name when it differs from
  // the face's name, else empty.
  FontHandle(FontResolver* owner, LoaderFontFace* face, UInt32 handleFlags, const String& name, float scale)
      : mpOwner(owner), mHandleFlags(handleFlags), mName(name), mScale(scale), mpFace(face) {}
  ~FontHandle() override {}

  FontResolver* GetOwner() const { return mpOwner; }
  UInt32 GetHandleFlags() const { return mHandleFlags; }
  const String& GetName() const { return mName; }
  float GetScale() const { return mScale; }
  LoaderFontFace* GetFace() const { return mpFace.Get(); }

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
  Ptr<LoaderFontFace> mpFace;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_FONTHANDLE_H
