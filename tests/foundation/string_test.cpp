/*
 * Checks the string class through size() and c_str(): empty text, assignment, copying and bytes
 * outside ASCII.
 */
#include <cstring>

#include <gtest/gtest.h>

#include <ravoved/foundation/string.h>

using Mivo::String;

TEST(String, DefaultAndEmptyTextAreEmptyAndTerminated) {
    for (const String& text : {String(), String("")}) {
        EXPECT_EQ(text.size(), 0u);
        ASSERT_NE(text.c_str(), nullptr);
        EXPECT_STREQ(text.c_str(), "");
    }
}

TEST(String, AssignmentReplacesTheWholeText) {
    String text("a much longer text");
    text = "short";
    EXPECT_EQ(text.size(), 5u);
    EXPECT_STREQ(text.c_str(), "short");
}

TEST(String, CopiesAreIndependent) {
    String original("original");
    String copy(original);
    copy = "changed";
    EXPECT_STREQ(original.c_str(), "original");
    EXPECT_STREQ(copy.c_str(), "changed");
}

TEST(String, BytesPassThroughUnchanged) {
    // Three letters and four escaped bytes make up the 7. None of them is zero, so c_str() can
    // hand over the whole text.
    const std::string bytes("caf\xc3\xa9\xff\x01", 7);
    String text(bytes);
    EXPECT_EQ(text.size(), 7u);
    EXPECT_EQ(std::memcmp(text.c_str(), bytes.data(), 7), 0);
}
