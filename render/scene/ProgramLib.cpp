/*
 * Turns a template and a list of define sets into a linked program and caches it under an exact
 * key. getProgram forms the key, tries the last program, then the bucket for the hashes, and only
 * then calls build. The library owns a reference to each program and lends out plain pointers,
 * which it keeps alive until it is destroyed.
 */
#include "render/scene/ProgramLib.h"

#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/Program.h"
#include "render/gfx/RendererLog.h"
#include "render/scene/ShaderDefines.h"
#include "render/scene/ShaderSource.h"

#include <algorithm>
#include <map>

namespace kestrel::renderer {
namespace {

// The template hash fills the high half and the defines hash the low: 0x12 and 0x34 give
// 0x1200000034. Widening before the shift keeps the high bits.
uint64_t lookupKey(uint32_t templateNameHash, uint32_t definesHash) {
    return uint64_t{templateNameHash} << 32 | definesHash;
}

bool seen(const std::vector<const std::string*>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string* n) { return *n == name; });
}

} // namespace

ProgramLib::ProgramLib(DeviceGraphics* owner, const std::vector<Template>& list) : device(owner) {
    if (device) device->addReference();
    for (const Template& t : list) {
        define(t.name, t.vert, t.frag, t.defines);
    }
}

ProgramLib::~ProgramLib() {
    // Programs go first, while the device is still held.
    for (auto& entry : programs) {
        for (Cached& cached : entry.second) {
            cached.program->dropReference();
        }
    }
    if (device) device->dropReference();
}

void ProgramLib::define(const std::string& name, const std::string& vert, const std::string& frag,
                        const ValueVector&) {
    const uint32_t hash = hashName(name);
    if (templates.count(hash) != 0) {
        kestrel::writeLog("W/renderer (194): Failed to define shader %s: already exists.", name.c_str());
        return;
    }
    templates[hash] = StoredTemplate{name, stripPrecision(vert), stripPrecision(frag)};
}

void ProgramLib::exactKeyOf(uint32_t templateNameHash, const std::vector<const ShaderDefines*>& list,
                            std::string& out) {
    out.clear();
    out += std::to_string(templateNameHash);
    for (const ShaderDefines* defines : list) {
        // Each key is preceded by its length, so joins can't be confused: template 7 with keys A
        // and B gives 7|1:A|1:B, while a single key AB gives 7|2:AB. A null set counts as an empty
        // key.
        const std::string& key = defines ? defines->key() : std::string();
        out += '|';
        out += std::to_string(key.size());
        out += ':';
        out += key;
    }
}

std::string ProgramLib::definePrelude(const std::vector<const ShaderDefines*>& list) {
    std::string prelude;
    std::vector<const std::string*> names;
    // Walks back from the most specific set, and the first value seen for a name wins: A=1
    // followed by A=2 yields the single line #define A 2.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it == nullptr) continue;
        for (const auto& entry : (*it)->values()) {
            if (seen(names, entry.first)) continue;
            names.push_back(&entry.first);
            const Value& value = entry.second;
            const std::string text = value.type() == Value::Type::BOOLEAN ? (value.toBool() ? "1" : "0")
                                                                          : std::to_string(value.toUnsigned());
            prelude += "#define " + entry.first + " " + text + "\n";
        }
    }
    prelude += "\n";
    return prelude;
}

// definesHash must be the same whenever the list is the same; another value would look in another
// bucket and could build a second program.
Program* ProgramLib::getProgram(uint32_t templateNameHash, uint32_t definesHash,
                                const std::vector<const ShaderDefines*>& list) {
    exactKeyOf(templateNameHash, list, scratchKey);
    if (lastProgram != nullptr && lastKey == scratchKey) {
        return lastProgram;
    }
    const uint64_t lookup = lookupKey(templateNameHash, definesHash);
    auto found = programs.find(lookup);
    if (found != programs.end()) {
        // Different define sets can share a hash, so the bucket is searched by exact key.
        for (const Cached& cached : found->second) {
            if (cached.key == scratchKey) return cached.program;
        }
    }
    auto source = templates.find(templateNameHash);
    // Nothing is cached for an unknown template, so it can be defined later and then found.
    if (source == templates.end()) {
        lastProgram = nullptr;
        lastKey.clear();
        return nullptr;
    }
    Program* program = build(source->second, list);
    program->setLibraryKey(scratchKey);
    programs[lookup].push_back(Cached{scratchKey, program});
    ++programCount_;
    lastProgram = program;
    lastKey = scratchKey;
    return program;
}

Program* ProgramLib::build(const StoredTemplate& source, const std::vector<const ShaderDefines*>& list) {
    const std::string prelude = definePrelude(list);
    // The integer value of each name, from the latest set that has one.
    std::map<std::string, std::string> numbers;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it == nullptr) continue;
        for (const auto& entry : (*it)->values()) {
            if (ShaderDefines::isNumeric(entry.second) && numbers.count(entry.first) == 0) {
                numbers[entry.first] = entry.second.toString();
            }
        }
    }
    auto finalSource = [&](const std::string& text) {
        // Substitution comes first so that loop bounds written as defines are numbers when the
        // loops are unrolled. The prelude is joined on afterwards, or the names in its own #define
        // lines would be open to substitution too.
        return prelude + unrollLoops(substituteDefines(text, numbers));
    };
    auto* program = new Program();
    program->init(device, finalSource(source.vert), finalSource(source.frag));
    program->link();
    return program;
}

} // namespace kestrel::renderer
