// Reading and writing XML property lists.
#include "FileUtilsFixture.h"
#include "files/DictMaker.h"
#include "files/PlistWriter.h"
#include "files/SAXParser.h"
#include "tests/support/NativeLogRecorder.h"

#include <functional>

namespace kestrel::test {
namespace {

class PlistTest : public FileUtilsTest {};

// Hands the text over as a pointer and a length, so the size is stated apart from the text. An
// empty string goes in with length 0.
ValueMap parseMap(const std::string& xml) {
    return FileUtils::getInstance()->getValueMapFromData(xml.data(), static_cast<int>(xml.size()));
}

// The declaration has to be the very first thing in an XML document, so the body goes in after the
// opening tags with nothing put ahead of them.
std::string wrap(const std::string& body) { return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>"; }

TEST_F(PlistTest, ReadsEveryKindOfValue) {
    // One dict holds five keys, and the values under "d" and "e" are containers, so the size check
    // counts only the outer level: the key "f" belongs to the inner dict and must not show up
    // among the five.
    const ValueMap dict = parseMap(wrap(
        "<dict><key>a</key><integer>1</integer><key>b</key><real>2.5</real><key>c</key><true/>"
        "<key>d</key><array><string>x</string><string>y</string></array>"
        "<key>e</key><dict><key>f</key><false/></dict></dict>"));
    ASSERT_EQ(dict.size(), 5u);
    EXPECT_EQ(dict.at("a").type(), Value::Type::INTEGER);
    EXPECT_EQ(dict.at("a").toInt(), 1);
    EXPECT_EQ(dict.at("b").type(), Value::Type::DOUBLE);
    EXPECT_DOUBLE_EQ(dict.at("b").toDouble(), 2.5);
    EXPECT_EQ(dict.at("c").type(), Value::Type::BOOLEAN);
    EXPECT_TRUE(dict.at("c").toBool());
    // The type is asserted, not just expected, because the lines after it take a reference to the
    // contained list. A wrong type has to end the test before vectorRef or mapRef is called.
    ASSERT_EQ(dict.at("d").type(), Value::Type::VECTOR);
    ASSERT_EQ(dict.at("d").vectorRef().size(), 2u);
    EXPECT_EQ(dict.at("d").vectorRef()[1].toString(), "y");
    ASSERT_EQ(dict.at("e").type(), Value::Type::MAP);
    EXPECT_FALSE(dict.at("e").mapRef().at("f").toBool());
}

TEST_F(PlistTest, KeysAndEntitiesFollowTheDocument) {
    struct Case {
        const char* body;
        const char* key;
        const char* expected;
    };
    // The rows pin down loose input. A key without a value gives way to the next key, a repeated
    // key keeps its last value, and a second value with no key of its own replaces the one under
    // the current key. Integers stop at the first character that is not a digit, so "12abc" gives
    // 12, and 99999999999 is held at 2147483647, the largest 32-bit signed value.
    const Case cases[] = {
        {"<dict><key>a</key><key>b</key><string>v</string></dict>", "b", "v"},
        {"<dict><key>a</key><string>1</string><key>a</key><string>2</string></dict>", "a", "2"},
        {"<dict><key>a</key><string>1</string><string>2</string></dict>", "a", "2"},
        {"<dict><key>s</key><string>fish &amp; chips &lt;3</string></dict>", "s", "fish & chips <3"},
        {"<dict><key>s</key><string>\"q\" \\ 'x'</string></dict>", "s", "\"q\" \\ 'x'"},
        {"<dict><key>s</key><string></string></dict>", "s", ""},
        {"<dict><key>n</key><integer>12abc</integer></dict>", "n", "12"},
        {"<dict><key>n</key><integer>99999999999</integer></dict>", "n", "2147483647"},
    };
    for (const auto& c : cases) {
        const ValueMap dict = parseMap(wrap(c.body));
        // Asserting that the key is there first gives a readable failure with the document's text,
        // and the lookup with at() is reached only when it can succeed.
        ASSERT_EQ(dict.count(c.key), 1u) << c.body;
        EXPECT_EQ(dict.at(c.key).toString(), c.expected) << c.body;
    }
}

TEST_F(PlistTest, TopContainerOfTheOtherKindGivesNothing) {
    tree.write("array.plist", wrap("<array><dict><key>k</key><string>v</string></dict><string>s</string></array>"));
    tree.write("dict.plist", wrap("<dict><key>k</key><array><string>v</string></array></dict>"));
    EXPECT_TRUE(files->getValueMapFromFile("array.plist").empty());
    EXPECT_TRUE(files->getValueVectorFromFile("dict.plist").empty());
    // Shows that the file itself is readable: its two elements arrive through the list reader, so
    // the empty map above comes from the kind of the top container and not from a bad document.
    // The dict inside the array must not be taken for the top one either.
    EXPECT_EQ(files->getValueVectorFromFile("array.plist").size(), 2u);
    EXPECT_TRUE(files->getValueMapFromFile("missing.plist").empty());
    EXPECT_TRUE(files->getValueVectorFromFile("missing.plist").empty());
}

TEST_F(PlistTest, MalformedAndHostileDocumentsNeverCrash) {
    // For most of these documents it is enough that the call returns. The fourth holds a key given
    // twice, first with an array and then with a string, and a second top container after the
    // dict.
    const std::string documents[] = {
        "",
        "<plist><dict><key>a</key><string>unclosed",
        "not xml at all",
        wrap("<dict><key>k</key><array></array><key>k</key><string>x</string></dict>"
             "<array><string>y</string><dict><key>z</key><true/></dict></array>"),
        wrap("<array><dict><key>k</key><array></array></dict></array><dict><key>k</key><true/></dict>"),
        wrap("<string>outside</string><true/>"),
        std::string(2000, '<'),
    };
    for (const auto& xml : documents) {
        const ValueMap dict = parseMap(xml);
        // Picks out the one document whose result is fixed: the later string replaces the array
        // under "k", and the array that follows the dict must not disturb it.
        if (xml.find("<key>k</key><string>x") != std::string::npos) {
            ASSERT_EQ(dict.count("k"), 1u);
            EXPECT_EQ(dict.at("k").toString(), "x");
        }
    }
    // None of the 100000 arrays is closed. The parser has to give up on the depth or on the
    // missing end tags and return an empty map, without running out of stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    EXPECT_TRUE(parseMap(wrap(deep)).empty());
}

TEST_F(PlistTest, RoundTripsThroughAFile) {
    // This map is used twice, inside the list and directly under the root, so the same content is
    // written at two depths. Its text holds the characters that XML must escape.
    ValueMap inner;
    inner["flag"] = Value(false);
    inner["text"] = Value(std::string("a & b < c > d \"quoted\""));
    ValueVector list;
    list.emplace_back(Value(3));
    list.emplace_back(Value(std::string("")));
    list.emplace_back(Value(inner));
    ValueMap dict;
    dict["int"] = Value(-42);
    // 0.25 is exact in binary, so printing it as decimal text and reading it back can give an
    // equal value. A number such as 0.1 would make the comparison depend on rounding.
    dict["double"] = Value(0.25);
    dict["list"] = Value(list);
    dict["inner"] = Value(inner);
    // An empty map and, above, an empty string are included because an element without content
    // still has to come back as a value of its kind and not vanish.
    dict["empty"] = Value(ValueMap());
    const std::string path = tree.path("round.plist");
    ASSERT_TRUE(files->writeToFile(dict, path));
    const ValueMap back = files->getValueMapFromFile(path);
    EXPECT_EQ(Value(back), Value(dict));

    const std::string arrayPath = tree.path("array.plist");
    ASSERT_TRUE(files->writeValueVectorToFile(list, arrayPath));
    EXPECT_EQ(Value(files->getValueVectorFromFile(arrayPath)), Value(list));
}

TEST_F(PlistTest, PrintedForm) {
    ValueMap dict;
    dict["k"] = Value(1.5);
    const std::string text = plistTextOf(dict).value();
    // Searching backwards from position 0 can match only at the start of the text, so this checks
    // that the declaration comes first, not merely that it occurs.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_NE(text.find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<plist version=\"1.0\">"), std::string::npos);
    // Reals are printed with sixteen digits after the point, so 1.5 becomes 1.5000000000000000.
    EXPECT_NE(text.find("<real>1.5000000000000000</real>"), std::string::npos) << text;
    EXPECT_NE(text.find("        <key>k</key>"), std::string::npos) << "the root's children are at level two";

    ValueMap amp;
    amp["s"] = Value(std::string("a&b"));
    EXPECT_NE(plistTextOf(amp).value().find("<string>a&amp;b</string>"), std::string::npos);
}

TEST_F(PlistTest, KindsAPlistCannotHoldAreSkipped) {
    ValueMap dict;
    // An unsigned value has no plist element here. The key is still written but nothing follows
    // it, and the reader drops a key that gets no value, so the text reads back as an empty map.
    dict["u"] = Value(uint32_t(7));
    const std::string text = plistTextOf(dict).value();
    EXPECT_NE(text.find("<key>u</key>"), std::string::npos);
    EXPECT_EQ(text.find("<integer>"), std::string::npos);
    EXPECT_TRUE(parseMap(text).empty());
    // In a list, the empty value must not stop the writer or spoil its neighbour: the boolean next
    // to it is still written.
    EXPECT_NE(plistTextOf(ValueVector{Value(true), Value()}).value().find("<true/>"), std::string::npos);
}

// Lists and maps nested `levels` deep, alternating from a map at the top (or
// a list), each holding its level and then the next; the innermost holds a
// string in place of the next.
Value nestedValue(int levels, bool mapAtTop) {
    Value inner;
    // Builds from the inside out, so the value finished at level 1 is the outermost one and is
    // what the function returns.
    for (int level = levels; level >= 1; --level) {
        Value next = level == levels ? Value("end") : std::move(inner);
        // Odd levels take the same kind as the top and even levels the other. With three levels
        // and a map at the top, level 3 is a map holding "end", level 2 a list around it and level
        // 1 a map around that.
        if ((level % 2 == 1) == mapAtTop) {
            ValueMap map;
            map["level"] = Value(level);
            map["next"] = std::move(next);
            inner = Value(std::move(map));
        } else {
            ValueVector vector;
            vector.emplace_back(level);
            vector.push_back(std::move(next));
            inner = Value(std::move(vector));
        }
    }
    return inner;
}

TEST_F(PlistTest, WhatTheWriterAcceptsReadsBackEqualAndADeeperValueIsRefused) {
    using Write = std::function<bool(FileUtils*, const Value&, const std::string&)>;
    using Read = std::function<Value(FileUtils*, const std::string&)>;
    // Pairs each writing method with the reader that suits its top container, so one loop can run
    // the same checks over all three. The write function unwraps the Value into the map or list
    // that the method takes, so mapAtTop must agree with it.
    struct Writer {
        const char* name;
        bool mapAtTop;
        Write write;
        Read read;
    };
    const Read readMap = [](FileUtils* f, const std::string& path) { return Value(f->getValueMapFromFile(path)); };
    const Writer writers[] = {
        {"writeValueMapToFile", true,
         [](FileUtils* f, const Value& v, const std::string& p) { return f->writeValueMapToFile(v.mapRef(), p); },
         readMap},
        {"writeToFile", true,
         [](FileUtils* f, const Value& v, const std::string& p) { return f->writeToFile(v.mapRef(), p); }, readMap},
        {"writeValueVectorToFile", false,
         [](FileUtils* f, const Value& v, const std::string& p) { return f->writeValueVectorToFile(v.vectorRef(), p); },
         [](FileUtils* f, const std::string& path) { return Value(f->getValueVectorFromFile(path)); }},
    };
    for (const Writer& writer : writers) {
        // Tests the last depth that is accepted and the first that is refused. The limit is 96, as
        // the expected log text shows.
        for (const int levels : {maxValueNesting, maxValueNesting + 1}) {
            SCOPED_TRACE(std::string(writer.name) + " at " + std::to_string(levels) + " levels");
            const std::string path = tree.path(std::string(writer.name) + std::to_string(levels) + ".plist");
            const Value value = nestedValue(levels, writer.mapAtTop);
            // Made after the value is built and just before the write, and fresh in each round, so
            // the log holds only what this write and the reads after it report.
            NativeLogRecorder log;
            const bool written = writer.write(files, value, path);
            if (levels <= maxValueNesting) {
                ASSERT_TRUE(written);
                EXPECT_EQ(writer.read(files, path), value);
                // A map can also be parsed from memory, so the same bytes are checked through that
                // entry too. The root is cut from the front of the path because tree.read takes a
                // path relative to it.
                if (writer.mapAtTop) EXPECT_EQ(Value(parseMap(tree.read(path.substr(tree.root().size())))), value);
                EXPECT_EQ(log.text(), "");
            } else {
                EXPECT_FALSE(written);
                // The refusal must leave nothing on disk, not even a partly written file.
                EXPECT_FALSE(tree.exists(path.substr(tree.root().size())));
                EXPECT_TRUE(log.hasLine("FileUtils: plist " + path +
                                        " not written: its lists and maps nest deeper than 96 levels"))
                    << log.text();
            }
        }
    }
}

// `levels` containers of one kind ("dict" or "array"), a dict holding its
// next under a key; the innermost holds a string, or is empty (written as
// "<dict/>", which the XML reader takes one level deeper than a string).
std::string nestedDocument(int levels, const std::string& kind, bool leaf) {
    std::string open;
    std::string close;
    // Opens one container fewer than asked for, since the innermost is added below and counts as
    // the last level. Three arrays with a leaf give two opening tags, then an array around the
    // string, then two closing tags.
    for (int level = 1; level < levels; ++level) {
        open += "<" + kind + ">" + (kind == "dict" ? "<key>k</key>" : "");
        close = "</" + kind + ">" + close;
    }
    const std::string innermost =
        leaf ? "<" + kind + ">" + (kind == "dict" ? "<key>k</key>" : "") + "<string>x</string></" + kind + ">"
             : "<" + kind + "/>";
    return wrap(open + innermost + close);
}

TEST_F(PlistTest, ADocumentNestedDeeperThanTheWriterWritesIsNotReadAndTheLogNamesIt) {
    struct Case {
        int levels;
        bool leaf;
        bool read;
    };
    // Covers both sides of the writer's limit, each with a string and with an empty container
    // inside, then goes two and three levels past it. At 99 containers, the plist element around
    // them brings the document up to the XML reader's own limit of 100.
    const Case cases[] = {
        {maxValueNesting, true, true},       {maxValueNesting, false, true},      {maxValueNesting + 1, true, false},
        {maxValueNesting + 1, false, false}, {maxValueNesting + 2, false, false}, {maxValueNesting + 3, false, false},
    };
    for (const Case& c : cases) {
        for (const std::string kind : {"dict", "array"}) {
            SCOPED_TRACE(kind + " x " + std::to_string(c.levels) + (c.leaf ? " with a string" : " empty inside"));
            const std::string document = nestedDocument(c.levels, kind, c.leaf);
            // The kind, the depth and the ending letter make each name unique, for example
            // "dict96s.plist" and "dict96e.plist", so no case reads a file left by another.
            const std::string name = kind + std::to_string(c.levels) + (c.leaf ? "s" : "e") + ".plist";
            const std::string path = tree.write(name, document);
            NativeLogRecorder log;
            const Value read = kind == "dict" ? Value(files->getValueMapFromFile(name))
                                              : Value(files->getValueVectorFromFile(name));
            const Value fromData = Value(parseMap(document));
            if (c.read) {
                ASSERT_EQ(read.type(), kind == "dict" ? Value::Type::MAP : Value::Type::VECTOR);
                EXPECT_FALSE(kind == "dict" ? read.mapRef().empty() : read.vectorRef().empty());
                // parseMap asks for a map, so a document with an array at the top gives an empty
                // one even when it is read without trouble. The next check shows that this
                // mismatch is not logged.
                EXPECT_EQ(fromData.mapRef().empty(), kind != "dict");
                EXPECT_EQ(log.text(), "");
                continue;
            }
            EXPECT_TRUE(kind == "dict" ? read.mapRef().empty() : read.vectorRef().empty());
            EXPECT_TRUE(fromData.mapRef().empty());
            // The document was read twice, first from the file and then from memory, so there must
            // be exactly two lines, in that order. Only the first can name the path.
            const std::vector<std::string> lines = log.lines();
            ASSERT_EQ(lines.size(), 2u) << log.text();
            EXPECT_NE(lines[0].find(" " + path + " not read: "), std::string::npos) << lines[0];
            EXPECT_NE(lines[1].find(" plist data not read: "), std::string::npos) << lines[1];
            // Depth can be refused for the lists and maps or for the XML elements, so only the
            // words shared by both messages are compared.
            for (const std::string& line : lines) EXPECT_NE(line.find(" nest deeper than "), std::string::npos) << line;
        }
    }
    NativeLogRecorder log;
    std::string unclosed;
    for (int i = 0; i < 100000; ++i) unclosed += "<array>";
    EXPECT_TRUE(parseMap(wrap(unclosed)).empty());
    // The report must give the depth as the reason, although the document also lacks all its end
    // tags.
    EXPECT_TRUE(log.hasLine("SAXParser: plist data not read: its elements nest deeper than the XML reader's limit "
                            "of 100"))
        << log.text();
}

// n attributes a0="1" a1="1" ... written inside a start tag.
std::string attributes(int count) {
    std::string text;
    // The leading space lets the text follow an element's name directly, and the index keeps the
    // names apart, since XML does not allow an attribute twice in one element.
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"1\"";
    return text;
}

TEST_F(PlistTest, AnElementWithMoreAttributesThanAPlistCarriesIsRefusedBeforeParsing) {
    // Far more equals signs than the 64 attributes allowed, for use in places where they do not
    // stand for attributes.
    const std::string equals(1000, '=');
    const std::string body = "<dict><key>k</key><string>v</string></dict>";
    struct Case {
        std::string document;
        bool refused;
    };
    // The first rows sit at 64, 65 and far above the limit on the root, and the fourth puts 65 on
    // an inner element. The last two fill the declaration, the doctype, a comment, quoted values,
    // text and CDATA with equals signs. A plain count of those signs would refuse them, and so
    // would a scan that ends the tag at the ">" inside a quoted value.
    const Case cases[] = {
        {"<plist" + attributes(int(maxAttributesPerElement)) + ">" + body + "</plist>", false},
        {"<plist" + attributes(int(maxAttributesPerElement) + 1) + ">" + body + "</plist>", true},
        {"<plist" + attributes(100000) + ">" + body + "</plist>", true},
        {wrap("<dict><key>k</key><string" + attributes(int(maxAttributesPerElement) + 1) + ">v</string></dict>"),
         true},
        {"<?xml version=\"1.0\" " + equals + "?><!DOCTYPE plist " + equals + "><!-- " + equals + " --><plist a='" +
             equals + "' b=\">" + equals + "\">" + body + "</plist>",
         false},
        {wrap("<dict><key>k</key><string>v</string><key>t</key><string>" + equals + "<![CDATA[" + equals +
              "]]></string></dict>"),
         false},
    };
    for (const Case& c : cases) {
        // Cut to 200 characters because one of the documents carries 100000 attributes and would
        // flood the failure output.
        SCOPED_TRACE(c.document.substr(0, 200));
        NativeLogRecorder log;
        const ValueMap dict = parseMap(c.document);
        if (c.refused) {
            EXPECT_TRUE(dict.empty());
            EXPECT_TRUE(log.hasLine("SAXParser: plist data not read: an element carries more than 64 attributes"))
                << log.text();
        } else {
            ASSERT_EQ(dict.count("k"), 1u);
            EXPECT_EQ(dict.at("k").toString(), "v");
            EXPECT_EQ(log.text(), "");
        }
    }
    // Uses the document with 100000 attributes again, this time from a file, to show that the
    // message then names the path instead of "plist data".
    const std::string path = tree.write("attributes.plist", cases[2].document);
    NativeLogRecorder log;
    EXPECT_TRUE(files->getValueMapFromFile("attributes.plist").empty());
    EXPECT_TRUE(log.hasLine("SAXParser: " + path + " not read: an element carries more than 64 attributes"))
        << log.text();
}

TEST_F(PlistTest, WritingToAMissingFolderFails) {
    // The map is empty, so nothing in it can be the reason for the failure: the folder "nope" does
    // not exist and the write must not succeed by making it.
    EXPECT_FALSE(files->writeValueMapToFile(ValueMap(), tree.path("nope/out.plist")));
}

} // namespace
} // namespace kestrel::test
