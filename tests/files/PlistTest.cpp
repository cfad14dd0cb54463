// Reading and writing XML property lists.
#include "FileUtilsFixture.h"
#include "files/DictMaker.h"
#include "files/PlistWriter.h"

namespace kestrel::test {
namespace {

class PlistTest : public FileUtilsTest {};

ValueMap parseMap(const std::string& xml) {
    return FileUtils::getInstance()->getValueMapFromData(xml.data(), static_cast<int>(xml.size()));
}

std::string wrap(const std::string& body) { return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>"; }

TEST_F(PlistTest, ReadsEveryKindOfValue) {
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
        ASSERT_EQ(dict.count(c.key), 1u) << c.body;
        EXPECT_EQ(dict.at(c.key).toString(), c.expected) << c.body;
    }
}

TEST_F(PlistTest, TopContainerOfTheOtherKindGivesNothing) {
    tree.write("array.plist", wrap("<array><dict><key>k</key><string>v</string></dict><string>s</string></array>"));
    tree.write("dict.plist", wrap("<dict><key>k</key><array><string>v</string></array></dict>"));
    EXPECT_TRUE(files->getValueMapFromFile("array.plist").empty());
    EXPECT_TRUE(files->getValueVectorFromFile("dict.plist").empty());
    EXPECT_EQ(files->getValueVectorFromFile("array.plist").size(), 2u);
    EXPECT_TRUE(files->getValueMapFromFile("missing.plist").empty());
    EXPECT_TRUE(files->getValueVectorFromFile("missing.plist").empty());
}

TEST_F(PlistTest, MalformedAndHostileDocumentsNeverCrash) {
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
        if (xml.find("<key>k</key><string>x") != std::string::npos) {
            ASSERT_EQ(dict.count("k"), 1u);
            EXPECT_EQ(dict.at("k").toString(), "x");
        }
    }
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    EXPECT_TRUE(parseMap(wrap(deep)).empty());
}

TEST_F(PlistTest, RoundTripsThroughAFile) {
    ValueMap inner;
    inner["flag"] = Value(false);
    inner["text"] = Value(std::string("a & b < c > d \"quoted\""));
    ValueVector list;
    list.emplace_back(Value(3));
    list.emplace_back(Value(std::string("")));
    list.emplace_back(Value(inner));
    ValueMap dict;
    dict["int"] = Value(-42);
    dict["double"] = Value(0.25);
    dict["list"] = Value(list);
    dict["inner"] = Value(inner);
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
    const std::string text = plistTextOf(dict);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_NE(text.find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<plist version=\"1.0\">"), std::string::npos);
    EXPECT_NE(text.find("<real>1.5000000000000000</real>"), std::string::npos) << text;
    EXPECT_NE(text.find("        <key>k</key>"), std::string::npos) << "the root's children are at level two";

    ValueMap amp;
    amp["s"] = Value(std::string("a&b"));
    EXPECT_NE(plistTextOf(amp).find("<string>a&amp;b</string>"), std::string::npos);
}

TEST_F(PlistTest, KindsAPlistCannotHoldAreSkipped) {
    ValueMap dict;
    dict["u"] = Value(uint32_t(7));
    const std::string text = plistTextOf(dict);
    EXPECT_NE(text.find("<key>u</key>"), std::string::npos);
    EXPECT_EQ(text.find("<integer>"), std::string::npos);
    EXPECT_TRUE(parseMap(text).empty());
    EXPECT_NE(plistTextOf(ValueVector{Value(true), Value()}).find("<true/>"), std::string::npos);
}

TEST_F(PlistTest, WritingToAMissingFolderFails) {
    EXPECT_FALSE(files->writeValueMapToFile(ValueMap(), tree.path("nope/out.plist")));
}

} // namespace
} // namespace kestrel::test
