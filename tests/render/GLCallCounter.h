#pragma once
// Counts the calls that reach one GLEW entry point: while a counter lives, the
// entry point's pointer is swapped for a thunk that counts and forwards.
#include <GL/glew.h>

#include <type_traits>

template <auto* Slot, typename Fn = std::remove_pointer_t<decltype(Slot)>>
class GLCallCounter;

template <auto* Slot, typename R, typename... Args>
class GLCallCounter<Slot, R (*)(Args...)> {
public:
    GLCallCounter() {
        real_ = *Slot;
        calls_ = 0;
        *Slot = &counted;
    }
    ~GLCallCounter() { *Slot = real_; }
    GLCallCounter(const GLCallCounter&) = delete;
    GLCallCounter& operator=(const GLCallCounter&) = delete;

    int calls() const { return calls_; }

private:
    static R GLAPIENTRY counted(Args... args) {
        ++calls_;
        return real_(args...);
    }
    static inline R (*real_)(Args...) = nullptr;
    static inline int calls_ = 0;
};
