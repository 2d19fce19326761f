#include "netlib/frameparser.h"

#include <algorithm>
#include <cstring>

namespace Mivo {

FrameParser::FrameParser(std::string sender_address, std::uint16_t sender_port)
    : sender_address_(std::move(sender_address)), sender_port_(sender_port) {}

bool FrameParser::take(Sink& sink, const unsigned char* bytes, std::uint32_t count) {
    while (count > 0) {
        std::uint32_t taken;
        if (!expectingBody()) {
            taken = std::min(count, headerSize - header_received_);
            std::memcpy(header_ + header_received_, bytes, taken);
            header_received_ += taken;
            if (header_received_ == headerSize && !startBody()) {
                return false;
            }
        } else {
            taken = std::min(count, length_ - received_);
            if (!makeRoom(received_ + taken)) {
                return false;
            }
            std::memcpy(body_->buffer_ + received_, bytes, taken);
            if (!tookIntoBody(sink, taken)) {
                return false;
            }
        }
        bytes += taken;
        count -= taken;
    }
    return true;
}

FrameParser::Room FrameParser::bodyRoom(std::uint32_t least) {
    Room room;
    if (!expectingBody() || length_ - received_ < least) {
        return room;
    }
    if (!makeRoom(received_ + 1)) {
        room.failed = true;
        return room;
    }
    room.at = body_->buffer_ + received_;
    room.size = body_->buffer_size_ - received_;
    return room;
}

bool FrameParser::tookIntoBody(Sink& sink, std::uint32_t count) {
    received_ += count;
    body_->message_size_ = received_;
    return received_ != length_ || completeBody(sink);
}

void FrameParser::drop() {
    body_.reset();
    header_received_ = 0;
    length_ = 0;
    received_ = 0;
}

bool FrameParser::startBody() {
    header_received_ = 0;
    const std::uint32_t length = std::uint32_t{header_[0]} << 24 | std::uint32_t{header_[1]} << 16 |
                                 std::uint32_t{header_[2]} << 8 | header_[3];
    // A length that can never be allocated is as unusable as a negative one.
    if (static_cast<std::int32_t>(length) <= 0 ||
        (length > firstBodyPiece && !Message::couldHold(length))) {
        return false;
    }
    length_ = length;
    received_ = 0;
    return true;
}

// The whole body at its first bytes where the first piece holds it, with the message in the same
// allocation; a longer one gets the first piece, and once the peer has filled it, its announced
// length at once: one copy of the first piece instead of a doubling series.
bool FrameParser::makeRoom(std::uint32_t needed) {
    if (!body_) {
        body_.reset(length_ <= firstBodyPiece ? Message::tryWithInlineBody(length_)
                                              : Message::tryWithBuffer(firstBodyPiece));
        if (!body_) {
            return false;
        }
        body_->sender_address_ = sender_address_;
        body_->sender_port_ = sender_port_;
    }
    return body_->buffer_size_ >= needed || body_->tryGrowTo(length_);
}

bool FrameParser::completeBody(Sink& sink) {
    length_ = 0;
    received_ = 0;
    return sink.deliver(body_.release());
}

}  // namespace Mivo
