// Compiled into every test program: when the X display is missing, the first failure says so.
// Without a display each window test fails on its own terms (a screen mode refused, a frame of
// zeros, an xdotool call that failed), which does not point at the cause.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Why no X server can be reached at $DISPLAY, or empty when one may be. A local display ":N" or
// ":N.S" is looked up by its socket; any other name is taken on trust.
std::string missingDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        return "DISPLAY is not set";
    }
    const std::string name = display;
    if (name[0] != ':') {
        return "";
    }
    const std::string number = name.substr(1, name.find('.') - 1);
    const std::string socket = "/tmp/.X11-unix/X" + number;
    std::error_code error;
    if (!std::filesystem::exists(socket, error)) {
        return "DISPLAY is " + name + " but no X server listens there (no " + socket + ")";
    }
    return "";
}

class DisplayNotice : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (told_ || !result.failed()) {
            return;
        }
        told_ = true;
        const std::string missing = missingDisplay();
        if (!missing.empty()) {
            std::fprintf(stderr,
                         "\n*** %s: the window, graphics and input tests need an X display.\n"
                         "*** Run tools/test (it starts its own Xvfb), or start one first:\n"
                         "***   Xvfb :99 -screen 0 1280x1024x24 & export DISPLAY=:99\n\n",
                         missing.c_str());
        }
    }

    // Again under the summary, where a reader of a long run looks first.
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        const std::string missing = told_ && unit.Failed() ? missingDisplay() : "";
        if (!missing.empty()) {
            std::fprintf(stderr, "*** %s: these failures may come from the missing X display.\n",
                         missing.c_str());
        }
    }

    bool told_ = false;
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DisplayNotice);
    return true;
}();

}  // namespace
