#include "scripting/kit/Construction.h"

namespace kit::detail {

void callScriptInitializer(se::Object* object, const se::ValueList& args) {
    se::Value initializer;
    if (object->getProperty("_ctor", &initializer) && initializer.isObject() && initializer.toObject()->isFunction())
        initializer.toObject()->call(args, object);
}

} // namespace kit::detail
