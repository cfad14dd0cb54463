#pragma once
// Conversions of the scene renderer's records between script values and the
// plain records of render/scene/EffectRecords.h: effect assets (techniques,
// passes, typed parameters), property values, shader templates and shared
// typed-array memory. They only read script values; the renderer checks.
#include <string>
#include <vector>

#include "render/SharedMemory.h"
#include "render/scene/Effect.h"
#include "render/scene/Pass.h"
#include "render/scene/ProgramLib.h"
#include "render/scene/Technique.h"
#include "scripting/jswrapper/v8/Value.h"

// A view of a typed array's memory whose keeper roots the script object
// until the last copy of the view goes. False for any other value.
bool seval_to_SharedMemory(const se::Value& value, kestrel::renderer::SharedMemory* out);

bool seval_to_ProgramLib_Template(const se::Value& value, kestrel::renderer::ProgramLib::Template* out);
bool seval_to_std_vector_ProgramLib_Template(const se::Value& value,
                                             std::vector<kestrel::renderer::ProgramLib::Template>* out);

bool seval_to_TechniqueParameter(const se::Value& value, kestrel::renderer::Technique::Parameter* out);
bool seval_to_EffectProperty(const se::Value& value, kestrel::renderer::Pass::PropertyMap* out);
bool seval_to_EffectTechnique(const se::Value& value, kestrel::renderer::Technique** out);
// The techniques of an effect asset, each holding one reference in the vector.
bool seval_to_EffectAsset(const se::Value& value, std::vector<kestrel::renderer::Technique*>* out);
bool seval_to_Effect_setProperty(const std::string& name, const se::Value& value,
                                 kestrel::renderer::EffectBase* effect, int32_t passIndex, bool share);
