#include "movie/display/ScriptRoot.h"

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

}  // namespace Vyx
}  // namespace Ambrel
