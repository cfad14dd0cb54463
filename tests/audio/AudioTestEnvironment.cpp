// The audio test binary's process-wide set-up: OpenAL Soft writes to this
// process's own wave file, and the engine gets a scheduler that the tests
// advance by hand. The engine is ended once after the last test.
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "audio/AudioEngine.h"

namespace {

class AudioTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        kestrel::test::WaveOutput::instance();
        kestrel::setEngineScheduler(std::make_shared<kestrel::Scheduler>());
    }
    void TearDown() override { kestrel::AudioEngine::end(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new AudioTestEnvironment);

} // namespace
