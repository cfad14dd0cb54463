#pragma once
// Binding a middleware renderer (skeleton or armature display) to the node it
// draws into. The renderers fill the node's custom assembler with ranges of the
// shared mesh buffers every frame, so a node they leave is emptied here;
// otherwise it would keep drawing ranges that now hold other renderers' vertices.
namespace kestrel::renderer {
class NodeProxy;
}

namespace kestrel::middleware {

// Points held at node (retained; null lets go). The node held before, when it
// changes, has its custom assembler reset (no live inputs) before it is released.
void rebindNode(renderer::NodeProxy*& held, renderer::NodeProxy* node);

} // namespace kestrel::middleware
