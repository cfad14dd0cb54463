#pragma once
// The file-utilities singleton with a temporary tree as its resource root and
// the search state reset before and after each test.
#include "tests/support/TemporaryTree.h"
#include "files/FileUtils.h"

#include <gtest/gtest.h>

namespace kestrel::test {

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        files = FileUtils::getInstance();
        ASSERT_NE(files, nullptr);
        reset();
        files->setDefaultResourceRootPath(tree.root());
    }
    void TearDown() override {
        reset();
        files->setDefaultResourceRootPath(originalRoot);
    }

    void reset() {
        files->setSearchResolutionsOrder({});
        files->setSearchPaths({});
        files->replaceFilenameLookup(ValueMap());
        files->setWritablePath("");
    }

    TemporaryTree tree;
    FileUtils* files = nullptr;
    std::string originalRoot = FileUtils::getInstance()->getDefaultResourceRootPath();
};

} // namespace kestrel::test
