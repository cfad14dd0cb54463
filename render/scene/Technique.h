#pragma once
// The material data of the scene renderer: a typed shader property
// (Technique::Parameter) and a technique, an ordered list of passes. A
// parameter holds its own copy of its values, or memory it shares with script,
// or textures, each held by reference.
#include "core/Ref.h"
#include "render/SharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::renderer {

class Pass;
class Texture;

class Technique : public Ref {
public:
    class Parameter {
    public:
        enum Type : uint8_t {
            NONE = 0,
            INT = 5,
            INT2 = 6,
            INT3 = 7,
            INT4 = 8,
            FLOAT = 13,
            FLOAT2 = 14,
            FLOAT3 = 15,
            FLOAT4 = 16,
            MAT2 = 18,
            MAT3 = 22,
            MAT4 = 26,
            TEXTURE_2D = 29,
            TEXTURE_CUBE = 31,
            COLOR3 = 99,
            COLOR4 = 100,
        };

        // 4-byte elements of one value of a type; 0 for textures and unknown types.
        static uint8_t elementCountOf(uint8_t type);
        static bool isIntegerType(uint8_t type) { return type >= INT && type <= INT4; }
        static bool isFloatType(uint8_t type);
        static bool isTextureType(uint8_t type) { return type == TEXTURE_2D || type == TEXTURE_CUBE; }

        Parameter() = default;
        // One zero-filled value (a COLOR4 has alpha 1); textures get none.
        Parameter(const std::string& name, uint8_t type);
        Parameter(const std::string& name, uint8_t type, const std::vector<Texture*>& textures);
        // INT to INT4: count values copied (none when values is null).
        Parameter(const std::string& name, uint8_t type, const int32_t* values, uint32_t count);
        // FLOAT to FLOAT4, MAT2 to MAT4, COLOR3, COLOR4: count values copied.
        Parameter(const std::string& name, uint8_t type, const float* values, uint32_t count);
        // Shares script memory instead of copying it.
        Parameter(const std::string& name, uint8_t type, const SharedMemory& shared, uint32_t count);
        Parameter(const std::string& name, uint8_t type, Texture* texture);
        Parameter(const Parameter& other);
        Parameter(Parameter&& other) noexcept;
        Parameter& operator=(const Parameter& other);
        Parameter& operator=(Parameter&& other) noexcept;
        ~Parameter();

        const std::string& getName() const { return name; }
        uint32_t getHash() const { return hash; }
        uint8_t getType() const { return type; }
        uint32_t getCount() const { return count; }
        // The effective bytes: the shared memory when some is held, else the own copy.
        const void* getValueData() const;
        size_t getBytes() const;
        // Value bytes, or at least one texture that is not null.
        bool hasValue() const;
        bool isShared() const { return shared.data != nullptr; }
        const std::vector<Texture*>& textureList() const { return textures; }
        Texture* getTexture() const { return textures.empty() ? nullptr : textures.front(); }

        // Holds the memory in place of any other; the memory already held changes nothing.
        void shareTypedArray(const SharedMemory& memory);
        // One texture in place of any value; the type becomes TEXTURE_2D.
        void setTexture(Texture* texture);
        // Only for TEXTURE_2D parameters; other types log and change nothing.
        void setValue(Texture* texture);

    private:
        void setName(const std::string& value);
        void releaseValue();
        void copyFrom(const Parameter& other);

        SharedMemory shared;
        std::string name;
        uint32_t hash = 0;
        uint32_t count = 0;
        uint8_t type = NONE;
        std::vector<uint8_t> bytes;      // own values
        std::vector<Texture*> textures;  // retained
    };

    Technique() = default;
    // Takes the next id and its own reference to each pass; the name is not kept.
    Technique(const std::string& name, const std::vector<Pass*>& passes);
    ~Technique() override;

    // The other's id and a full copy of each of its passes.
    void copy(const Technique& other);
    const std::vector<Pass*>& getPasses() const { return passes; }
    std::vector<Pass*>& getPasses() { return passes; }
    int32_t getId() const { return id; }

private:
    void releasePasses();

    int32_t id = 0;
    std::vector<Pass*> passes;
};

} // namespace kestrel::renderer
