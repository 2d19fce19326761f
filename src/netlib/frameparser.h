#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <ravoved/netlib/message.h>

namespace Mivo {

/// Cuts the bytes of a connection into messages: a 4-byte big-endian body length, then the body.
/// Knows no socket, so the receiving loop and the fuzz target drive it alike. A body's memory is
/// taken as its bytes come: a length alone costs nothing.
class FrameParser {
public:
    /// Takes every completed message; false where it cannot (a copy could not be allocated).
    class Sink {
    public:
        virtual bool deliver(Message* message) = 0;  ///< the message is the sink's from now on

    protected:
        ~Sink() = default;
    };

    static constexpr std::uint32_t headerSize = 4;
    /// A body's first allocation: what a length alone may make it take once its bytes begin.
    static constexpr std::uint32_t firstBodyPiece = 1024 * 1024;

    /// Room where the next bytes of a long body can be read straight; empty when there is none.
    struct Room {
        unsigned char* at = nullptr;
        std::uint32_t size = 0;
        bool failed = false;  ///< the body could not be allocated: the length is unusable
    };

    FrameParser(std::string sender_address, std::uint16_t sender_port);

    /// Cuts the bytes into headers and bodies and hands on every message they complete. False at
    /// an invalid length (0, the top bit set, or more than can be allocated) or a failed hand-on.
    bool take(Sink& sink, const unsigned char* bytes, std::uint32_t count);
    /// Room in the body being read when at least least bytes of it are still missing.
    Room bodyRoom(std::uint32_t least);
    /// Counts bytes that were read into the room of bodyRoom(); false as take() is.
    bool tookIntoBody(Sink& sink, std::uint32_t count);
    /// The bytes still missing from the body being read; 0 while a header is read.
    std::uint32_t missingBody() const { return length_ - received_; }
    /// A header was taken whole and its body is not complete yet.
    bool expectingBody() const { return length_ != 0; }
    void drop();  ///< forgets the message begun

private:
    bool startBody();
    bool makeRoom(std::uint32_t needed);
    bool completeBody(Sink& sink);

    std::string sender_address_;
    std::uint16_t sender_port_;
    unsigned char header_[headerSize] = {};
    std::uint32_t header_received_ = 0;
    std::uint32_t length_ = 0;  ///< of the body being read; 0 while a header is read
    std::uint32_t received_ = 0;
    std::unique_ptr<Message> body_;  ///< taken with the body's first bytes
};

}  // namespace Mivo
