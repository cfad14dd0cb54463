/*
 * Follows a property list's elements as the parser reports them and places each value in the
 * container open at that point. stateStack tells which kind of container encloses the current
 * element, while dictionaryStack and arrayStack hold the open containers of their kind, with null
 * for one that has no place. currentDictionary and currentArray follow the tops of those two.
 * Scalars gather their text in currentText and are stored when their element ends; the nesting
 * check is asked once the parse is over.
 */
#include "files/DictMaker.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace kestrel {
namespace {

// Held to the 32-bit range: 2147483648 becomes 2147483647. Text that does not start with a number
// gives 0.
int32_t integerFromText(const std::string& text) {
    const long long value = strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

ValueMap DictMaker::dictionaryFromFile(const std::string& path) {
    // Set before the parse, since beginElement uses it to decide which root the outermost
    // container fills.
    resultKind = ResultKind::Dictionary;
    SAXParser parser;
    parser.attachDelegator(this);
    parser.parse(path);
    return nestedWithinLimit(path) ? std::move(rootDictionary) : ValueMap();
}

ValueMap DictMaker::dictionaryFromData(const char* bytes, size_t length) {
    resultKind = ResultKind::Dictionary;
    SAXParser parser;
    parser.attachDelegator(this);
    parser.parse(bytes, length, "plist data");
    return nestedWithinLimit("plist data") ? std::move(rootDictionary) : ValueMap();
}

ValueVector DictMaker::arrayFromFile(const std::string& path) {
    resultKind = ResultKind::Array;
    SAXParser parser;
    parser.attachDelegator(this);
    parser.parse(path);
    return nestedWithinLimit(path) ? std::move(rootArray) : ValueVector();
}

bool DictMaker::nestedWithinLimit(const std::string& source) const {
    if (!nesting.exceeded()) return true;
    PlistNesting::reportTooDeep(source);
    return false;
}

ValueMap* DictMaker::dictionaryAfterStackEmpties() {
    return resultKind == ResultKind::Dictionary ? &rootDictionary : nullptr;
}

ValueVector* DictMaker::arrayAfterStackEmpties() {
    return resultKind == ResultKind::Array ? &rootArray : nullptr;
}

void DictMaker::beginElement(SAXParser* /*context*/, const char* name, const char** /*attributes*/) {
    nesting.enter(name);
    if (strcmp(name, "dict") == 0) {
        // This choice holds for the outermost dict; for a nested one the stack is not empty and
        // the block below replaces it.
        if (resultKind == ResultKind::Dictionary && rootDictionary.empty()) currentDictionary = &rootDictionary;
        state = State::Dict;
        if (!stateStack.empty()) {
            // A container that cannot be placed gets no storage: what it holds
            // is dropped.
            ValueMap* created = nullptr;
            if (stateStack.top() == State::Array && currentArray != nullptr) {
                currentArray->push_back(Value(ValueMap()));
                // The pointer into the array stays good while this dict is open, as nothing is
                // added to the parent until it closes.
                created = &currentArray->back().mapRef();
            } else if (stateStack.top() == State::Dict && dictionaryStack.top() != nullptr) {
                Value& slot = (*dictionaryStack.top())[currentKey];
                slot = ValueMap();
                created = &slot.mapRef();
            }
            currentDictionary = created;
        }
        // Pushed even when the container is null, so that the pops in finishElement stay in step.
        stateStack.push(State::Dict);
        dictionaryStack.push(currentDictionary);
    } else if (strcmp(name, "key") == 0) {
        state = State::Key;
    } else if (strcmp(name, "integer") == 0) {
        state = State::Integer;
    } else if (strcmp(name, "real") == 0) {
        state = State::Real;
    } else if (strcmp(name, "string") == 0) {
        state = State::String;
    } else if (strcmp(name, "array") == 0) {
        state = State::Array;
        if (resultKind == ResultKind::Array && rootArray.empty()) currentArray = &rootArray;
        // An array inside a dict goes under the last key read, replacing a value already there;
        // one inside an array goes at its end. With no parent storage currentArray becomes null.
        if (!stateStack.empty()) {
            ValueVector* created = nullptr;
            if (stateStack.top() == State::Dict && currentDictionary != nullptr) {
                Value& slot = (*currentDictionary)[currentKey];
                slot = ValueVector();
                created = &slot.vectorRef();
            } else if (stateStack.top() == State::Array && arrayStack.top() != nullptr) {
                arrayStack.top()->push_back(Value(ValueVector()));
                created = &arrayStack.top()->back().vectorRef();
            }
            currentArray = created;
        }
        stateStack.push(State::Array);
        arrayStack.push(currentArray);
    } else {
        // The elements true and false land here too: their text is not needed, as finishElement
        // takes the value from the name.
        state = State::None;
    }
}

void DictMaker::finishElement(SAXParser* /*context*/, const char* name) {
    nesting.leave(name);
    // Read before the pops below. Scalars push nothing, so the top is the container around them;
    // outside any container they count as dict values and are kept only if there is a current
    // dictionary.
    const State parent = stateStack.empty() ? State::Dict : stateStack.top();
    if (strcmp(name, "dict") == 0) {
        if (!stateStack.empty()) stateStack.pop();
        if (!dictionaryStack.empty()) dictionaryStack.pop();
        // Once the outermost open dictionary closes, no pointer may be left to
        // a container that later values could replace.
        currentDictionary = dictionaryStack.empty() ? dictionaryAfterStackEmpties() : dictionaryStack.top();
    } else if (strcmp(name, "array") == 0) {
        if (!stateStack.empty()) stateStack.pop();
        if (!arrayStack.empty()) arrayStack.pop();
        currentArray = arrayStack.empty() ? arrayAfterStackEmpties() : arrayStack.top();
    } else if (strcmp(name, "true") == 0 || strcmp(name, "false") == 0) {
        store(Value(strcmp(name, "true") == 0), parent);
    } else if (strcmp(name, "string") == 0) {
        store(Value(currentText), parent);
        // Cleared after each value because receiveText appends; otherwise the next value would
        // start with this text.
        currentText.clear();
    } else if (strcmp(name, "integer") == 0) {
        store(Value(integerFromText(currentText)), parent);
        currentText.clear();
    } else if (strcmp(name, "real") == 0) {
        store(Value(strtod(currentText.c_str(), nullptr)), parent);
        currentText.clear();
    }
    // Keeps the white space between elements out of currentText.
    state = State::None;
}

void DictMaker::receiveText(SAXParser* /*context*/, const char* text, size_t length) {
    switch (state) {
    case State::Key: currentKey.assign(text, length); break;
    case State::Integer:
    case State::Real:
    case State::String: currentText.append(text, length); break;
    default: break;
    }
}

void DictMaker::store(Value&& value, State parent) {
    // Values whose container has no storage match neither branch and are dropped.
    if (parent == State::Array && currentArray != nullptr) {
        currentArray->push_back(std::move(value));
    } else if (parent == State::Dict && currentDictionary != nullptr) {
        (*currentDictionary)[currentKey] = std::move(value);
    }
}

} // namespace kestrel
