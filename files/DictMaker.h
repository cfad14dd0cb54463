#pragma once
// Builds a Value tree from the SAX events of an XML property list; a list
// whose lists and maps nest deeper than maxValueNesting gives an empty
// container, and the log names it.
#include "core/Value.h"
#include "files/PlistNesting.h"
#include "files/SAXParser.h"

#include <stack>
#include <string>

namespace kestrel {

class DictMaker : public SAXDelegator {
public:
    ValueMap dictionaryFromFile(const std::string& path);
    ValueMap dictionaryFromData(const char* bytes, size_t length);
    ValueVector arrayFromFile(const std::string& path);

    void beginElement(SAXParser* context, const char* name, const char** attributes) override;
    void finishElement(SAXParser* context, const char* name) override;
    void receiveText(SAXParser* context, const char* text, size_t length) override;

private:
    enum class ResultKind { None, Dictionary, Array };
    enum class State { None, Key, Dict, Integer, Real, String, Array };

    void store(Value&& value, State parent);
    // False, logged as the document named by `source`, when it nests too deep.
    bool nestedWithinLimit(const std::string& source) const;
    // The container that becomes current when the last open one of its kind
    // closes: the root of the kind asked for, else none.
    ValueMap* dictionaryAfterStackEmpties();
    ValueVector* arrayAfterStackEmpties();

    ResultKind resultKind = ResultKind::None;
    ValueMap rootDictionary;
    ValueVector rootArray;
    std::string currentKey;
    std::string currentText;
    State state = State::None;
    ValueMap* currentDictionary = nullptr;
    ValueVector* currentArray = nullptr;
    std::stack<ValueMap*> dictionaryStack;
    std::stack<ValueVector*> arrayStack;
    std::stack<State> stateStack;
    PlistNesting nesting;
};

} // namespace kestrel
