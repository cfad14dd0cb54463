#pragma once
// The base of bones and slots: the global transform in armature space (matrix
// and decomposed form), the user's offset on top of the animation, the setup
// pose it starts from, and the armature it belongs to.
#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/geom/Geometry.h"

namespace dragonBones {

class Armature;
class UserData;

class TransformObject : public BaseObject {
public:
    Matrix globalTransformMatrix;
    Transform global;
    Transform offset;
    const Transform* origin = nullptr;  // the setup pose, owned by the data
    UserData* userData = nullptr;

    // Recomputes the decomposed global transform from the matrix.
    void updateGlobalTransform() {
        if (_globalDirty) {
            _globalDirty = false;
            global.fromMatrix(globalTransformMatrix);
        }
    }

    Transform* getOffset() { return &offset; }
    Transform* getGlobal() { return &global; }
    Transform* getOrigin() const { return const_cast<Transform*>(origin); }
    Matrix* getGlobalTransformMatrix() { return &globalTransformMatrix; }
    Armature* getArmature() const { return _armature; }

protected:
    bool _globalDirty = false;
    Armature* _armature = nullptr;

    void _onClear() override {
        globalTransformMatrix.identity();
        global.identity();
        offset.identity();
        origin = nullptr;
        userData = nullptr;
        _globalDirty = false;
        _armature = nullptr;
    }
};

} // namespace dragonBones
