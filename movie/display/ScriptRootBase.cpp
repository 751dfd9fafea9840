#include "movie/display/ScriptRootBase.h"

#include "movie/display/MovieImpl.h"

#include <new>

namespace Ambrel {
namespace Vyx {

// NameTreeNode

NameTreeNode::NameTreeNode(const String& name) {
  // Rebuilt in place so that the text is copied into the node's heap.
  Name.~String();
  String::ConstructLocal(&Name, name);
}

// A child whose last reference this is hands its own children to the
// pending list before it goes, so that a deep tree is freed without one
// destructor call per level; out of memory the child frees its own.
NameTreeNode::~NameTreeNode() {
  Array<NameTreeNode*> pending;
  for (UPInt i = Children.GetSize(); i-- > 0;)
    if (!pending.PushBack(Children[i])) Children[i]->Release();
  Children.Clear();
  while (!pending.IsEmpty()) {
    NameTreeNode* node = pending.Back();
    pending.PopBack();
    if (node->GetRefCount() == 1) {
      ArrayLH<NameTreeNode*>& inner = node->Children;
      UPInt kept = 0;
      for (UPInt i = inner.GetSize(); i-- > 0;)
        if (!pending.PushBack(inner[i])) inner[kept++] = inner[i];
      inner.Resize(kept);
    }
    node->Release();
  }
}

bool NameTreeNode::AddChild(NameTreeNode* child) { return child && Children.PushBack(child); }

// ScriptRootBase

void ScriptRootBase::ApplyFocusChange(InteractiveObject* object, UInt32 controller, UInt32 reason) {
  if (mpMovie) mpMovie->SetFocusedObject(object, controller, reason);
}

}  // namespace Vyx
}  // namespace Ambrel
