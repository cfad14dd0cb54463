/*
 * Moves a renderer's node reference, resetting the old node's custom assembler first.
 */
#include "middleware/NodeBinding.h"

#include "render/assembler/CustomAssembler.h"
#include "render/gfx/RefSlot.h"
#include "render/tree/NodeProxy.h"

namespace kestrel::middleware {

void rebindNode(renderer::NodeProxy*& held, renderer::NodeProxy* node) {
    if (held == node) return;
    if (held) {
        // Must precede assignRetained, which may release the last reference to the old node.
        if (auto* assembler = dynamic_cast<renderer::CustomAssembler*>(held->getAssembler())) assembler->reset();
    }
    renderer::assignRetained(held, node);
}

} // namespace kestrel::middleware
