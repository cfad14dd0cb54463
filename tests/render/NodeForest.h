#pragma once
// A node pool with units of node slots and a proxy in every slot, linked into
// trees the way script links them (parent entries, then notifyUpdateParent).
#include "render/tree/NodeProxy.h"

#include "NodeUnits.h"

#include <memory>
#include <vector>

namespace kestrel::renderer::treetest {

class NodeForest {
public:
    NodeForest(size_t unitCount, size_t slotsPerUnit) : slots(slotsPerUnit) {
        for (size_t u = 0; u < unitCount; ++u) {
            units.push_back(std::make_unique<NodeUnit>(slotsPerUnit));
            units.back()->bind(pool, uint32_t(u));
        }
        for (size_t u = 0; u < unitCount; ++u) {
            for (size_t s = 0; s < slotsPerUnit; ++s) {
                proxies.push_back(new NodeProxy(uint32_t(u), uint32_t(s), "n" + std::to_string(u * slots + s), "node"));
            }
        }
    }
    ~NodeForest() {
        for (NodeProxy* proxy : proxies) proxy->dropReference();
    }
    NodeForest(const NodeForest&) = delete;
    NodeForest& operator=(const NodeForest&) = delete;

    size_t count() const { return proxies.size(); }
    NodeProxy* proxy(size_t node) const { return proxies[node]; }
    NodeUnit& unitOf(size_t node) { return *units[node / slots]; }
    size_t slotOf(size_t node) const { return node % slots; }

    // Makes parent the parent of child, as script does.
    void link(size_t child, size_t parent) {
        unitOf(child).setParent(slotOf(child), int32_t(parent / slots), int32_t(slotOf(parent)));
        proxies[child]->notifyUpdateParent();
    }
    void setPosition(size_t node, float x, float y, float z) { unitOf(node).setPosition(slotOf(node), x, y, z); }
    uint32_t& flags(size_t node) { return unitOf(node).dirty[slotOf(node)]; }
    const float* world(size_t node) { return unitOf(node).world(slotOf(node)); }
    const float* local(size_t node) { return unitOf(node).local(slotOf(node)); }

    NodeMemPool pool;
    std::vector<std::unique_ptr<NodeUnit>> units;

private:
    size_t slots;
    std::vector<NodeProxy*> proxies;
};

} // namespace kestrel::renderer::treetest
