// V8 from the unpacked libnode starts, evaluates a script and gives its result.
#include <gtest/gtest.h>
#include <libplatform/libplatform.h>
#include <v8.h>

#include <memory>

TEST(V8Start, EvaluatesAScript) {
    std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
    // V8 takes only a raw pointer to the platform, so the unique_ptr has to keep it alive until
    // DisposePlatform has run at the end.
    v8::V8::InitializePlatform(platform.get());
    ASSERT_TRUE(v8::V8::Initialize());
    v8::Isolate::CreateParams params;
    // The isolate uses this allocator without owning it, so the test deletes it itself, and only
    // after the isolate is disposed.
    params.array_buffer_allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
    v8::Isolate* isolate = v8::Isolate::New(params);
    {
        // These scopes enter the isolate and hold its handles, so their block must close before
        // Dispose.
        v8::Isolate::Scope isolateScope(isolate);
        v8::HandleScope handles(isolate);
        v8::Local<v8::Context> context = v8::Context::New(isolate);
        v8::Context::Scope contextScope(context);
        auto source = v8::String::NewFromUtf8Literal(isolate, "[1, 2, 3].map(x => x * 7).join('-')");
        auto script = v8::Script::Compile(context, source).ToLocalChecked();
        v8::String::Utf8Value result(isolate, script->Run(context).ToLocalChecked());
        EXPECT_STREQ(*result, "7-14-21");
    }
    isolate->Dispose();
    delete params.array_buffer_allocator;
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
}
