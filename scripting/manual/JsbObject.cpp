/*
 * Provides the storage for the shared script object pointer, initially null.
 */
#include "scripting/manual/JsbObject.h"

se::Object* jsbObject = nullptr;
