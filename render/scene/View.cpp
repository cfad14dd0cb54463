/*
 * Numbers views from 0 upwards and derives direction and position from matView alone; getPosition
 * inverts it on each call and ignores matViewInv.
 */
#include "render/scene/View.h"

namespace kestrel::renderer {
namespace {

int32_t nextViewId = 0;

} // namespace

View::View() : id(nextViewId++) {}

void View::getForward(Vec3& out) const {
    out = Vec3(matView.m[2], matView.m[6], matView.m[10]);
}

void View::getPosition(Vec3& out) const {
    const Mat4 inverse = matView.invertedCopy();
    out = Vec3(inverse.m[12], inverse.m[13], inverse.m[14]);
}

} // namespace kestrel::renderer
