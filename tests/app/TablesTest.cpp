/*
 * Checks lookup and parsing functions of the app against values written out here. Several tests
 * loop over a table and name the input when an expectation fails, so one wrong row does not hide
 * the others. The tests themselves open no window or GL context; the locale test alone changes the
 * process environment.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "app/Application.h"
#include "app/Configuration.h"
#include "app/Device.h"
#include "app/DesktopView.h"
#include "app/GlEntryPoints.h"
#include "app/KeyCodes.h"
#include "app/LaunchLink.h"

using namespace kestrel;

// Several keypad and right-hand keys stay distinct from their twins by an offset: keypad 0 is 48 +
// 10000 = 10048, right Shift 16 + 20000 = 20016. A key without a code gives -1, and so do 64 and
// 95, numbers GLFW gives to no key.
TEST(KeyCodes, GlfwKeysToScriptCodes) {
    const std::pair<int, int32_t> cases[] = {
        {GLFW_KEY_SPACE, 32}, {GLFW_KEY_0, 48}, {GLFW_KEY_9, 57}, {GLFW_KEY_A, 65}, {GLFW_KEY_Z, 90},
        {GLFW_KEY_APOSTROPHE, 222}, {GLFW_KEY_COMMA, 188}, {GLFW_KEY_MINUS, 189}, {GLFW_KEY_PERIOD, 190},
        {GLFW_KEY_SLASH, 191}, {GLFW_KEY_SEMICOLON, 186}, {GLFW_KEY_EQUAL, 187}, {GLFW_KEY_LEFT_BRACKET, 219},
        {GLFW_KEY_BACKSLASH, 220}, {GLFW_KEY_RIGHT_BRACKET, 221}, {GLFW_KEY_GRAVE_ACCENT, 192},
        {GLFW_KEY_ESCAPE, 27}, {GLFW_KEY_ENTER, 13}, {GLFW_KEY_TAB, 9}, {GLFW_KEY_BACKSPACE, 8},
        {GLFW_KEY_DELETE, 46}, {GLFW_KEY_RIGHT, 39}, {GLFW_KEY_LEFT, 37}, {GLFW_KEY_DOWN, 40}, {GLFW_KEY_UP, 38},
        {GLFW_KEY_PAGE_UP, 33}, {GLFW_KEY_PAGE_DOWN, 34}, {GLFW_KEY_HOME, 36}, {GLFW_KEY_END, 35},
        {GLFW_KEY_CAPS_LOCK, 20}, {GLFW_KEY_NUM_LOCK, 12}, {GLFW_KEY_F1, 112}, {GLFW_KEY_F5, 116},
        {GLFW_KEY_F12, 123}, {GLFW_KEY_F13, 124}, {GLFW_KEY_KP_0, 10048}, {GLFW_KEY_KP_5, 10053},
        {GLFW_KEY_KP_9, 10057}, {GLFW_KEY_KP_DECIMAL, 110}, {GLFW_KEY_KP_DIVIDE, 111},
        {GLFW_KEY_KP_MULTIPLY, 106}, {GLFW_KEY_KP_SUBTRACT, 109}, {GLFW_KEY_KP_ADD, 107},
        {GLFW_KEY_KP_ENTER, 20013}, {GLFW_KEY_LEFT_SHIFT, 16}, {GLFW_KEY_LEFT_CONTROL, 17},
        {GLFW_KEY_LEFT_ALT, 18}, {GLFW_KEY_LEFT_SUPER, 91}, {GLFW_KEY_RIGHT_SHIFT, 20016},
        {GLFW_KEY_RIGHT_CONTROL, 20017}, {GLFW_KEY_RIGHT_ALT, 20018}, {GLFW_KEY_RIGHT_SUPER, 93},
        {GLFW_KEY_MENU, 20093},
        // Keys without a code.
        {GLFW_KEY_INSERT, -1}, {GLFW_KEY_SCROLL_LOCK, -1}, {GLFW_KEY_PRINT_SCREEN, -1}, {GLFW_KEY_PAUSE, -1},
        {GLFW_KEY_F14, -1}, {GLFW_KEY_F25, -1}, {GLFW_KEY_KP_EQUAL, -1}, {GLFW_KEY_UNKNOWN, -1},
        {GLFW_KEY_WORLD_1, -1}, {64, -1}, {95, -1},
    };
    for (const auto& [key, code] : cases) EXPECT_EQ(keyCodeForGlfwKey(key), code) << "GLFW key " << key;
}

TEST(KeyCodes, MouseButtons) {
    // GLFW numbers right 1 and middle 2; the codes expected here are the other way round, so the
    // number cannot be passed through.
    EXPECT_EQ(mouseButtonForGlfwButton(GLFW_MOUSE_BUTTON_LEFT), 0);
    EXPECT_EQ(mouseButtonForGlfwButton(GLFW_MOUSE_BUTTON_MIDDLE), 1);
    EXPECT_EQ(mouseButtonForGlfwButton(GLFW_MOUSE_BUTTON_RIGHT), 2);
    EXPECT_EQ(mouseButtonForGlfwButton(GLFW_MOUSE_BUTTON_4), 3);
}

TEST(SurfaceFormat, BitsOfCodes) {
    struct Colour { int32_t code; int r, g, b, a; };
    // Code 7 yields zero bits in every channel; it does not fall back to format 0.
    for (const Colour& c : {Colour{0, 8, 8, 8, 0}, Colour{1, 5, 6, 5, 0}, Colour{2, 8, 8, 8, 8}, Colour{7, 0, 0, 0, 0}}) {
        const ColourBits bits = colourBitsOf(c.code);
        EXPECT_EQ(bits.red, c.r);
        EXPECT_EQ(bits.green, c.g);
        EXPECT_EQ(bits.blue, c.b);
        EXPECT_EQ(bits.alpha, c.a) << c.code;
    }
    struct Depth { int32_t code; int depth, stencil; };
    for (const Depth& d : {Depth{0, 0, 0}, Depth{1, 16, 0}, Depth{2, 24, 0}, Depth{3, 32, 0}, Depth{4, 24, 8},
                           Depth{5, 32, 8}, Depth{6, 0, 8}, Depth{9, 0, 0}}) {
        const DepthStencilBits bits = depthStencilBitsOf(d.code);
        EXPECT_EQ(bits.depth, d.depth) << d.code;
        EXPECT_EQ(bits.stencil, d.stencil) << d.code;
    }
}

// nb, nn and no share 13, so a number does not lead back to one code. A language without a number
// of its own, such as sv, gets 0 like en.
TEST(Language, NumbersOfCodes) {
    const std::pair<const char*, int32_t> cases[] = {
        {"zh", 1}, {"fr", 2}, {"it", 3}, {"de", 4}, {"es", 5}, {"nl", 6}, {"ru", 7}, {"ko", 8}, {"ja", 9},
        {"hu", 10}, {"pt", 11}, {"ar", 12}, {"nb", 13}, {"nn", 13}, {"no", 13}, {"pl", 14}, {"tr", 15},
        {"uk", 16}, {"ro", 17}, {"bg", 18}, {"en", 0}, {"sv", 0}, {"", 0},
    };
    for (const auto& [code, number] : cases) EXPECT_EQ(languageNumberForCode(code), number) << code;
}

TEST(Language, FromLocaleEnvironment) {
    struct Case { const char* lang; int32_t number; const char* code; };
    const Case cases[] = {{"de_DE.UTF-8", 4, "de"}, {"zh_CN.UTF-8", 1, "zh"}, {"C", 0, "en"}, {"en_GB", 0, "en"},
                          {"sv_SE", 0, "sv"}};
    // Both variables take precedence over LANG in a POSIX locale lookup, so a value set on the
    // machine could hide the cases below.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(Application::getCurrentLanguage(), c.number) << c.lang;
        // Number and code are separate answers: sv_SE has number 0 like English but keeps the code
        // sv.
        EXPECT_EQ(Application::getCurrentLanguageCode(), c.code) << c.lang;
    }
    unsetenv("LANG");
}

TEST(Configuration, CapabilitiesFromExtensionsAndFormats) {
    // ETC2 needs both 0x9274 and 0x9278 in the list; one of them beside another format is not
    // enough.
    const int32_t bothEtc2[] = {0x83F0, 0x9274, 0x9278};
    const int32_t oneEtc2[] = {0x9274, 0x83F0};
    EXPECT_TRUE(capabilitiesFrom(nullptr, bothEtc2, 3).supportsETC2);
    EXPECT_FALSE(capabilitiesFrom(nullptr, oneEtc2, 2).supportsETC2);

    // NPOT textures and standard derivatives are reported even when the driver lists nothing.
    const GlCapabilities none = capabilitiesFrom(nullptr, nullptr, 0);
    EXPECT_FALSE(none.supportsPVRTC || none.supportsBGRA8888 || none.supportsFloatTexture);
    EXPECT_TRUE(none.supportsNPOT && none.supportsStandardDerivatives);

    const GlCapabilities all = capabilitiesFrom(
        "GL_ARB_texture_float GL_IMG_texture_compression_pvrtc GL_IMG_texture_format_BGRA8888", nullptr, 0);
    EXPECT_TRUE(all.supportsPVRTC);
    EXPECT_TRUE(all.supportsBGRA8888);  // the longer name contains the searched one
    EXPECT_TRUE(all.supportsFloatTexture);
}

TEST(GlEntryPoints, FramebufferSource) {
    EXPECT_EQ(chooseFramebufferSource(true, nullptr), FramebufferSource::Core);
    // The EXT name stands first in the string, yet ARB is chosen: the preference does not follow
    // the order of listing.
    EXPECT_EQ(chooseFramebufferSource(false, "GL_EXT_framebuffer_object GL_ARB_framebuffer_object"),
              FramebufferSource::ArbExtension);
    EXPECT_EQ(chooseFramebufferSource(false, "GL_EXT_framebuffer_object"), FramebufferSource::ExtExtension);
    EXPECT_EQ(chooseFramebufferSource(false, "GL_ARB_texture_float"), FramebufferSource::None);
    EXPECT_EQ(chooseFramebufferSource(false, nullptr), FramebufferSource::None);
}

TEST(Device, DpiAndFixedAnswers) {
    // Pixels over millimetres times 25.4: 1920 / 508 * 25.4 = 96, and 2560 / 340 * 25.4 = 191.2,
    // which becomes 191.
    EXPECT_EQ(dpiOfScreen(1920, 508), 96);
    EXPECT_EQ(dpiOfScreen(2560, 340), 191);
    EXPECT_EQ(dpiOfScreen(1920, 0), 96);  // no physical size reported
    EXPECT_EQ(Device::getDeviceModel(), "Windows");
    EXPECT_EQ(Device::getNetworkType(), 1);
    const DeviceMotionValue& motion = Device::getDeviceMotionValue();
    EXPECT_EQ(&motion, &Device::getDeviceMotionValue());
    EXPECT_EQ(motion.accelerationX, 0.0f);
    EXPECT_EQ(motion.rotationRateGamma, 0.0f);
}

TEST(LaunchLink, ArgumentAndLoggedForm) {
    // The first element is the program's name, so a list of one holds no link. Elements after the
    // second are ignored.
    EXPECT_FALSE(launchLinkOf({"kestrel"}).has_value());
    EXPECT_EQ(launchLinkOf({"kestrel", ""}), std::optional<std::string>(""));
    EXPECT_EQ(launchLinkOf({"kestrel", "vodivizarev://a", "b"}), std::optional<std::string>("vodivizarev://a"));
    const std::pair<const char*, const char*> cases[] = {
        {"vodivizarev://login?code=secret", "vodivizarev://login"},
        {"vodivizarev://room/7#token=x", "vodivizarev://room/7"},
        {"vodivizarev://a#b?c", "vodivizarev://a"},
        {"vodivizarev://plain", "vodivizarev://plain"},
        {"", ""},
    };
    // The logged form ends at whichever of ? and # comes first, which keeps a code or token out of
    // the log.
    for (const auto& [link, logged] : cases) EXPECT_EQ(linkForLog(link), logged) << link;
}
