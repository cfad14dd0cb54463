/*
 * Turns a Value tree into tinyxml2 elements and prints them as one string. Both plistTextOf
 * overloads check the nesting first, then build the root element inside a PlistDocument, whose
 * print() wraps it in the plist element. elementOf and the two container builders call each other
 * for nested values, so that check also bounds their recursion.
 */
#include "files/PlistWriter.h"

#include <tinyxml2.h>

namespace kestrel {
namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// The unknown node that carries this text adds the angle brackets and exclamation mark when it
// prints, so they are left out here.
constexpr const char* documentType =
    "DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"";

XMLElement* elementOf(XMLDocument& document, const Value& value);

XMLElement* textElement(XMLDocument& document, const char* name, const std::string& text) {
    XMLElement* element = document.NewElement(name);
    element->InsertEndChild(document.NewText(text.c_str()));
    return element;
}

XMLElement* dictElement(XMLDocument& document, const ValueMap& dict) {
    XMLElement* element = document.NewElement("dict");
    for (const auto& entry : dict) {
        element->InsertEndChild(textElement(document, "key", entry.first));
        if (XMLElement* child = elementOf(document, entry.second)) element->InsertEndChild(child);
    }
    return element;
}

XMLElement* arrayElement(XMLDocument& document, const ValueVector& array) {
    XMLElement* element = document.NewElement("array");
    for (const auto& value : array) {
        // A value without a plist form is left out, so those after it move up one index.
        if (XMLElement* child = elementOf(document, value)) element->InsertEndChild(child);
    }
    return element;
}

// Null for the kinds a plist cannot hold.
XMLElement* elementOf(XMLDocument& document, const Value& value) {
    switch (value.type()) {
    case Value::Type::MAP: return dictElement(document, value.mapRef());
    case Value::Type::VECTOR: return arrayElement(document, value.vectorRef());
    case Value::Type::INTEGER: return textElement(document, "integer", value.toString());
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE: return textElement(document, "real", value.toString());
    case Value::Type::STRING: return textElement(document, "string", value.toString());
    // A plist boolean is an empty element whose name is the value, so toString() must yield
    // exactly "true" or "false".
    case Value::Type::BOOLEAN: return document.NewElement(value.toString().c_str());
    default: return nullptr;
    }
}

// One plist document: its elements must be made by the document that holds them.
struct PlistDocument {
    // With entity processing on, the printer escapes special characters in keys and strings, so an
    // ampersand in a value cannot break the document.
    XMLDocument document{true, tinyxml2::PRESERVE_WHITESPACE};

    std::string print(XMLElement* root) {
        // The declaration has to be the first node, so the order of these insertions is the order
        // of the output.
        document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
        document.InsertEndChild(document.NewUnknown(documentType));
        XMLElement* plist = document.NewElement("plist");
        plist->SetAttribute("version", "1.0");
        plist->InsertEndChild(root);
        document.InsertEndChild(plist);
        tinyxml2::XMLPrinter printer(nullptr, false);
        document.Print(&printer);
        // CStrSize() counts the closing null, so a size of 5 means 4 characters; the test for zero
        // keeps the subtraction from going negative.
        return std::string(printer.CStr(), size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
    }
};

} // namespace

std::optional<std::string> plistTextOf(const ValueMap& dict) {
    if (!nestsWithin(dict, maxValueNesting)) return std::nullopt;
    PlistDocument plist;
    return plist.print(dictElement(plist.document, dict));
}

std::optional<std::string> plistTextOf(const ValueVector& array) {
    if (!nestsWithin(array, maxValueNesting)) return std::nullopt;
    PlistDocument plist;
    return plist.print(arrayElement(plist.document, array));
}

} // namespace kestrel
