#pragma once
// A SAX-style front end over tinyxml2: the whole document is parsed (entities
// decoded, white space kept), then walked in order, reporting each element
// start and end and each text node to a delegator. A document tinyxml2 cannot
// read, or one with an element of more than maxAttributesPerElement
// attributes, is not walked: the log names it and says why.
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

// tinyxml2 compares each attribute it parses with those before it on the
// element, so its time grows with the square of one element's attributes; a
// document beyond this is refused before it is parsed. Property lists carry
// one attribute, on their root.
constexpr size_t maxAttributesPerElement = 64;

class SAXParser {
public:
    bool init(const char* encoding);
    void attachDelegator(SAXDelegator* delegator);
    // Reads the file through the file utilities; false when it is empty or
    // not walked.
    bool parse(const std::string& filename);
    // `source` names the bytes in the log.
    bool parse(const char* bytes, size_t length, const std::string& source = "XML data");

    SAXDelegator* delegator() const { return attached; }

private:
    SAXDelegator* attached = nullptr;
};

} // namespace kestrel
