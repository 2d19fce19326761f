/*
 * Drives the keyboard class without a window by calling its static key and character callbacks
 * directly, then checks what getKey() and wasKeyTapped() report. The fixture cases share one
 * keyboard instance, so its state is reset before and after each of them, while the mapping cases
 * use static conversions and need no reset. Presses reach the buffer through the repeat thread, so
 * a case either sleeps for settle_ms before draining, or stops the thread, feeds a batch of events
 * and starts it again. The timing cases compare the moments at which copies are read with the
 * class's own delay and interval constants.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <ravoved/foundation/thread.h>
#include <ravoved/foundation/timer.h>
#include <ravoved/input/glgfxkeyboard.h>

namespace Mivo {
namespace {

// One instance serves the whole process, so a held key, buffered key or tap left by one case would
// show up in the next.
GlGfxKeyboard& keyboard = *GlGfxKeyboard::getInstance();
constexpr int press = GlGfxKeyboard::pressed;
constexpr int release = GlGfxKeyboard::released;
// A few repeat-thread passes: long enough for the thread to have looked at the held key.
constexpr unsigned int settle_ms = 60;

// Relies on getKey() returning MIVO_KEY_NONE at once when the buffer is empty. The keys come out
// in the order they were buffered. While a key is held, the thread may add more copies after this
// returns.
std::vector<int> drainKeys() {
    std::vector<int> keys;
    for (int key = keyboard.getKey(); key != MIVO_KEY_NONE; key = keyboard.getKey()) {
        keys.push_back(key);
    }
    return keys;
}

// Starts each case from the keyboard's reset state and leaves it there: no held key, an empty
// buffer, no tap, the repeat thread running.
void resetKeyboard() {
    // Stopping forgets the held key but keeps the buffer, so the drain has to come after it.
    // Draining first would let the thread add another copy of a held key before it stops.
    keyboard.stop();
    keyboard.start();
    drainKeys();
    // Asking is the way to forget a tap, so each code is asked once and the answer ignored. GLFW
    // codes can be passed as they are, as the conversion leaves values such as GLFW_KEY_LEFT_SHIFT
    // unchanged.
    for (int key = 0; key <= GLFW_KEY_LAST; ++key) {
        keyboard.wasKeyTapped(key);
    }
}

// The reset after a case matters when an ASSERT leaves the body early with a key still down:
// TearDown still runs and ends the repeating.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { resetKeyboard(); }
    void TearDown() override { resetKeyboard(); }
};

struct TimedKey {
    int key;
    double seconds;  // after the press
};

// Reads keys as they arrive until the given time after `start`.
std::vector<TimedKey> collectKeysUntil(double start, double until) {
    std::vector<TimedKey> keys;
    while (Timer::getSecondsSinceStart() - start < until) {
        const int key = keyboard.getKey();
        if (key != MIVO_KEY_NONE) {
            // The time is taken when the copy is read, not when it was buffered, so it can be late
            // but not early. Tests may therefore rely on it as a strict lower bound.
            keys.push_back({key, Timer::getSecondsSinceStart() - start});
        } else {
            // Sleeps only when the buffer is empty, so copies that are already waiting are read
            // without a pause between them.
            Thread::sleep(1);
        }
    }
    return keys;
}

// Each pair holds the MIVO code first and the GLFW key second. The table is read in both
// directions, so a code may appear only once in its column.
const std::vector<std::pair<int, int>> special_keys = {
    {MIVO_KEY_LCTRL, GLFW_KEY_LEFT_CONTROL},
    {MIVO_KEY_RCTRL, GLFW_KEY_RIGHT_CONTROL},
    {MIVO_KEY_LSHIFT, GLFW_KEY_LEFT_SHIFT},
    {MIVO_KEY_RSHIFT, GLFW_KEY_RIGHT_SHIFT},
    {MIVO_KEY_LALT, GLFW_KEY_LEFT_ALT},
    {MIVO_KEY_RALT, GLFW_KEY_RIGHT_ALT},
    {MIVO_KEY_SPACE, GLFW_KEY_SPACE},
    {MIVO_KEY_HOME, GLFW_KEY_HOME},
    {MIVO_KEY_PAGEUP, GLFW_KEY_PAGE_UP},
    {MIVO_KEY_PAGEDOWN, GLFW_KEY_PAGE_DOWN},
    {MIVO_KEY_UP, GLFW_KEY_UP},
    {MIVO_KEY_LEFT, GLFW_KEY_LEFT},
    {MIVO_KEY_RIGHT, GLFW_KEY_RIGHT},
    {MIVO_KEY_DOWN, GLFW_KEY_DOWN},
    {MIVO_KEY_END, GLFW_KEY_END},
    {MIVO_KEY_INSERT, GLFW_KEY_INSERT},
    {MIVO_KEY_DELETE, GLFW_KEY_DELETE},
    {MIVO_KEY_F1, GLFW_KEY_F1},
    {MIVO_KEY_F2, GLFW_KEY_F2},
    {MIVO_KEY_F3, GLFW_KEY_F3},
    {MIVO_KEY_F4, GLFW_KEY_F4},
    {MIVO_KEY_F5, GLFW_KEY_F5},
    {MIVO_KEY_F6, GLFW_KEY_F6},
    {MIVO_KEY_F7, GLFW_KEY_F7},
    {MIVO_KEY_F8, GLFW_KEY_F8},
    {MIVO_KEY_F9, GLFW_KEY_F9},
    {MIVO_KEY_F10, GLFW_KEY_F10},
    {MIVO_KEY_F11, GLFW_KEY_F11},
    {MIVO_KEY_F12, GLFW_KEY_F12},
    {MIVO_KEY_ESCAPE, GLFW_KEY_ESCAPE},
    {MIVO_KEY_BACKSPACE, GLFW_KEY_BACKSPACE},
    {MIVO_KEY_TAB, GLFW_KEY_TAB},
    {MIVO_KEY_ENTER, GLFW_KEY_ENTER},
};

TEST(KeyMapping, SpecialKeysMapToTheGlfwKeysOfTheSameIdentityAndBack) {
    for (const auto& [mivoKey, glfwKey] : special_keys) {
        EXPECT_EQ(GlGfxKeyboard::convertKeyToGlfwKey(mivoKey), glfwKey) << mivoKey;
        EXPECT_EQ(GlGfxKeyboard::convertKeyToMivoKey(glfwKey), mivoKey) << glfwKey;
        EXPECT_TRUE(GlGfxKeyboard::isGlfwSpecialKey(glfwKey)) << glfwKey;
    }
}

// The two conversions are not mirror images: 'a' becomes 'A' on the way to GLFW, but neither
// letter changes on the way back.
TEST(KeyMapping, LowerCaseLettersNameTheirUpperCaseKeyAndEverythingElsePassesThrough) {
    // Lower case codes lie 32 above their capitals, in the Latin-1 range too: 224 gives 192 and
    // 255 gives 223. The sign at 247 moves to 215 by the same step, while 223, just below the
    // range, stays.
    const std::vector<std::pair<int, int>> to_glfw = {
        {'a', 'A'},
        {'q', 'Q'},
        {'z', 'Z'},
        {224, 192},
        {247, 215},
        {255, 223},
        {'A', 'A'},
        {'Q', 'Q'},
        {'0', '0'},
        {',', ','},
        {'`', '`'},
        {'{', '{'},
        {223, 223},
        {MIVO_KEY_NONE, MIVO_KEY_NONE},
        {-31, -31},
        {-36, -36},
        {GLFW_KEY_KP_4, GLFW_KEY_KP_4},
        {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_LEFT_SHIFT},
    };
    for (const auto& [key, expected] : to_glfw) {
        EXPECT_EQ(GlGfxKeyboard::convertKeyToGlfwKey(key), expected) << key;
    }
    for (int key : std::initializer_list<int>{'A', 'a', '0', 200, MIVO_KEY_NONE, -31, GLFW_KEY_KP_4,
                                              GLFW_KEY_F13}) {
        EXPECT_EQ(GlGfxKeyboard::convertKeyToMivoKey(key), key) << key;
    }
}

TEST(KeyMapping, KeypadKeysHighFunctionKeysAndPrintableKeysAreNotSpecial) {
    // The function expects GLFW codes, so even MIVO_KEY_ESCAPE is not special here. 31 and 33 are
    // the neighbours of the space bar's 32, which is special.
    for (int key : std::initializer_list<int>{
             GLFW_KEY_KP_0, GLFW_KEY_KP_4, GLFW_KEY_KP_ENTER, GLFW_KEY_F13, GLFW_KEY_F25,
             GLFW_KEY_A, GLFW_KEY_0, GLFW_KEY_COMMA, GLFW_KEY_CAPS_LOCK, GLFW_KEY_MENU,
             GLFW_KEY_UNKNOWN, MIVO_KEY_NONE, MIVO_KEY_ESCAPE, 0, 31, 33}) {
        EXPECT_FALSE(GlGfxKeyboard::isGlfwSpecialKey(key)) << key;
    }
}

TEST_F(KeyboardTest, WithoutAWindowNoKeyIsPressedAndTheBufferIsEmpty) {
    // Includes negative values and 100000, far beyond GLFW_KEY_LAST: a value that names no key has
    // to read as not pressed.
    for (int key :
         std::initializer_list<int>{'a', 'A', MIVO_KEY_ESCAPE, MIVO_KEY_NONE, -31, 306, 100000}) {
        EXPECT_FALSE(keyboard.isKeyPressed(key)) << key;
    }
    EXPECT_EQ(keyboard.getKey(), MIVO_KEY_NONE);
}

// One scripted callback call. The flag decides how the key is read: a character code such as 'k',
// or a GLFW key such as GLFW_KEY_SPACE.
struct KeyEvent {
    bool character;  // through the character callback, else the key callback
    int key;
    int action;
};

KeyEvent characterEvent(int character, int action) {
    return {true, character, action};
}

KeyEvent keyEvent(int glfwKey, int action) {
    return {false, glfwKey, action};
}

// Events that all arrive before the repeat thread's next pass, as they do when one frame's
// events are handled together.
std::vector<int> keysTypedWithinOnePass(const std::vector<KeyEvent>& events) {
    // The callbacks still record events while the thread is stopped. With the thread running, a
    // pass could fall between two events and the batch would no longer arrive as one.
    keyboard.stop();
    for (const KeyEvent& event : events) {
        if (event.character) {
            GlGfxKeyboard::charCallback(event.key, event.action);
        } else {
            GlGfxKeyboard::keyCallback(event.key, event.action);
        }
    }
    keyboard.start();
    Thread::sleep(settle_ms);
    return drainKeys();
}

TEST_F(KeyboardTest, KeysThatEndBeforeTheNextPassAreBufferedOnceInOrder) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        std::vector<int> typed;
    };
    // The expected keys show the rules: a repeated press of the current key adds nothing, a
    // release alone adds nothing, and a key without its own code stays silent. A space character
    // takes the place of the space bar's code just before it, but another character does not, so
    // Space followed by 's' gives both.
    const std::vector<Case> cases = {
        {"a tap", {characterEvent('k', press), characterEvent('k', release)}, {'k'}},
        {"a press that another one replaces",
         {characterEvent('a', press), characterEvent('b', press), characterEvent('b', release),
          characterEvent('a', release)},
         {'a', 'b'}},
        {"three taps",
         {characterEvent('x', press), characterEvent('x', release), characterEvent('y', press),
          characterEvent('y', release), characterEvent('x', press), characterEvent('x', release)},
         {'x', 'y', 'x'}},
        {"a press repeated by the windowing library",
         {characterEvent('r', press), characterEvent('r', press), characterEvent('r', release)},
         {'r'}},
        {"the space bar, whose character replaces its code",
         {keyEvent(GLFW_KEY_SPACE, press), characterEvent(' ', press),
          keyEvent(GLFW_KEY_SPACE, release), characterEvent(' ', release)},
         {' '}},
        {"Escape",
         {keyEvent(GLFW_KEY_ESCAPE, press), keyEvent(GLFW_KEY_ESCAPE, release)},
         {MIVO_KEY_ESCAPE}},
        {"Shift and a capital",
         {keyEvent(GLFW_KEY_LEFT_SHIFT, press), keyEvent(GLFW_KEY_A, press),
          characterEvent('A', press), keyEvent(GLFW_KEY_A, release), characterEvent('A', release),
          keyEvent(GLFW_KEY_LEFT_SHIFT, release)},
         {MIVO_KEY_LSHIFT, 'A'}},
        {"the space bar's code replaced by another key",
         {keyEvent(GLFW_KEY_SPACE, press), characterEvent('s', press), characterEvent('s', release),
          keyEvent(GLFW_KEY_SPACE, release)},
         {MIVO_KEY_SPACE, 's'}},
        {"a release without a press", {characterEvent('u', release)}, {}},
        {"keys without a code of their own",
         {keyEvent(GLFW_KEY_F13, press), keyEvent(GLFW_KEY_KP_4, press),
          keyEvent(GLFW_KEY_KP_4, release), keyEvent(GLFW_KEY_F13, release)},
         {}},
    };
    // No reset runs between these cases. It is not needed because each one releases what it
    // presses and the helper drains the buffer.
    for (const Case& c : cases) {
        EXPECT_EQ(keysTypedWithinOnePass(c.events), c.typed) << c.what;
    }
}

// Holds a key for the given time and returns its copies, timed from the press.
std::vector<TimedKey> holdKey(int key, double seconds) {
    // Taken before the press, so a measured time is at least the true time since the press. That
    // keeps the check against repeatDelay from failing through rounding in the wrong direction.
    const double pressed = Timer::getSecondsSinceStart();
    GlGfxKeyboard::charCallback(key, press);
    std::vector<TimedKey> keys = collectKeysUntil(pressed, seconds);
    GlGfxKeyboard::charCallback(key, release);
    // Gives the thread time to see the release, then discards any copy made after collecting
    // ended, so the next hold starts with an empty buffer.
    Thread::sleep(settle_ms);
    drainKeys();
    return keys;
}

TEST_F(KeyboardTest, AHeldKeyIsBufferedAtOnceThenAfterTheDelayThenAtTheInterval) {
    const double held = 1.0;
    const std::vector<TimedKey> keys = holdKey('h', held);

    // Needed before the indexing below and before keys.size() - 2, which is unsigned and would
    // wrap around for fewer than two keys.
    ASSERT_GE(keys.size(), 3u);
    for (const TimedKey& key : keys) {
        EXPECT_EQ(key.key, 'h');
    }
    EXPECT_LT(keys[0].seconds, 0.5);
    EXPECT_GE(keys[1].seconds, GlGfxKeyboard::repeatDelay);
    // From the first repeat on, one copy per interval at most.
    const double repeating = held - keys[1].seconds;
    // Leaves out the press and the first repeat and counts the rest. If the first repeat came at
    // 0.6 s and the interval were 0.05 s, the remaining 0.4 s would allow 8 + 1 more copies. The
    // extra one covers the part of an interval lost in the cast.
    EXPECT_LE(keys.size() - 2, static_cast<size_t>(repeating / GlGfxKeyboard::repeatInterval) + 1);

    Thread::sleep(settle_ms);
    EXPECT_EQ(keyboard.getKey(), MIVO_KEY_NONE) << "repeating went on after the release";
}

// A late pass only makes a copy later, so the earliest first repeat of a few holds and the
// median gap between repeats stay close to the promised times on a busy machine too.
TEST_F(KeyboardTest, RepeatsComeNoLaterThanTheDelayAndTheInterval) {
    constexpr int holds = 3;
    constexpr double held = 1.3;
    constexpr double delay_slack = 0.05;      // five passes
    constexpr double interval_slack = 0.015;  // a pass and a half
    double earliest_first_repeat = held;
    std::vector<double> gaps;
    for (int i = 0; i < holds; ++i) {
        const std::vector<TimedKey> keys = holdKey('t', held);
        ASSERT_GE(keys.size(), 3u) << i;
        earliest_first_repeat = std::min(earliest_first_repeat, keys[1].seconds);
        // Starts at 2 because the step from keys[0] to keys[1] is the initial delay, not an
        // interval.
        for (size_t k = 2; k < keys.size(); ++k) {
            gaps.push_back(keys[k].seconds - keys[k - 1].seconds);
        }
    }
    EXPECT_LT(earliest_first_repeat, GlGfxKeyboard::repeatDelay + delay_slack);
    ASSERT_FALSE(gaps.empty());
    std::sort(gaps.begin(), gaps.end());
    // With an even count this is the upper of the two middle values: for 4 gaps it is index 2, the
    // third smallest. A few late passes hardly move it, whereas they would pull up an average.
    const double median_gap = gaps[gaps.size() / 2];
    EXPECT_LT(median_gap, GlGfxKeyboard::repeatInterval + interval_slack);
}

TEST_F(KeyboardTest, ThePressOfAnotherKeyTakesOverAndItsReleaseEndsRepeating) {
    GlGfxKeyboard::charCallback('a', press);
    Thread::sleep(settle_ms);
    GlGfxKeyboard::charCallback('b', press);
    Thread::sleep(settle_ms);
    // By now 'b' is the current key, so releasing 'a' must not end its repeating.
    GlGfxKeyboard::charCallback('a', release);
    Thread::sleep(800);
    const std::vector<int> held = drainKeys();
    // One 'a', one 'b' and at least one repeat of 'b'. 'a' is expected just once because 'b'
    // replaced it after about 60 ms, before its repeat delay was over.
    ASSERT_GE(held.size(), 3u);
    EXPECT_EQ(held[0], 'a');
    for (size_t i = 1; i < held.size(); ++i) {
        EXPECT_EQ(held[i], 'b') << i;
    }
    GlGfxKeyboard::charCallback('b', release);
    Thread::sleep(settle_ms);
    // Copies of 'b' made before the release may still be waiting. Only after they are gone does an
    // empty buffer 200 ms later show that repeating has ended.
    drainKeys();
    Thread::sleep(200);
    EXPECT_EQ(keyboard.getKey(), MIVO_KEY_NONE);
}

TEST_F(KeyboardTest, ShiftThenALetterBuffersShiftThenTheCapitalAndShiftDoesNotResume) {
    GlGfxKeyboard::keyCallback(GLFW_KEY_LEFT_SHIFT, press);
    Thread::sleep(settle_ms);
    // The key callback for a letter adds nothing to the buffer; the capital comes from the
    // character callback that follows.
    GlGfxKeyboard::keyCallback(GLFW_KEY_A, press);
    GlGfxKeyboard::charCallback('A', press);
    Thread::sleep(settle_ms);
    GlGfxKeyboard::keyCallback(GLFW_KEY_A, release);
    GlGfxKeyboard::charCallback('A', release);
    // Long enough for a repeat if Shift were still current. The 'A' replaced it, and releasing 'A'
    // leaves no current key, although Shift is still down.
    Thread::sleep(800);
    EXPECT_EQ(drainKeys(), std::vector<int>({MIVO_KEY_LSHIFT, 'A'}));
    GlGfxKeyboard::keyCallback(GLFW_KEY_LEFT_SHIFT, release);
}

TEST_F(KeyboardTest, SpaceArrivesAsAKeyAndAsACharacterThatReplacesIt) {
    // The repeat thread, woken by the key, may buffer the space bar's code before its character
    // comes: here it surely does. The game reads only the character.
    GlGfxKeyboard::keyCallback(GLFW_KEY_SPACE, press);
    Thread::sleep(settle_ms);
    GlGfxKeyboard::charCallback(' ', press);
    Thread::sleep(settle_ms);
    EXPECT_EQ(drainKeys(), std::vector<int>({' '}));

    GlGfxKeyboard::keyCallback(GLFW_KEY_SPACE, release);  // the current key is 32: no change
    // Repeats must go on through this wait, as only the release of the character ends them.
    Thread::sleep(800);
    const std::vector<int> repeats = drainKeys();
    ASSERT_FALSE(repeats.empty());
    EXPECT_EQ(repeats.front(), ' ');
    GlGfxKeyboard::charCallback(' ', release);
    Thread::sleep(settle_ms);
    drainKeys();
    Thread::sleep(100);
    EXPECT_EQ(keyboard.getKey(), MIVO_KEY_NONE);
}

TEST_F(KeyboardTest, KeypadAndHighFunctionKeysComeOnlyAsCharacters) {
    for (int key :
         std::initializer_list<int>{GLFW_KEY_KP_4, GLFW_KEY_F13, GLFW_KEY_F25, GLFW_KEY_A}) {
        GlGfxKeyboard::keyCallback(key, press);
    }
    // Those four presses must leave the buffer empty even after the thread has had time to handle
    // them.
    Thread::sleep(settle_ms);
    EXPECT_EQ(keyboard.getKey(), MIVO_KEY_NONE);
    GlGfxKeyboard::charCallback('4', press);
    Thread::sleep(settle_ms);
    GlGfxKeyboard::charCallback('4', release);
    EXPECT_EQ(drainKeys(), std::vector<int>({'4'}));
}

TEST_F(KeyboardTest, RepeatingKeepsTheBufferAt256KeysDroppingTheOldest) {
    // Fresh presses are buffered without a bound: fill the buffer close to it.
    for (unsigned int i = 0; i < GlGfxKeyboard::maxRepeatBuffered - 1; ++i) {
        // Alternating the keys makes each call a new press, as a second press of the current key
        // would not be buffered again. The pause is a little longer than a pass, so each press is
        // buffered by itself.
        GlGfxKeyboard::charCallback(i % 2 == 0 ? 'x' : 'y', press);
        Thread::sleep(GlGfxKeyboard::repeatPassMs + 5);
    }
    // This press brings the buffer exactly to the limit, so each repeat during the next two
    // seconds has to push out the oldest key.
    GlGfxKeyboard::charCallback('z', press);
    Thread::sleep(2000);
    GlGfxKeyboard::charCallback('z', release);
    const std::vector<int> keys = drainKeys();
    ASSERT_EQ(keys.size(), GlGfxKeyboard::maxRepeatBuffered);
    EXPECT_EQ(keys.back(), 'z');
    // A second 'z' at the end proves that repeats were added. The size alone would also be right
    // if repeating had simply stopped at the limit.
    EXPECT_EQ(keys[keys.size() - 2], 'z');
}

// Voluntary context switches of every thread of this process but the calling one.
long wakeUpsOfTheOtherThreads() {
    // The kernel thread id, which is also the name of the thread's directory under
    // /proc/self/task. The caller is skipped because its own sleeps are voluntary switches as
    // well.
    const std::string self = std::to_string(gettid());
    const std::string field = "voluntary_ctxt_switches:";
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) {
            continue;
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // Matches only at the start of the line. The nonvoluntary_ctxt_switches line contains
            // the same text further in and must not be counted.
            if (line.rfind(field, 0) == 0) {
                total += std::stol(line.substr(field.size()));
            }
        }
    }
    return total;
}

// A pass every repeatPassMs would be 150 wake-ups; the bound leaves room for a sanitizer's own
// thread and the windowing library's.
TEST_F(KeyboardTest, TheRepeatThreadSleepsWhileNoKeyIsHeld) {
    Thread::sleep(settle_ms);
    // The counters run from each thread's start, so only the difference across the wait says
    // anything.
    const long before = wakeUpsOfTheOtherThreads();
    Thread::sleep(1500);
    const long woken = wakeUpsOfTheOtherThreads() - before;
    EXPECT_LT(woken, 40);

    GlGfxKeyboard::charCallback('w', press);  // and it still wakes for a press
    Thread::sleep(settle_ms);
    EXPECT_EQ(drainKeys(), std::vector<int>({'w'}));
    GlGfxKeyboard::charCallback('w', release);
}

TEST_F(KeyboardTest, StoppingTheThreadEndsRepeatingButKeepsTheBuffer) {
    GlGfxKeyboard::charCallback('q', press);
    Thread::sleep(settle_ms);
    keyboard.stop();
    // 'q' has not been released, yet the restarted thread must not take it up again. The one copy
    // buffered before the stop has to survive.
    keyboard.start();
    Thread::sleep(800);
    EXPECT_EQ(drainKeys(), std::vector<int>({'q'}));
    GlGfxKeyboard::charCallback('q', release);
}

TEST_F(KeyboardTest, AKeyThatWentDownIsReportedTappedOnceUntilItGoesDownAgain) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        int asked;  // a key value, as for isKeyPressed
        bool tapped;
    };
    // Taps are recorded by the key callback, so a character alone gives none. Asking is by key
    // value, and 'a' and 'A' mean the same key. Codes that name no key, such as GLFW_KEY_LAST + 1,
    // are answered with false.
    const std::vector<Case> cases = {
        {"a tap of A asked as a",
         {keyEvent(GLFW_KEY_A, press), keyEvent(GLFW_KEY_A, release)},
         'a',
         true},
        {"a tap of A asked as A",
         {keyEvent(GLFW_KEY_A, press), keyEvent(GLFW_KEY_A, release)},
         'A',
         true},
        {"a key still held", {keyEvent(GLFW_KEY_LEFT, press)}, MIVO_KEY_LEFT, true},
        {"Escape",
         {keyEvent(GLFW_KEY_ESCAPE, press), keyEvent(GLFW_KEY_ESCAPE, release)},
         MIVO_KEY_ESCAPE,
         true},
        {"the space bar asked as its character",
         {keyEvent(GLFW_KEY_SPACE, press), characterEvent(' ', press)},
         ' ',
         true},
        {"a keypad key by its token", {keyEvent(GLFW_KEY_KP_4, press)}, GLFW_KEY_KP_4, true},
        {"another key", {keyEvent(GLFW_KEY_B, press), keyEvent(GLFW_KEY_B, release)}, 'a', false},
        {"a release alone", {keyEvent(GLFW_KEY_C, release)}, 'c', false},
        {"a character without its key", {characterEvent('d', press)}, 'd', false},
        {"no key", {keyEvent(GLFW_KEY_E, press)}, MIVO_KEY_NONE, false},
        {"beyond every key", {keyEvent(GLFW_KEY_LAST + 1, press)}, GLFW_KEY_LAST + 1, false},
    };
    for (const Case& c : cases) {
        keysTypedWithinOnePass(c.events);
        EXPECT_EQ(keyboard.wasKeyTapped(c.asked), c.tapped) << c.what;
        EXPECT_FALSE(keyboard.wasKeyTapped(c.asked)) << c.what << ": asked again";
        // Some cases leave a key down or a different key's tap unasked, and either would carry
        // over into the next case.
        resetKeyboard();
    }
}

TEST_F(KeyboardTest, APressAfterTheAskIsATapAgain) {
    GlGfxKeyboard::keyCallback(GLFW_KEY_Q, press);
    GlGfxKeyboard::keyCallback(GLFW_KEY_Q, release);
    // Two presses before the first ask still count as one tap. Asking for 'q' also uses up the tap
    // for 'Q', since both name the same key.
    GlGfxKeyboard::keyCallback(GLFW_KEY_Q, press);
    EXPECT_TRUE(keyboard.wasKeyTapped('q'));
    EXPECT_FALSE(keyboard.wasKeyTapped('Q'));
    GlGfxKeyboard::keyCallback(GLFW_KEY_Q, release);
    GlGfxKeyboard::keyCallback(GLFW_KEY_Q, press);
    EXPECT_TRUE(keyboard.wasKeyTapped('Q'));
}

}  // namespace
}  // namespace Mivo
