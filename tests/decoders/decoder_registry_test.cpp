/*
 * Checks how Decoder's static registry picks a decoder for a file, using real BMP and PNG decoders
 * next to a recording fake. Tests register prototypes, call getDecoder with a path and then
 * compare the result with what the fakes wrote to the shared journal. The fixture empties the
 * registry around each case and resets the journal beforehand, so counts start at zero. The last
 * case also changes the pixel budget, which the fixture does not restore.
 */
#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/decoder.h>
#include <ravoved/decoders/pngdecoder.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imagefiles.h"

namespace Mivo {
namespace {

// Records every call made to decoders of its kind: which decoder was asked, in what order, and
// how many objects are alive. Accepts files whose name contains its tag.
struct Journal {
    std::vector<std::string> opened;
    int closed = 0;
    int alive = 0;
};

Journal journal;

class RecordingDecoder : public Decoder {
public:
    // Prototypes and the instances made by createInstance both pass through here, so alive counts
    // the two together.
    explicit RecordingDecoder(std::string tag) : tag_(std::move(tag)) { ++journal.alive; }
    ~RecordingDecoder() override { --journal.alive; }

    Decoder* createInstance() override { return new RecordingDecoder(tag_); }
    // The tag is journaled before the check, so refusals show up in opened as well. The search
    // covers the whole path, directories included: "file" matches "a-file-name", while "ogg" must
    // not occur anywhere in the path of a file it should refuse.
    bool openFile(const char* fileName) override {
        journal.opened.push_back(tag_);
        if (std::string(fileName).find(tag_) == std::string::npos) {
            return false;
        }
        // A marker that lets a test recognise through getSourceInfo that the returned decoder is
        // one of these and was opened.
        source_info_.width = 1;
        return true;
    }
    bool decode(char*, unsigned int, int* decodedBytes) override {
        *decodedBytes = 0;
        return false;
    }
    bool closeFile() override {
        ++journal.closed;
        return true;
    }

private:
    std::string tag_;
};

class DecoderRegistryTest : public ::testing::Test {
protected:
    // Whatever the library registered while loading is dropped, so each case starts empty.
    void SetUp() override {
        // Unregistering has to precede the reset: destroying a leftover RecordingDecoder
        // decrements alive, which would push a fresh journal below zero.
        Decoder::unregisterAllDecoders();
        journal = Journal{};
    }
    void TearDown() override { Decoder::unregisterAllDecoders(); }

    std::string pngFile() {
        const std::string path = dir_.file("picture.png");
        Testing::PngLayout layout{.width = 2, .height = 2, .colorType = PNG_COLOR_TYPE_RGB};
        layout.samples = Testing::countingSamples(2, 2, 3);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function returning a string.
        EXPECT_TRUE(Testing::writePng(path, layout));
        return path;
    }

