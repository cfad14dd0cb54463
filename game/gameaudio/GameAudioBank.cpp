/*
 * Turns the JSON text of a sound bank into a SoundBank, or refuses it at the first thing that does
 * not fit. parseSoundBank walks the document section by section and hands sounds to readSound and
 * actions to readAction; values are pulled through one Reader, which checks their types and writes
 * the reason for a refusal into the caller's error text. checkReferences runs last, when the sound
 * and event maps are full. On failure the bank keeps what was read up to then, so the caller
 * passes a fresh one and drops it on false.
 */
#include "game/gameaudio/GameAudioBank.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>

namespace kestrel::gameaudio {
namespace {

using rapidjson::Value;

// Checked before the parser runs, so an oversized text costs no parsing. The limit is 16777216
// bytes, and a text of exactly that size still passes.
constexpr size_t maxBankBytes = 16 * 1024 * 1024;
// Applies to each list read through Reader::array by itself, a sound's markers included, and not
// to their sum.
constexpr size_t maxEntries = 10000;

// Reads members of a JSON object with one convention: false means refused, with the error text
// set. For an optional text or number that is absent the result is true and the output keeps the
// default its owner gave it.
class Reader {
public:
    explicit Reader(std::string* error) : error(error) {}

    // Returns false so that a check can set the message and leave in one statement. The error
    // pointer is written without a test, so it must not be null.
    bool fail(const std::string& where, const std::string& what) {
        *error = where + ": " + what;
        return false;
    }
    // A required text must be present and not empty; an optional one may be either absent or
    // empty.
    bool text(const Value& object, const char* key, const std::string& where, std::string* out, bool required) {
        auto found = object.FindMember(key);
        if (found == object.MemberEnd()) return required ? fail(where, std::string("\"") + key + "\" is missing") : true;
        if (!found->value.IsString()) return fail(where, std::string("\"") + key + "\" is not a text");
        *out = found->value.GetString();
        if (required && out->empty()) return fail(where, std::string("\"") + key + "\" is empty");
        return true;
    }
    // An absent number is not an error: *out stays as it was, which is how a volume stays 1.0 and
    // a parameter's max stays 100.
    bool number(const Value& object, const char* key, const std::string& where, double* out) {
        auto found = object.FindMember(key);
        if (found == object.MemberEnd()) return true;
        // Integers count as numbers too, so 1 and 1.0 are read alike.
        if (!found->value.IsNumber() || !std::isfinite(found->value.GetDouble())) {
            return fail(where, std::string("\"") + key + "\" is not a number");
        }
        *out = found->value.GetDouble();
        return true;
    }
    // The array under the key (absent is an empty array).
    bool array(const Value& object, const char* key, const std::string& where, const Value** out) {
        // Static, because callers use the pointer after this method has returned. With it they can
        // loop over the result without a test for null.
        static const Value empty(rapidjson::kArrayType);
        auto found = object.FindMember(key);
        *out = &empty;
        if (found == object.MemberEnd()) return true;
        if (!found->value.IsArray()) return fail(where, std::string("\"") + key + "\" is not a list");
        if (found->value.Size() > maxEntries) return fail(where, std::string("\"") + key + "\" is too long");
        *out = &found->value;
        return true;
    }
    // Appends to *out without clearing it, so the caller passes an empty vector.
    bool texts(const Value& object, const char* key, const std::string& where, std::vector<std::string>* out) {
        const Value* list = nullptr;
        if (!array(object, key, where, &list)) return false;
        for (const Value& item : list->GetArray()) {
            if (!item.IsString()) return fail(where, std::string("\"") + key + "\" holds something that is not a text");
            out->push_back(item.GetString());
        }
        return true;
    }

private:
    std::string* error;
};

// A relative path that stays inside the bank's folder.
bool isInsideFolder(const std::string& path) {
    // Backslashes are refused anywhere in the path, because Windows takes them as separators too
    // and the split below looks only for '/'.
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
    size_t start = 0;
    // Each part between slashes is judged alone, so "a..b/c.ogg" passes while "a/../c.ogg" fails
    // at its second part. The <= lets a round run after a final slash: for "a/" start becomes 2,
    // equal to the size, the part is empty and the path is refused.
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == ".." || part.empty()) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

// The name is read first, because the later messages use it to say which sound they are about.
bool readSound(Reader& reader, const Value& item, const std::string& folder, SoundBank* bank) {
    if (!item.IsObject()) return reader.fail("sounds", "an entry is not an object");
    BankSound sound;
    if (!reader.text(item, "name", "sounds", &sound.name, true)) return false;
    const std::string where = "sound " + sound.name;
    std::string file;
    if (!reader.text(item, "file", where, &file, true)) return false;
    if (!isInsideFolder(file)) return reader.fail(where, "the file " + file + " is not inside the bank's folder");
    // The folder already ends in '/', so the two are simply joined. The engine also uses this path
    // as the key of the decoded buffer, so entries with the same path share one.
    sound.file = folder + file;
    double volume = 1.0;
    if (!reader.number(item, "volume", where, &volume)) return false;
    if (volume < 0 || volume > 4) return reader.fail(where, "the volume is outside 0..4");
    sound.volume = float(volume);
    auto loop = item.FindMember("loop");
    if (loop != item.MemberEnd()) {
        if (!loop->value.IsBool()) return reader.fail(where, "\"loop\" is not true or false");
        sound.loop = loop->value.GetBool();
    }
    if (!reader.text(item, "rtpc", where, &sound.rtpc, false)) return false;
    const Value* markers = nullptr;
    if (!reader.array(item, "markers", where, &markers)) return false;
    // Markers stay in list order. The engine walks them in that order, so a marker waits for those
    // listed before it even when its own time is earlier.
    for (const Value& marker : markers->GetArray()) {
        if (!marker.IsObject()) return reader.fail(where, "a marker is not an object");
        BankMarker entry;
        if (!reader.text(marker, "label", where, &entry.label, false)) return false;
        if (!reader.number(marker, "time", where, &entry.time)) return false;
        if (entry.time < 0) return reader.fail(where, "a marker has a negative time");
        sound.markers.push_back(entry);
    }
    // emplace leaves the first entry in place and reports false for a second one with the same
    // name.
    if (!bank->sounds.emplace(sound.name, sound).second) return reader.fail(where, "the name is used twice");
    return true;
}

// Fills the fields that the type uses and leaves the others at their defaults. The delay is common
// to all types, so it is read before the type is told apart.
bool readAction(Reader& reader, const Value& item, const std::string& where, BankAction* action) {
    if (!item.IsObject()) return reader.fail(where, "an action is not an object");
    std::string type;
    if (!reader.text(item, "type", where, &type, true)) return false;
    if (!reader.number(item, "delay", where, &action->delay)) return false;
    if (action->delay < 0 || action->delay > 3600) return reader.fail(where, "the delay is outside 0..3600 s");
    if (type == "play") {
        action->type = BankAction::Type::Play;
        // All three are optional here, because it is their combination that counts, and the two
        // checks further down judge that.
        if (!reader.text(item, "sound", where, &action->sound, false) ||
            !reader.text(item, "switch", where, &action->switchGroup, false) ||
            !reader.text(item, "state", where, &action->stateGroup, false)) {
            return false;
        }
        // Maps a switch or state value to a sound name, such as {"snow": "stepSnow"}. If a key is
        // repeated, the last one stands.
        auto choices = item.FindMember("sounds");
        if (choices != item.MemberEnd()) {
            if (!choices->value.IsObject()) return reader.fail(where, "\"sounds\" is not an object");
            for (auto& choice : choices->value.GetObject()) {
                if (!choice.value.IsString()) return reader.fail(where, "a choice in \"sounds\" is not a text");
                action->choices[choice.name.GetString()] = choice.value.GetString();
            }
        }
        // A sound and choices may both be given: the sound is then what chooseSoundLocked falls
        // back on when no choice fits.
        if (action->sound.empty() && action->choices.empty()) return reader.fail(where, "a play action names no sound");
        // The two sides are equal when both group names are given or both are missing. With only
        // "switch" given the test is false == true, so the action passes.
        if (!action->choices.empty() && action->switchGroup.empty() == action->stateGroup.empty()) {
            return reader.fail(where, "a play action with choices needs exactly one of \"switch\" and \"state\"");
        }
        return true;
    }
    // Here "state" is the value to set and "group" names the state group, whereas in a play action
    // "state" names the group.
    if (type == "setState") {
        action->type = BankAction::Type::SetState;
        return reader.text(item, "group", where, &action->stateGroup, true) &&
               reader.text(item, "state", where, &action->state, true);
    }
    // The event name is not checked against this bank. The engine looks it up over the loaded
    // banks when the action runs, so it may belong to another one.
    if (type == "stop" || type == "pause" || type == "resume") {
        action->type = type == "stop" ? BankAction::Type::Stop
                                      : type == "pause" ? BankAction::Type::Pause : BankAction::Type::Resume;
        return reader.text(item, "event", where, &action->event, true);
    }
    return reader.fail(where, "unknown action type " + type);
}

// Every sound that an action names exists in the bank.
bool checkReferences(Reader& reader, const SoundBank& bank) {
    for (const auto& [name, event] : bank.events) {
        for (const BankAction& action : event.actions) {
            if (action.type != BankAction::Type::Play) continue;
            // An action with choices may leave its own sound empty, so an empty name is not looked
            // up here. Each sound among the choices has to exist.
            if (!action.sound.empty() && bank.sounds.count(action.sound) == 0) {
                return reader.fail("event " + name, "unknown sound " + action.sound);
            }
            for (const auto& [choice, sound] : action.choices) {
                if (bank.sounds.count(sound) == 0) return reader.fail("event " + name, "unknown sound " + sound);
            }
        }
    }
    return true;
}

} // namespace

bool parseSoundBank(const std::string& text, const std::string& folder, SoundBank* bank, std::string* error) {
    Reader reader(error);
    if (text.size() > maxBankBytes) return reader.fail("bank", "the file is larger than 16 MiB");
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError()) {
        return reader.fail("bank", std::string("not JSON at byte ") + std::to_string(document.GetErrorOffset()) + ": " +
                                       rapidjson::GetParseError_En(document.GetParseError()));
    }
    // Valid JSON may also be a bare list or number, and member lookups need an object.
    if (!document.IsObject()) return reader.fail("bank", "the top level is not an object");
    if (!reader.text(document, "bank", "bank", &bank->name, false)) return false;
    const Value* list = nullptr;
    if (!reader.array(document, "sounds", "bank", &list)) return false;
    for (const Value& item : list->GetArray()) {
        if (!readSound(reader, item, folder, bank)) return false;
    }
    if (!reader.array(document, "events", "bank", &list)) return false;
    for (const Value& item : list->GetArray()) {
        if (!item.IsObject()) return reader.fail("events", "an entry is not an object");
        BankEvent event;
        if (!reader.text(item, "name", "events", &event.name, true)) return false;
        const Value* actions = nullptr;
        // An event without "actions" is accepted and simply has none.
        if (!reader.array(item, "actions", "event " + event.name, &actions)) return false;
        for (const Value& actionItem : actions->GetArray()) {
            BankAction action;
            if (!readAction(reader, actionItem, "event " + event.name, &action)) return false;
            event.actions.push_back(action);
        }
        if (!bank->events.emplace(event.name, event).second) return reader.fail("event " + event.name, "used twice");
    }
    // Both sections have the same shape, and the section's name is also the member that holds a
    // group's values, as in {"states": [{"group": "weather", "states": ["rain", "sun"]}]}.
    for (const char* key : {"states", "switches"}) {
        if (!reader.array(document, key, "bank", &list)) return false;
        auto& groups = std::string(key) == "states" ? bank->stateGroups : bank->switchGroups;
        for (const Value& item : list->GetArray()) {
            if (!item.IsObject()) return reader.fail(key, "an entry is not an object");
            std::string group;
            std::vector<std::string> values;
            if (!reader.text(item, "group", key, &group, true) || !reader.texts(item, key, key, &values)) return false;
            // A group that is listed again replaces the values of the earlier entry; the two are
            // not merged.
            groups[group] = values;
        }
    }
    if (!reader.array(document, "rtpcs", "bank", &list)) return false;
    for (const Value& item : list->GetArray()) {
        if (!item.IsObject()) return reader.fail("rtpcs", "an entry is not an object");
        BankParameter parameter;
        // The chain runs from left to right, so the name is filled in before it serves as the
        // place in the messages about the numbers.
        if (!reader.text(item, "name", "rtpcs", &parameter.name, true) ||
            !reader.number(item, "min", parameter.name, &parameter.min) ||
            !reader.number(item, "max", parameter.name, &parameter.max) ||
            !reader.number(item, "default", parameter.name, &parameter.defaultValue)) {
            return false;
        }
        // Keeps the range above zero, because gainLocked divides by max - min. The defaults count
        // as well: an entry that sets only min to 100 is refused, since max stays 100.
        if (!(parameter.max > parameter.min)) return reader.fail("rtpc " + parameter.name, "max is not above min");
        bank->parameters[parameter.name] = parameter;
    }
    if (!reader.array(document, "triggers", "bank", &list)) return false;
    for (const Value& item : list->GetArray()) {
        if (!item.IsObject()) return reader.fail("triggers", "an entry is not an object");
        std::string name, event;
        if (!reader.text(item, "name", "triggers", &name, true) || !reader.text(item, "event", "trigger", &event, true)) {
            return false;
        }
        // The event is kept as a name only; it is looked up when the trigger is posted.
        bank->triggers[name] = event;
    }
    return checkReferences(reader, *bank);
}

} // namespace kestrel::gameaudio
