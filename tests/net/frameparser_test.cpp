// The frame parser alone, without a socket: every stream cut at every byte boundary gives the
// same messages and the same refusal.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netlib/frameparser.h"
#include "netpeers.h"

namespace Mivo {
namespace {

using namespace Testing;

// Keeps what the parser delivers, in order, and owns it. Its answer to the parser is the accepting
// flag, so a test can play a receiver that refuses.
class Collected final : public FrameParser::Sink {
public:
    // The message is stored before the answer is given, so a refused one is owned and listed too.
    // AHandOnThatFailsStopsIt relies on this: "one" is among the bodies although deliver()
    // returned false.
    bool deliver(Message* message) override {
        messages.emplace_back(message);
        return accepting;
    }
    std::vector<std::string> bodies() const {
        std::vector<std::string> result;
        for (const auto& message : messages) {
            result.push_back(bodyOf(*message));
        }
        return result;
    }
    std::vector<std::unique_ptr<Message>> messages;
    bool accepting = true;
};

struct Outcome {
    std::vector<std::string> delivered;
    bool accepted = true;
    bool expecting_body = false;
};

// Gives the stream to a new parser in pieces that end at the cuts; at each piece the body's own
// room is taken where the parser offers it (least bytes missing), as the receiving loop does.
Outcome parse(const std::string& stream, const std::vector<std::size_t>& cuts,
              std::uint32_t least) {
    FrameParser parser("10.0.0.7", 4711);
    Collected sink;
    Outcome outcome;
    std::size_t at = 0;
    // The cuts must ascend. The stream's size is added as the last end, so the bytes after the
    // last cut are given too; a cut at 0 makes no piece.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(stream.size());
    for (std::size_t end : ends) {
        // One piece can take several rounds, because the room offered may be smaller than what is
        // left of it, or the body may end inside it. A refusal ends the parsing for good.
        while (outcome.accepted && at < end) {
            const FrameParser::Room room = parser.bodyRoom(least);
            EXPECT_FALSE(room.failed);
            const auto* bytes = reinterpret_cast<const unsigned char*>(stream.data()) + at;
            const auto count = static_cast<std::uint32_t>(end - at);
            if (room.at != nullptr) {
                // The piece may reach past the body and the body past the piece, so the smaller of
                // the two is copied. The parser is then told that same count, since it did not see
                // the copy itself.
                const std::uint32_t into = std::min(count, room.size);
                std::memcpy(room.at, bytes, into);
                outcome.accepted = parser.tookIntoBody(sink, into);
                at += into;
            } else {
                // Without room for a body, take() gets the whole rest of the piece, which may hold
                // headers and several bodies at once.
                outcome.accepted = parser.take(sink, bytes, count);
                at = end;
            }
        }
    }
    for (const auto& message : sink.messages) {
        EXPECT_EQ(message->getBufferSize(), message->getMessageSize()) << "capacity is the length";
        EXPECT_EQ(message->getSenderAddress(), "10.0.0.7");
        EXPECT_EQ(message->getSenderPort(), 4711);
    }
    outcome.delivered = sink.bodies();
    outcome.expecting_body = parser.expectingBody();
    return outcome;
}

struct Stream {
    const char* name;
    std::string bytes;
    std::vector<std::string> delivered;
    bool accepted;
    bool expecting_body;
};

TEST(FrameParser, CutsEveryStreamTheSameWhereverItsPiecesEnd) {
    const std::string first(FrameParser::firstBodyPiece + 3, 'f');
    const Stream streams[] = {
        {"nothing", "", {}, true, false},
        {"abc", framed("abc"), {"abc"}, true, false},
        {"three messages",
         framed("a") + framed("bc") + framed("def"),
         {"a", "bc", "def"},
         true,
         false},
        {"a header alone", header(5), {}, true, true},
        {"part of a header", header(5).substr(0, 3), {}, true, false},
        {"part of a body", framed("whole") + header(5) + "ab", {"whole"}, true, true},
        {"length 0", header(0) + "abc", {}, false, false},
        {"length 2^31", header(0x80000000u) + "abc", {}, false, false},
        {"length 2^32 - 1", header(0xFFFFFFFFu), {}, false, false},
        {"valid, then length 0", framed("ok") + header(0) + framed("never"), {"ok"}, false, false},
        {"one byte", framed("x"), {"x"}, true, false},
    };
    for (const Stream& stream : streams) {
        SCOPED_TRACE(stream.name);
        // With 1, the body's room is offered as soon as one byte is missing. With 2^20, more than
        // any body here lacks, the bytes go through take() instead.
        for (std::uint32_t least : {1u, 1u << 20}) {
            // Both ends count as cuts: framed("abc") has 7 bytes and is tried with cuts 0 to 7,
            // where 0 and 7 give it in one piece. The empty stream still runs once.
            for (std::size_t cut = 0; cut <= stream.bytes.size(); ++cut) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                const Outcome outcome = parse(stream.bytes, {cut}, least);
                EXPECT_EQ(outcome.delivered, stream.delivered);
                EXPECT_EQ(outcome.accepted, stream.accepted);
                // After a refusal the parser's state is not compared, only what it delivered
                // before.
                if (stream.accepted) {
                    EXPECT_EQ(outcome.expecting_body, stream.expecting_body);
                }
            }
            // The cuts are 0 to size - 1 and parse() adds the size, so each piece is a single
            // byte.
            std::vector<std::size_t> every_byte(stream.bytes.size());
            for (std::size_t at = 0; at < every_byte.size(); ++at) {
                every_byte[at] = at;
            }
            const Outcome byte_by_byte = parse(stream.bytes, every_byte, least);
            EXPECT_EQ(byte_by_byte.delivered, stream.delivered) << "byte by byte";
        }
    }
}

TEST(FrameParser, BodiesBeyondTheFirstPieceArriveWholeWithTheirLengthAsCapacity) {
    for (std::uint32_t length : {FrameParser::firstBodyPiece, FrameParser::firstBodyPiece + 1,
                                 3 * FrameParser::firstBodyPiece + 5}) {
        SCOPED_TRACE(length);
        std::string body(length, '\0');
        for (std::size_t at = 0; at < body.size(); ++at) {
            // The factor 7 alone repeats every 256 bytes; the shifted part adds 1 for each 64 KiB.
            // Byte 0 is 0 and byte 65536 is 1, so a block put 64 KiB off shows.
            body[at] = static_cast<char>(at * 7 + (at >> 16));
        }
        const std::string stream = framed(body) + framed("next");
        // The cuts fall right after the header, after the first body byte, before the last one,
        // and where the first piece of the body is full.
        for (std::size_t cut : {std::size_t{4}, std::size_t{5}, std::size_t{4} + length - 1,
                                std::size_t{4} + FrameParser::firstBodyPiece}) {
            for (std::uint32_t least : {1u, 32u * 1024}) {
                const Outcome outcome = parse(stream, {std::min(cut, stream.size())}, least);
                ASSERT_EQ(outcome.delivered.size(), 2u);
                EXPECT_TRUE(outcome.delivered[0] == body);
                EXPECT_EQ(outcome.delivered[1], "next");
            }
        }
    }
}

TEST(FrameParser, AHandOnThatFailsStopsIt) {
    FrameParser parser("10.0.0.7", 4711);
    Collected sink;
    sink.accepting = false;
    const std::string stream = framed("one") + framed("two");
    // Both messages are complete in this one call, so only the refusal of the first keeps the
    // second out.
    EXPECT_FALSE(parser.take(sink, reinterpret_cast<const unsigned char*>(stream.data()),
                             static_cast<std::uint32_t>(stream.size())));
    EXPECT_EQ(sink.bodies(), (std::vector<std::string>{"one"}));
}

TEST(FrameParser, ALongLengthTakesOnlyTheFirstPieceOnceItsBytesBegin) {
    FrameParser parser("10.0.0.7", 4711);
    Collected sink;
    // 2^31 - 1 is the longest length accepted; the stream test above has 2^31 refused.
    const std::string announced = header(0x7FFFFFFFu);
    ASSERT_TRUE(parser.take(sink, reinterpret_cast<const unsigned char*>(announced.data()), 4));
    EXPECT_TRUE(parser.expectingBody());
    const FrameParser::Room room = parser.bodyRoom(1);
    ASSERT_NE(room.at, nullptr);
    // The room is bounded by the first piece and not by the announced length, so a header alone
    // does not claim 2 GiB.
    EXPECT_EQ(room.size, FrameParser::firstBodyPiece) << "the first piece, once bytes come";
}

}  // namespace
}  // namespace Mivo
