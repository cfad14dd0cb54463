// Installs the test binary's extension before any runtime object is made.
#include "SpineTestSupport.h"

namespace spine::test {

TestExtension& testExtension() {
    static TestExtension* extension = new TestExtension();
    return *extension;
}

namespace {
SpineExtension* makeTestExtension() { return &testExtension(); }
const bool installed = setExtensionFactory(makeTestExtension);
} // namespace

} // namespace spine::test
