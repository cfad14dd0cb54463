#pragma once
// The program library: shader templates registered by name, and the linked
// program of each template under each set of define values. A program's
// sources are the define prelude followed by the template with its integer
// defines substituted and its "#pragma for" loops unrolled. Programs are keyed
// on the template and the exact defines text, so two define sets never share
// a program, whatever their hashes; a one-entry cache and a hash lookup keep
// the per-draw path short.
#include "core/Value.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel::renderer {

class DeviceGraphics;
class Program;
class ShaderDefines;

class ProgramLib {
public:
    // A template as script gives it.
    struct Template {
        uint32_t id = 0;
        std::string name;
        std::string vert;
        std::string frag;
        ValueVector defines;
    };

    ProgramLib(DeviceGraphics* device, const std::vector<Template>& templates);
    ~ProgramLib();
    ProgramLib(const ProgramLib&) = delete;
    ProgramLib& operator=(const ProgramLib&) = delete;

    // Registers a template; a name already registered keeps its first
    // sources (logged).
    void define(const std::string& name, const std::string& vert, const std::string& frag, const ValueVector& defines);
    bool hasTemplate(uint32_t nameHash) const { return templates.count(nameHash) != 0; }

    // The program of a template under the define sets of the list (from the
    // most general to the most specific: a later set overrides an earlier
    // one), made and linked on first use; null for an unregistered template.
    // definesHash is the list's folded hash, used for the lookup only.
    Program* getProgram(uint32_t templateNameHash, uint32_t definesHash, const std::vector<const ShaderDefines*>& list);

    // The define prelude of a list: one "#define NAME VALUE" line per name,
    // the value of the latest set that has it, then an empty line.
    static std::string definePrelude(const std::vector<const ShaderDefines*>& list);
    size_t programCount() const { return programCount_; }

private:
    struct StoredTemplate {
        std::string name;
        std::string vert;
        std::string frag;
    };
    struct Cached {
        std::string key;
        Program* program;
    };

    static void exactKeyOf(uint32_t templateNameHash, const std::vector<const ShaderDefines*>& list, std::string& out);
    Program* build(const StoredTemplate& source, const std::vector<const ShaderDefines*>& list);

    DeviceGraphics* device = nullptr;  // retained
    std::unordered_map<uint32_t, StoredTemplate> templates;
    std::unordered_map<uint64_t, std::vector<Cached>> programs;
    size_t programCount_ = 0;
    Program* lastProgram = nullptr;
    std::string lastKey;
    std::string scratchKey;
};

} // namespace kestrel::renderer
