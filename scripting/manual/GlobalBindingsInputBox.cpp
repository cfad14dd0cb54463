/*
 * Checks the script arguments for showing and moving the text-input box and hands them to
 * TextInputBox as native values. Showing is driven by a table: each row names a key, its kind, its
 * error message and the field it fills, and readOption applies one row to the script object. Both
 * converters read everything before they touch the box, so a refused call leaves it as it was.
 */
#include "scripting/manual/GlobalBindingsInputBox.h"

#include <string>

#include "app/TextInputBox.h"
#include "scripting/jswrapper/v8/Object.h"

namespace {

enum class OptionKind { String, Number, Boolean };

// One option of the options object and where it goes in the box's options.
struct InputBoxOption {
    const char* key;
    bool required;
    OptionKind kind;
    const char* message;
    // Just the one of these three member pointers that matches the row's kind is set. readOption
    // picks by kind without a null check, so a row whose kind and pointer disagree would write
    // through a null member pointer.
    std::string kestrel::TextInputBox::Options::*text;
    int32_t kestrel::TextInputBox::Options::*number;
    bool kestrel::TextInputBox::Options::*flag;
};

using Options = kestrel::TextInputBox::Options;

// Rows are checked in this order and the first bad one is reported: {defaultValue: "abc",
// multiple: true} stops at "maxLength is invalid!".
const InputBoxOption inputBoxOptions[] = {
    {"defaultValue", true, OptionKind::String, "defaultValue is invalid!", &Options::defaultValue, nullptr, nullptr},
    {"maxLength", true, OptionKind::Number, "maxLength is invalid!", nullptr, &Options::maxLength, nullptr},
    {"multiple", true, OptionKind::Boolean, "multiple is invalid!", nullptr, nullptr, &Options::multiple},
    {"confirmHold", false, OptionKind::Boolean, "confirmHold is invalid!", nullptr, nullptr, &Options::confirmHold},
    {"confirmType", false, OptionKind::String, "confirmType is invalid!", &Options::confirmType, nullptr, nullptr},
    {"inputType", false, OptionKind::String, "inputType is invalid!", &Options::inputType, nullptr, nullptr},
    {"originX", false, OptionKind::Number, "originX is invalid!", nullptr, &Options::originX, nullptr},
    {"originY", false, OptionKind::Number, "originY is invalid!", nullptr, &Options::originY, nullptr},
    {"width", false, OptionKind::Number, "width is invalid!", nullptr, &Options::width, nullptr},
    {"height", false, OptionKind::Number, "height is invalid!", nullptr, &Options::height, nullptr},
};

// Tests the type without coercion, so the string "12" is refused for maxLength.
bool hasKind(const se::Value& value, OptionKind kind) {
    switch (kind) {
    case OptionKind::String: return value.isString();
    case OptionKind::Number: return value.isNumber();
    case OptionKind::Boolean: return value.isBoolean();
    }
    return false;
}

// Reads one option; an absent optional one is skipped, anything else of the
// wrong kind is refused.
bool readOption(se::Object* object, const InputBoxOption& option, Options* options) {
    se::Value value;
    // A key set to undefined counts as absent, but null counts as present and has none of the
    // three kinds, so even an optional key holding null is refused.
    const bool present = object->getProperty(option.key, &value) && !value.isUndefined();
    if (!present && !option.required) return true;
    if (!present || !hasKind(value, option.kind)) return false;
    switch (option.kind) {
    case OptionKind::String: options->*option.text = value.toString(); break;
    case OptionKind::Number: options->*option.number = value.toInt32(); break;
    case OptionKind::Boolean: options->*option.flag = value.toBoolean(); break;
    }
    return true;
}

} // namespace

bool JSB_showInputBox(kit::Call& call) {
    if (!call.hasArgumentCount(1)) return false;
    const se::Value& argument = call.args()[0];
    if (!argument.isObject()) {
        call.reportPrecondition("options is invalid!");
        return false;
    }
    Options options;
    // Fills a local copy: a refusal part-way discards it, and skipped optional keys keep the
    // defaults of Options.
    for (const InputBoxOption& option : inputBoxOptions) {
        if (!readOption(argument.toObject(), option, &options)) {
            call.reportPrecondition(option.message);
            return false;
        }
    }
    kestrel::TextInputBox::open(options);
    return true;
}

bool JSB_updateInputBoxRect(kit::Call& call) {
    if (!call.hasArgumentCount(4)) return false;
    // Indexed like the arguments: (10, 20, "a", 40) fails at index 2 with "width is invalid!", and
    // moveTo is not reached.
    static const char* const messages[] = {"x is invalid!", "y is invalid!", "width is invalid!",
                                           "height is invalid!"};
    int32_t rect[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        const se::Value& value = call.args()[i];
        if (!value.isNumber()) {
            call.reportPrecondition(messages[i]);
            return false;
        }
        rect[i] = value.toInt32();
    }
    kestrel::TextInputBox::moveTo(rect[0], rect[1], rect[2], rect[3]);
    return true;
}
