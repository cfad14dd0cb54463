// Reference counts, the release pool's drain order and the byte buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/Data.h"
#include "core/Ref.h"

namespace {

using kestrel::Data;
using kestrel::Ref;
using kestrel::ReleasePoolStack;

// Records its destruction in a shared log; can park another object from its destructor.
class Tracked : public Ref {
public:
    // The log is held by reference, so it has to outlive the object; each test declares it before
    // creating any Tracked. In the initializer list the inner log and name are the parameters, not
    // the members.
    Tracked(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    ~Tracked() override {
        // The name goes in before the hook runs, so anything the hook destroys is logged after
        // this object.
        log.push_back(name);
        if (onDestroy) onDestroy();
    }
    std::vector<std::string>& log;
    std::string name;
    std::function<void()> onDestroy;
};

// Works on the one shared pool stack, so whatever a test leaves parked would be dropped by the
// drain of a later test.
void drain() { ReleasePoolStack::getInstance()->currentPool()->drain(); }

TEST(Ref, NewObjectHasOneReferenceAndDropDeletesIt) {
    std::vector<std::string> log;
    auto* object = new Tracked(log, "a");
    EXPECT_EQ(object->referenceCount(), 1);
    object->addReference();
    EXPECT_EQ(object->referenceCount(), 2);
    object->dropReference();
    // Going from 2 to 1 must not destroy the object; only the drop that reaches zero does.
    EXPECT_TRUE(log.empty());
    object->dropReference();
    EXPECT_EQ(log, std::vector<std::string>{"a"});
}

TEST(ReleasePool, FirstPoolIsTheAutoreleasePool) {
    EXPECT_EQ(ReleasePoolStack::getInstance()->currentPool()->name(), "autorelease pool");
}

TEST(ReleasePool, DrainDropsParkedReferencesInParkingOrder) {
    std::vector<std::string> log;
    auto* kept = new Tracked(log, "kept");
    auto* first = new Tracked(log, "first");
    auto* second = new Tracked(log, "second");
    first->dropLater();
    kept->dropLater();
    // The count is now 2 with one drop pending, so the drain leaves 1 and the test has to give up
    // that last reference itself at the end.
    kept->addReference();  // a keeper takes its own reference
    second->dropLater();
    EXPECT_TRUE(ReleasePoolStack::getInstance()->currentPool()->holds(kept));
    EXPECT_EQ(first->referenceCount(), 1);  // parking does not change the count

    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(kept->referenceCount(), 1);
    EXPECT_FALSE(ReleasePoolStack::getInstance()->currentPool()->holds(kept));
    kept->dropReference();
}

TEST(ReleasePool, ObjectParkedTwiceIsDroppedTwice) {
    std::vector<std::string> log;
    auto* object = new Tracked(log, "twice");
    // Each parking stands for one drop, so two parkings need two references. With a count of 1 the
    // second drop would reach an object already deleted.
    object->addReference();
    object->dropLater();
    object->dropLater();
    drain();
    EXPECT_EQ(log, std::vector<std::string>{"twice"});
}

TEST(ReleasePool, ObjectParkedByADestructorWaitsForTheNextDrain) {
    std::vector<std::string> log;
    auto* late = new Tracked(log, "late");
    auto* trigger = new Tracked(log, "trigger");
    // The only reference to late passes to the pool while the pool is already draining, from
    // inside trigger's destructor.
    trigger->onDestroy = [late] { late->dropLater(); };
    trigger->dropLater();
    drain();
    EXPECT_EQ(log, std::vector<std::string>{"trigger"});
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"trigger", "late"}));
}

TEST(Data, CopyFromNonPositiveSizeLeavesItEmpty) {
    const char bytes[] = "abc";
    for (int32_t size : {0, -1, -100}) {
        Data data;
        // Bytes are put in first, so the next call has to clear old content and not merely leave a
        // new object empty.
        data.copyFrom("zz", 2);
        data.copyFrom(bytes, size);
        EXPECT_EQ(data.bytes(), nullptr) << size;
        EXPECT_EQ(data.length(), 0) << size;
        EXPECT_TRUE(data.isEmpty()) << size;
    }
}

TEST(Data, CopyMoveAdoptDetach) {
    Data original;
    original.copyFrom("hello", 5);
    Data copy(original);
    ASSERT_EQ(copy.length(), 5);
    // Different addresses show that the copy owns a block of its own.
    EXPECT_NE(copy.bytes(), original.bytes());
    EXPECT_EQ(std::memcmp(copy.bytes(), "hello", 5), 0);

    Data moved(std::move(copy));
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(std::memcmp(moved.bytes(), "hello", 5), 0);

    // The block comes from malloc because detach later returns this same pointer and the test
    // releases it with std::free.
    auto* raw = static_cast<unsigned char*>(std::malloc(3));
    std::memcpy(raw, "xyz", 3);
    moved.adopt(raw, 3);
    EXPECT_EQ(moved.bytes(), raw);

    // A value detach would not produce, so reading 3 afterwards proves that the length was
    // written.
    int32_t size = -1;
    unsigned char* detached = moved.detach(&size);
    EXPECT_EQ(detached, raw);
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(moved.isEmpty());
    std::free(detached);

    Data empty;
    // Set to nonzero so the check shows that detach also writes a length of 0 when there is
    // nothing to hand over.
    size = 7;
    EXPECT_EQ(empty.detach(&size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(Data, SelfCopyAndCopyFromOwnRangeKeepTheBytes) {
    Data data;
    data.copyFrom("abcdef", 6);
    Data& alias = data;
    data = alias;
    ASSERT_EQ(data.length(), 6);
    EXPECT_EQ(std::memcmp(data.bytes(), "abcdef", 6), 0);

    // The source lies inside the buffer being replaced: offset 2, length 3 gives "cde". Releasing
    // the old block before copying would read freed memory.
    data.copyFrom(data.bytes() + 2, 3);
    ASSERT_EQ(data.length(), 3);
    EXPECT_EQ(std::memcmp(data.bytes(), "cde", 3), 0);
}

} // namespace
