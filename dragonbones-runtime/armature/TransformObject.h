#pragma once
// The base of bones and slots: the global transform in armature space (matrix
// and decomposed form), the user's offset on top of the animation, the setup
// pose it starts from, and the armature it belongs to. Every update that
// writes the matrix writes the global position too; rotation, skew and scale
// are decomposed from the matrix when updateGlobalTransform asks for them.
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

    // Recomputes rotation, skew and scale of the global transform from the
    // matrix when it changed since the last call (the position is current).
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

    // Called after each write of the matrix: games read the global position
    // every frame (effects placed on bones), so it follows at once.
    void _globalTransformMatrixChanged() {
        global.x = globalTransformMatrix.tx;
        global.y = globalTransformMatrix.ty;
        _globalDirty = true;
    }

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
