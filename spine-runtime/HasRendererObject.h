#pragma once
// A slot for one pointer that the renderer hangs on a runtime object (a texture
// on an atlas page, vertex templates on an attachment, listeners on a track
// entry), with an optional function that disposes of it when it is replaced or
// when the object goes.
namespace spine {

using DisposeRendererObject = void (*)(void* rendererObject);

class HasRendererObject {
public:
    HasRendererObject() = default;
    HasRendererObject(const HasRendererObject&) = delete;
    HasRendererObject& operator=(const HasRendererObject&) = delete;
    virtual ~HasRendererObject() { disposeRendererObject(); }

    void* getRendererObject() const { return rendererObject; }
    void setRendererObject(void* object, DisposeRendererObject dispose = nullptr) {
        if (object == rendererObject) {
            disposer = dispose;
            return;
        }
        disposeRendererObject();
        rendererObject = object;
        disposer = dispose;
    }

protected:
    void disposeRendererObject() {
        void* object = rendererObject;
        DisposeRendererObject dispose = disposer;
        rendererObject = nullptr;
        disposer = nullptr;
        if (dispose != nullptr && object != nullptr) dispose(object);
    }

private:
    void* rendererObject = nullptr;
    DisposeRendererObject disposer = nullptr;
};

} // namespace spine
