#pragma once
// What attachments and skins know of the skeleton data that made them, and
// the hold a skeleton of other data takes on that data while it shows one of
// them (an equipment swap across skeletons): the data's owner installs a
// keeper, and the data stays until the last hold is given back.
#include <memory>

namespace spine {

class SkeletonData;

// Keeps one skeleton data alive for skeletons of other data; installed by
// whoever owns the data.
class SkeletonDataKeeper {
public:
    virtual void keepData() = 0;
    virtual void releaseData() = 0;

protected:
    ~SkeletonDataKeeper() = default;
};

// Shared by the data, its attachments and skins, and their copies; emptied
// when the data goes, so a copy that outlives the data never reads it.
struct DataOrigin {
    const SkeletonData* data = nullptr;
    SkeletonDataKeeper* keeper = nullptr;
};

// One hold on the data an attachment or skin came from, taken only when that
// is not the holder's own data; given back on change and on destruction.
class DataHold {
public:
    DataHold() = default;
    ~DataHold() { holdFor(nullptr, nullptr); }
    DataHold(const DataHold&) = delete;
    DataHold& operator=(const DataHold&) = delete;

    // Takes the new hold before giving the previous one back (which may free
    // the data the previous one held).
    void holdFor(const std::shared_ptr<DataOrigin>& origin, const SkeletonData* own) {
        const bool foreign = origin && origin->data && origin->data != own && origin->keeper;
        const std::shared_ptr<DataOrigin>& next = foreign ? origin : none();
        if (next == held) return;
        SkeletonDataKeeper* nextKeeper = foreign ? origin->keeper : nullptr;
        if (nextKeeper) nextKeeper->keepData();
        SkeletonDataKeeper* previousKeeper = keeper;
        held = next;
        keeper = nextKeeper;
        if (previousKeeper) previousKeeper->releaseData();
    }
    bool holds() const { return held != nullptr; }

private:
    static const std::shared_ptr<DataOrigin>& none() {
        static const std::shared_ptr<DataOrigin> empty;
        return empty;
    }
    std::shared_ptr<DataOrigin> held;
    SkeletonDataKeeper* keeper = nullptr;  // the one that was asked to keep the data
};

} // namespace spine
