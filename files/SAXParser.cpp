#include "files/SAXParser.h"

#include "files/FileUtils.h"

#include <tinyxml2.h>

#include <cstring>
#include <vector>

namespace kestrel {
namespace {

// Reports each element and text node to the parser's delegator; passes over
// every other kind of node and never stops the walk.
class XmlSaxHander : public tinyxml2::XMLVisitor {
public:
    explicit XmlSaxHander(SAXParser* parser) : parser(parser) {}

    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override {
        std::vector<const char*> attributes;
        for (const tinyxml2::XMLAttribute* a = first; a != nullptr; a = a->Next()) {
            attributes.push_back(a->Name());
            attributes.push_back(a->Value());
        }
        attributes.push_back(nullptr);
        parser->delegator()->beginElement(parser, element.Value(), attributes.data());
        return true;
    }

    bool VisitExit(const tinyxml2::XMLElement& element) override {
        parser->delegator()->finishElement(parser, element.Value());
        return true;
    }

    bool Visit(const tinyxml2::XMLText& text) override {
        const char* value = text.Value();
        parser->delegator()->receiveText(parser, value, strlen(value));
        return true;
    }

private:
    SAXParser* parser;
};

} // namespace

bool SAXParser::init(const char* /*encoding*/) { return true; }

void SAXParser::attachDelegator(SAXDelegator* delegator) { attached = delegator; }

bool SAXParser::parse(const std::string& filename) {
    Data data = FileUtils::getInstance()->getDataFromFile(filename);
    if (data.isEmpty()) return false;
    return parse(reinterpret_cast<const char*>(data.bytes()), size_t(data.length()));
}

bool SAXParser::parse(const char* bytes, size_t length) {
    if (attached == nullptr || bytes == nullptr) return false;
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.Parse(bytes, length);
    XmlSaxHander handler(this);
    return document.Accept(&handler);
}

} // namespace kestrel
