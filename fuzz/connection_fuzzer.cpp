// Fuzzed bytes from a peer into the frame parser of the receiving loop, in pieces whose sizes the
// input also chooses, through both of its ways in: the read buffer and the body's own room. The
// messages it hands on must be exactly the complete, validly framed messages at the start of the
// bytes, in order, and it must refuse exactly at the first invalid length.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzzinput.h"
#include "netlib/frameparser.h"

namespace {

using Mivo::Fuzzing::require;

// What a correct receiver makes of the bytes: header by header, until one is invalid or the
// bytes run out; whether an invalid length ended it.
struct Expected {
    std::vector<std::string> messages;
    bool refused = false;
};

Expected framedMessages(const std::uint8_t* data, std::size_t size) {
    Expected expected;
    std::size_t at = 0;
    while (size - at >= 4) {
        const std::uint32_t length = std::uint32_t{data[at]} << 24 |
                                     std::uint32_t{data[at + 1]} << 16 |
                                     std::uint32_t{data[at + 2]} << 8 | data[at + 3];
        if (length == 0 || length > 0x7FFFFFFFu) {
            expected.refused = true;
            break;
        }
        if (size - at - 4 < length) {
            break;
        }
        expected.messages.emplace_back(reinterpret_cast<const char*>(data + at + 4), length);
        at += 4 + length;
    }
    return expected;
}

class Collector final : public Mivo::FrameParser::Sink {
public:
    bool deliver(Mivo::Message* message) override {
        messages.emplace_back(message);
        return true;
    }
    std::vector<std::unique_ptr<Mivo::Message>> messages;
};

// Feeds the bytes in pieces of 1 to 256 bytes, the sizes read from the front of the input; where a
// body's room is offered, the piece goes straight into it, as the receiving loop reads long bodies.
bool feed(Mivo::FrameParser& parser, Collector& sink, const std::uint8_t* sizes,
          std::size_t size_count, const std::uint8_t* data, std::size_t size) {
    std::size_t piece = 0;
    while (size > 0) {
        const std::size_t wanted = size_count == 0 ? size : sizes[piece++ % size_count] + 1u;
        const auto count = static_cast<std::uint32_t>(std::min(wanted, size));
        const Mivo::FrameParser::Room room = parser.bodyRoom(1);
        require(!room.failed, "a body of a valid length below the limit has room");
        bool taken;
        if (room.at != nullptr) {
            const std::uint32_t into = std::min(count, room.size);
            std::memcpy(room.at, data, into);
            taken = parser.tookIntoBody(sink, into);
            data += into;
            size -= into;
        } else {
            taken = parser.take(sink, data, count);
            data += count;
            size -= count;
        }
        if (!taken) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte says how many of the next ones are piece sizes.
    const std::size_t size_count = std::min<std::size_t>(data[0] % 8, size - 1);
    const std::uint8_t* sizes = data + 1;
    const std::uint8_t* stream = sizes + size_count;
    const std::size_t stream_size = size - 1 - size_count;

    Mivo::FrameParser parser("127.0.0.1", 4711);
    Collector sink;
    const bool accepted = feed(parser, sink, sizes, size_count, stream, stream_size);
    const Expected expected = framedMessages(stream, stream_size);
    require(accepted == !expected.refused, "refused exactly at an invalid length");
    require(sink.messages.size() == expected.messages.size(),
            "every complete message is handed on, and nothing else");
    for (std::size_t index = 0; index < expected.messages.size(); ++index) {
        const Mivo::Message& message = *sink.messages[index];
        const std::string& body = expected.messages[index];
        require(message.getMessageSize() == body.size() && message.getBufferSize() == body.size() &&
                    std::memcmp(message.getBufferPointer(), body.data(), body.size()) == 0,
                "a message has the body that was sent, and its length as its capacity");
        require(message.getSenderAddress() == "127.0.0.1" && message.getSenderPort() == 4711,
                "a message carries the connection's peer");
    }
    return 0;
}
