#include "movie/display/ScriptRoot.h"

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

NameTreeNode::~NameTreeNode() {
  for (UPInt i = 0; i < Children.GetSize(); ++i) Children[i]->Release();
}

bool NameTreeNode::AddChild(NameTreeNode* child) { return child && Children.PushBack(child); }

// ScriptRootBase

void ScriptRootBase::ApplyFocusChange(InteractiveObject* object, UInt32 controller, UInt32 reason) {
  if (mpMovie) mpMovie->SetFocusedObject(object, controller, reason);
}

}  // namespace Vyx
}  // namespace Ambrel
