/*
 * Maps type name strings to script classes in a table that exists only between init and destroy;
 * outside that span add does nothing and find returns null.
 */
#include "scripting/kit/JSBTypeRegistry.h"

std::unordered_map<std::string, se::ScriptClass*>* JSBTypeRegistry::classes = nullptr;

bool JSBTypeRegistry::init() {
    if (!classes) classes = new std::unordered_map<std::string, se::ScriptClass*>();
    return classes != nullptr;
}

void JSBTypeRegistry::destroy() {
    delete classes;
    classes = nullptr;
}

// emplace leaves an existing entry untouched, so a repeated type name is ignored.
void JSBTypeRegistry::add(const char* typeName, se::ScriptClass* cls) {
    if (classes) classes->emplace(typeName, cls);
}

se::ScriptClass* JSBTypeRegistry::find(const char* typeName) {
    if (!classes) return nullptr;
    auto found = classes->find(typeName);
    return found == classes->end() ? nullptr : found->second;
}
