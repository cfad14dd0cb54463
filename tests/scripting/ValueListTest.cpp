// se::ValueList keeps up to eight values inside itself and moves longer lists
// to the heap; values survive every growth, copy and move, and each one is
// destroyed exactly once.
#include "scripting/jswrapper/v8/Value.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Counts the living instances, so a lost or doubled destruction shows.
struct Tracked {
    static inline int alive = 0;
    std::string text;
    Tracked() { ++alive; }
    explicit Tracked(std::string t) : text(std::move(t)) { ++alive; }
    Tracked(const Tracked& other) : text(other.text) { ++alive; }
    Tracked(Tracked&& other) noexcept : text(std::move(other.text)) { ++alive; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) noexcept = default;
    ~Tracked() { --alive; }
};

using SmallList = se::InlineVector<Tracked, 2>;

std::string joined(const SmallList& list) {
    std::string all;
    for (const Tracked& item : list) all += item.text + ",";
    return all;
}

TEST(ValueListTest, ArgumentListsOfUpToEightValuesStayInline) {
    se::ValueList args;
    for (int k = 0; k < 8; ++k) args.emplace_back(k * 1.5);
    EXPECT_TRUE(args.isInline());
    EXPECT_EQ(args.size(), 8u);
    args.emplace_back("ninth");
    EXPECT_FALSE(args.isInline());
    ASSERT_EQ(args.size(), 9u);
    EXPECT_DOUBLE_EQ(args[7].toNumber(), 10.5);
    EXPECT_EQ(args.back().toString(), "ninth");

    const se::ValueList listed{se::Value(1), se::Value("two")};
    EXPECT_TRUE(listed.isInline());
    EXPECT_EQ(listed[1].toString(), "two");
    EXPECT_TRUE(se::ValueList(1)[0].isUndefined());
}

TEST(ValueListTest, GrowthCopiesAndMovesKeepEveryValueOnce) {
    {
        SmallList list;
        list.emplace_back("a");
        list.emplace_back("b");
        // The pushed value is one of the list's own, while the list moves to the heap.
        list.push_back(list[0]);
        list.emplace_back("d");
        EXPECT_FALSE(list.isInline());
        EXPECT_EQ(joined(list), "a,b,a,d,");
        EXPECT_EQ(Tracked::alive, 4);

        SmallList copy(list);
        EXPECT_EQ(joined(copy), "a,b,a,d,");
        SmallList moved(std::move(list));
        EXPECT_EQ(joined(moved), "a,b,a,d,");
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(list.isInline());
        EXPECT_EQ(Tracked::alive, 8);

        SmallList small{Tracked("x")};
        SmallList fromSmall(std::move(small));
        EXPECT_TRUE(fromSmall.isInline());
        EXPECT_EQ(joined(fromSmall), "x,");
        EXPECT_TRUE(small.empty());

        copy = fromSmall;  // a heap list takes an inline one's values
        EXPECT_EQ(joined(copy), "x,");
        fromSmall = std::move(moved);  // and an inline list a heap one's
        EXPECT_EQ(joined(fromSmall), "a,b,a,d,");
        EXPECT_EQ(Tracked::alive, 5);

        fromSmall.resize(1);
        EXPECT_EQ(joined(fromSmall), "a,");
        fromSmall.resize(3);
        EXPECT_EQ(fromSmall.size(), 3u);
        EXPECT_TRUE(fromSmall[2].text.empty());
        fromSmall.pop_back();
        fromSmall.clear();
        EXPECT_TRUE(fromSmall.empty());
    }
    EXPECT_EQ(Tracked::alive, 0);
}

} // namespace
