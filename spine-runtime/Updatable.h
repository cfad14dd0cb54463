#pragma once
// What the skeleton's update cache holds: bones and constraints, each updated in
// cache order and skipped while inactive (not part of the current skin).
#include "spine-runtime/Extension.h"

namespace spine {

class Updatable : public SpineObject {
public:
    virtual void update() = 0;
    virtual bool isActive() = 0;
    virtual void setActive(bool active) = 0;
};

} // namespace spine
