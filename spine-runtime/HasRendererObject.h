#pragma once
// A slot for one pointer that the renderer hangs on a runtime object (a texture
// on an atlas page, vertex templates on an attachment, listeners on a track
// entry), with an optional function that disposes of it when it is replaced or
// when the object goes, and an optional one that lets a copy of the object
// share it (taking a share that the copy's dispose function gives back).
namespace spine {

using DisposeRendererObject = void (*)(void* rendererObject);
using ShareRendererObject = void (*)(void* rendererObject);

class HasRendererObject {
public:
    HasRendererObject() = default;
    HasRendererObject(const HasRendererObject&) = delete;
    HasRendererObject& operator=(const HasRendererObject&) = delete;
    virtual ~HasRendererObject() { disposeRendererObject(); }

    void* getRendererObject() const { return rendererObject; }
    DisposeRendererObject getRendererObjectDisposer() const { return disposer; }
    void setRendererObject(void* object, DisposeRendererObject dispose = nullptr, ShareRendererObject share = nullptr) {
        if (object == rendererObject) {
            disposer = dispose;
            sharer = share;
            return;
        }
        disposeRendererObject();
        rendererObject = object;
        disposer = dispose;
        sharer = share;
    }
    // What a copy shows: the same object, shared when it can be, else only
    // pointed at (not disposed of by the copy).
    void shareRendererObjectOf(const HasRendererObject& other) {
        if (other.sharer != nullptr && other.rendererObject != nullptr) {
            other.sharer(other.rendererObject);
            setRendererObject(other.rendererObject, other.disposer, other.sharer);
        } else {
            setRendererObject(other.rendererObject);
        }
    }

protected:
    void disposeRendererObject() {
        void* object = rendererObject;
        DisposeRendererObject dispose = disposer;
        rendererObject = nullptr;
        disposer = nullptr;
        sharer = nullptr;
        if (dispose != nullptr && object != nullptr) dispose(object);
    }

private:
    void* rendererObject = nullptr;
    DisposeRendererObject disposer = nullptr;
    ShareRendererObject sharer = nullptr;
};

} // namespace spine