    Testing::TempDir dir_;
};

TEST_F(DecoderRegistryTest, FindsNothingWithoutARegistry) {
    EXPECT_EQ(Decoder::getDecoder(pngFile().c_str()), nullptr);
    Decoder::unregisterAllDecoders();  // a second clean-up does nothing
    EXPECT_EQ(Decoder::getDecoder(pngFile().c_str()), nullptr);
}

TEST_F(DecoderRegistryTest, OffersTheFileToFreshInstancesInRegistrationOrder) {
    // Stand-ins for the two sound decoders, registered before the image decoders.
    Decoder::registerDecoder(new RecordingDecoder("ogg"));
    Decoder::registerDecoder(new RecordingDecoder("sample"));
    Decoder::registerDecoder(new BmpDecoder());
    Decoder::registerDecoder(new PngDecoder());
    // Only RecordingDecoder touches the journal, so the BMP and PNG prototypes do not count here.
    ASSERT_EQ(journal.alive, 2);

    Decoder* decoder = Decoder::getDecoder(pngFile().c_str());
    ASSERT_NE(decoder, nullptr);
    EXPECT_NE(dynamic_cast<PngDecoder*>(decoder), nullptr);
    // Three RGB channels of 8 bits each.
    EXPECT_EQ(decoder->getSourceInfo()->bits_per_pixel, 24);
    EXPECT_EQ(journal.opened, (std::vector<std::string>{"ogg", "sample"}));
    EXPECT_EQ(journal.closed, 2);  // each rejecting candidate was closed
    EXPECT_EQ(journal.alive, 2);   // and destroyed: only the prototypes are left
    Decoder::destroyDecoder(decoder);
}

TEST_F(DecoderRegistryTest, TheFirstDecoderThatAcceptsWins) {
    Decoder::registerDecoder(new RecordingDecoder("first"));
    Decoder::registerDecoder(new RecordingDecoder("file"));
    Decoder::registerDecoder(new RecordingDecoder("file"));
    Decoder* decoder = Decoder::getDecoder("a-file-name");
    ASSERT_NE(decoder, nullptr);
    // The second "file" prototype is missing from the list because the search stopped at the first
    // acceptance.
    EXPECT_EQ(journal.opened, (std::vector<std::string>{"first", "file"}));
    EXPECT_EQ(journal.alive, 4);  // three prototypes and the open candidate
    EXPECT_EQ(decoder->getSourceInfo()->width, 1);
    Decoder::destroyDecoder(decoder);
    EXPECT_EQ(journal.alive, 3);
}

TEST_F(DecoderRegistryTest, ReturnsNullWhenEveryDecoderRefuses) {
    Decoder::registerDecoder(new RecordingDecoder("ogg"));
    Decoder::registerDecoder(new BmpDecoder());
    Decoder::registerDecoder(new PngDecoder());
    const std::string text = dir_.file("notes.txt");
    Testing::writeFile(text, {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(Decoder::getDecoder(text.c_str()), nullptr);
    EXPECT_EQ(Decoder::getDecoder(dir_.file("missing.png").c_str()), nullptr);
    // One recording prototype asked once in each of the two lookups.
    EXPECT_EQ(journal.opened.size(), 2u);
    EXPECT_EQ(journal.alive, 1);
}

TEST_F(DecoderRegistryTest, UnregisteringDestroysThePrototypesAndAllowsANewRegistry) {
    Decoder::registerDecoder(new RecordingDecoder("x"));
    Decoder::registerDecoder(new RecordingDecoder("y"));
    Decoder::unregisterAllDecoders();
    EXPECT_EQ(journal.alive, 0);
    // The "x" decoder would accept this name, so null shows that its prototype is really gone.
    EXPECT_EQ(Decoder::getDecoder("x"), nullptr);

    Decoder::registerDecoder(new PngDecoder());
    Decoder* decoder = Decoder::getDecoder(pngFile().c_str());
    EXPECT_NE(decoder, nullptr);
    Decoder::destroyDecoder(decoder);
    Decoder::destroyDecoder(nullptr);
}

TEST_F(DecoderRegistryTest, DuplicatePrototypesAreOnlyAskedAgain) {
    Decoder::registerDecoder(new BmpDecoder());
    Decoder::registerDecoder(new RecordingDecoder("never"));
    Decoder::registerDecoder(new BmpDecoder());
    Decoder::registerDecoder(new RecordingDecoder("never"));
    EXPECT_EQ(Decoder::getDecoder(pngFile().c_str()), nullptr);
    // Equal tags are not merged: both prototypes are asked, once each.
    EXPECT_EQ(journal.opened, (std::vector<std::string>{"never", "never"}));
}

// Both image decoders read the size from the header and refuse above the budget there; the
// budget counts pixels, whatever their depth.
TEST_F(DecoderRegistryTest, ImageDecodersRefuseImagesAboveThePixelBudget) {
    EXPECT_EQ(Decoder::getPixelBudget(), std::size_t{8192} * 8192);
    Decoder::registerDecoder(new BmpDecoder());
    Decoder::registerDecoder(new PngDecoder());
    const std::string bmp = dir_.file("picture.bmp");
    Testing::BmpLayout layout{.width = 2, .height = 2, .bits = 24};
    layout.pixels = Testing::storedRows(2, 2, 24);
    Testing::writeFile(bmp, Testing::bmpFile(layout));
    const std::string png = pngFile();
    struct Case {
        std::size_t budget;
        bool accepted;
    };
    // Both images hold 2 x 2 = 4 pixels, so a budget of 3 refuses them and exactly 4 accepts them,
    // although their 24-bit pixels take 12 bytes. Zero refuses them too, so it does not mean
    // unlimited.
    for (const Case c : {Case{3, false}, Case{4, true}, Case{0, false}}) {
        SCOPED_TRACE(c.budget);
        Decoder::setPixelBudget(c.budget);
        EXPECT_EQ(Decoder::getPixelBudget(), c.budget);
        for (const std::string& path : {bmp, png}) {
            std::unique_ptr<Decoder> decoder(Decoder::getDecoder(path.c_str()));
            EXPECT_EQ(decoder != nullptr, c.accepted) << path;
        }
    }
    // The budget outlives the test, and without this line later cases would run with 0. The checks
    // above are non-fatal, so a failed one still reaches it.
    Decoder::setPixelBudget(Decoder::defaultPixelBudget);
}

}  // namespace
}  // namespace Mivo
