#pragma once
// A SAX-style front end over tinyxml2: the whole document is parsed (entities
// decoded, white space kept), then walked in order, reporting each element
// start and end and each text node to a delegator.
#include <cstddef>
#include <string>

namespace kestrel {

class SAXParser;

class SAXDelegator {
public:
    virtual ~SAXDelegator() = default;
    // attributes: name, value, name, value, ..., then a null pointer.
    virtual void beginElement(SAXParser* context, const char* name, const char** attributes) = 0;
    virtual void finishElement(SAXParser* context, const char* name) = 0;
    virtual void receiveText(SAXParser* context, const char* text, size_t length) = 0;
};

class SAXParser {
public:
    bool init(const char* encoding);
    void attachDelegator(SAXDelegator* delegator);
    // Reads the file through the file utilities; false when it is empty.
    bool parse(const std::string& filename);
    bool parse(const char* bytes, size_t length);

    SAXDelegator* delegator() const { return attached; }

private:
    SAXDelegator* attached = nullptr;
};

} // namespace kestrel
