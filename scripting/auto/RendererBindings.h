#pragma once
// The "renderer" script namespace: the assemblers, memory pools, node
// proxies, render flow, program library, effects, cameras, lights, views,
// scene and forward renderer of the native scene renderer, one description
// per class.
namespace se {
class Object;
}

bool registerRendererBindings(se::Object* global);
