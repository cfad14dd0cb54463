/*
 * Checks, parses and then walks an XML document, passing what it finds to the attached delegator.
 * A file's bytes go through the same path as bytes given directly: a scan of the raw text for
 * crowded elements, the tinyxml2 parse, then the visitor's walk. The delegator must be attached
 * before parse(), and it hears nothing of a document that fails either step, since the walk starts
 * only after the whole parse.
 */
#include "files/SAXParser.h"

#include "core/Log.h"
#include "files/FileUtils.h"

#include <tinyxml2.h>

#include <cstring>
#include <string_view>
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
        // The closing null is added even without attributes, so the delegator always gets a
        // readable array; one attribute makes three entries.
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
        // CDATA sections are text nodes to tinyxml2 as well, so their content also arrives here.
        parser->delegator()->receiveText(parser, value, strlen(value));
        return true;
    }

private:
    SAXParser* parser;
};

// Whether an element of the document carries more than `limit` attributes,
// found in one pass over its markup. Comments, CDATA sections, declarations,
// processing instructions and end tags are passed over where tinyxml2 ends
// them; in a start tag every '=' outside a quoted value counts, as each
// attribute tinyxml2 reads has exactly one.
bool hasElementWithMoreAttributes(std::string_view text, size_t limit) {
    // Without the end mark this gives the text's size, which makes the next search for a tag fail
    // and ends the scan.
    const auto skipPast = [&text](size_t from, std::string_view end) {
        const size_t found = text.find(end, from);
        return found == std::string_view::npos ? text.size() : found + end.size();
    };
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at + 1);
        if (rest.substr(0, 3) == "!--") {
            // The search starts behind the four opening characters, so their dashes cannot count
            // as part of the end mark. Comments and CDATA are tested before the plain "!" case
            // because they may contain a ">" that does not end them.
            at = skipPast(at + 4, "-->");
        } else if (rest.substr(0, 8) == "![CDATA[") {
            at = skipPast(at + 9, "]]>");
        } else if (rest.substr(0, 1) == "?") {
            at = skipPast(at + 2, "?>");
        } else if (rest.substr(0, 1) == "!" || rest.substr(0, 1) == "/") {
            at = skipPast(at + 2, ">");
        } else {
            size_t attributes = 0;
            for (++at; at < text.size() && text[at] != '>'; ++at) {
                const char c = text[at];
                if (c == '"' || c == '\'') {
                    // Jumps to the matching quote, so a "=" or ">" inside a value is neither
                    // counted nor taken for the tag's end. An unclosed quote stops the scan and
                    // leaves the document to tinyxml2.
                    at = text.find(c, at + 1);
                    if (at == std::string_view::npos) return false;
                } else if (c == '=' && ++attributes > limit) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

// The encoding is ignored; tinyxml2 treats its input as UTF-8.
bool SAXParser::init(const char* /*encoding*/) { return true; }

void SAXParser::attachDelegator(SAXDelegator* delegator) { attached = delegator; }

bool SAXParser::parse(const std::string& filename) {
    Data data = FileUtils::getInstance()->getDataFromFile(filename);
    if (data.isEmpty()) return false;
    return parse(reinterpret_cast<const char*>(data.bytes()), size_t(data.length()), filename);
}

bool SAXParser::parse(const char* bytes, size_t length, const std::string& source) {
    // Tested here because the visitor calls the delegator without a check of its own.
    if (attached == nullptr || bytes == nullptr) return false;
    if (hasElementWithMoreAttributes(std::string_view(bytes, length), maxAttributesPerElement)) {
        writeLog("SAXParser: %s not read: an element carries more than %zu attributes", source.c_str(),
                 maxAttributesPerElement);
        return false;
    }
    // Names and texts handed to the delegator belong to this local document, so it must copy what
    // it keeps after parse() returns.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(bytes, length) != tinyxml2::XML_SUCCESS) {
        if (document.ErrorID() == tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED) {
            writeLog("SAXParser: %s not read: its elements nest deeper than the XML reader's limit of %d",
                     source.c_str(), TINYXML2_MAX_ELEMENT_DEPTH);
        } else {
            writeLog("SAXParser: %s not read: %s", source.c_str(), document.ErrorStr());
        }
        return false;
    }
    XmlSaxHander handler(this);
    // The visitor's methods all return true, so a parsed document is walked to its end and gives
    // true.
    return document.Accept(&handler);
}

} // namespace kestrel
