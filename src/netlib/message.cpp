#include <ravoved/netlib/message.h>

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace Mivo {

namespace {

// Growth is computed wider than the 32-bit sizes so that a huge message cannot wrap around to a
// small buffer; capacity then stops at the largest size a message can describe.
constexpr std::uint64_t largestBufferSize = std::numeric_limits<std::uint32_t>::max();

// A failed allocation gives null rather than an exception, which must not leave the library;
// the assertions after each allocation state that a non-zero capacity always has a buffer.
unsigned char* allocateBytes(std::uint64_t size) {
    return new (std::nothrow) unsigned char[size];
}

// Twice what is needed, so that a run of appends copies the bytes only a few times; an append
// of n bytes to a full buffer thus leaves room for as many again.
std::uint32_t grownSize(std::uint32_t capacity, std::uint32_t extra) {
    return static_cast<std::uint32_t>(
        std::min(2 * (std::uint64_t{capacity} + extra), largestBufferSize));
}

}  // namespace

Message::Message() = default;

Message::Message(const Message& other) {
    copyAsserting(other);
}

Message& Message::operator=(const Message& other) {
    release();
    copyAsserting(other);
    return *this;
}

void Message::copyAsserting(const Message& other) {
    if (!copyFrom(other)) {
        assert(buffer_ != 0);
    }
}

Message::~Message() {
    release();
}

bool Message::copyFrom(const Message& other) {
    if (other.buffer_ == nullptr) {
        return true;
    }
    buffer_ = allocateBytes(other.buffer_size_);
    if (buffer_ == nullptr) {
        return false;
    }
    buffer_size_ = other.buffer_size_;
    message_size_ = other.message_size_;
    std::memcpy(buffer_, other.buffer_, message_size_);
    sender_address_ = other.sender_address_;
    sender_port_ = other.sender_port_;
    return true;
}

Message* Message::tryCopyOf(const Message& other) {
    auto* copy = new (std::nothrow) Message;
    if (copy != nullptr && !copy->copyFrom(other)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// One allocation for a received message: its body follows the object.
Message* Message::tryWithInlineBody(unsigned int size) {
    void* bytes = ::operator new(sizeof(Message) + size, std::nothrow);
    if (bytes == nullptr) {
        return nullptr;
    }
    auto* message = ::new (bytes) Message;
    message->buffer_ = static_cast<unsigned char*>(bytes) + sizeof(Message);
    message->buffer_size_ = size;
    message->body_inline_ = true;
    return message;
}

Message* Message::tryWithBuffer(unsigned int size) {
    auto* message = new (std::nothrow) Message;
    if (message != nullptr && !message->tryGrowTo(size)) {
        delete message;
        return nullptr;
    }
    return message;
}

void* Message::operator new(std::size_t size) {
    return ::operator new(size);
}

void* Message::operator new(std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return ::operator new(size, nothrow);
}

void* Message::operator new(std::size_t /*size*/, void* place) noexcept {
    return place;
}

// The unsized form: a received message's block is larger than the object.
void Message::operator delete(void* bytes) noexcept {
    ::operator delete(bytes);
}

void Message::operator delete(void* bytes, const std::nothrow_t& /*nothrow*/) noexcept {
    ::operator delete(bytes);
}

void Message::operator delete(void* /*bytes*/, void* /*place*/) noexcept {}

void Message::freeBuffer() {
    if (!body_inline_) {
        delete[] buffer_;
    }
    body_inline_ = false;
    buffer_ = nullptr;
}

void Message::release() {
    freeBuffer();
    buffer_size_ = 0;
    message_size_ = 0;
    sender_address_.clear();
    sender_port_ = 0;
}

bool Message::tryGrowTo(unsigned int size) {
    if (size <= buffer_size_) {
        return true;
    }
    unsigned char* grown = allocateBytes(size);
    if (grown == nullptr) {
        return false;
    }
    if (message_size_ != 0) {
        std::memcpy(grown, buffer_, message_size_);
    }
    freeBuffer();
    buffer_ = grown;
    buffer_size_ = size;
    return true;
}

bool Message::couldHold(unsigned int size) {
    // An inaccessible mapping costs no memory, yet fails where an allocation of that size would
    // find no room (an address-space limit, say).
    void* probe =
        mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) {
        return false;
    }
    munmap(probe, size);
    return true;
}

void Message::setBufferSize(unsigned int size) {
    release();
    if (size == 0) {
        return;
    }
    buffer_ = allocateBytes(size);
    assert(buffer_ != 0);
    if (buffer_ != nullptr) {
        buffer_size_ = size;
    }
}

void Message::enlargeBuffer(unsigned int extra) {
    if (buffer_ == nullptr) {
        buffer_ = allocateBytes(extra);
        assert(buffer_ != 0);
        buffer_size_ = buffer_ != nullptr ? extra : 0;
        return;
    }
    if (static_cast<std::int32_t>(extra) <= 0) {
        return;
    }
    const std::uint32_t new_size = grownSize(buffer_size_, extra);
    unsigned char* tmp_buffer = allocateBytes(new_size);
    assert(tmp_buffer != 0);
    if (tmp_buffer == nullptr) {
        return;
    }
    std::memcpy(tmp_buffer, buffer_, buffer_size_);
    freeBuffer();
    buffer_ = tmp_buffer;
    buffer_size_ = new_size;
}

void Message::setMessageSize(unsigned int size) {
    message_size_ = std::min(size, buffer_size_);
}

void Message::insert(const void* data, unsigned int len) {
    setBufferSize(len);
    if (buffer_ == nullptr || len == 0) {
        return;
    }
    std::memcpy(buffer_, data, len);
    message_size_ = len;
    buffer_size_ = len;
}

void Message::append(const void* data, unsigned int len) {
    enlargeBuffer(len - (buffer_size_ - message_size_));
    // A growth that failed or could not reach the size leaves the message as it was.
    if (std::uint64_t{message_size_} + len > buffer_size_) {
        return;
    }
    if (len != 0) {
        std::memcpy(buffer_ + message_size_, data, len);
    }
    message_size_ += len;
}

void Message::setSenderAddress(std::string address) {
    sender_address_ = std::move(address);
}

void Message::setSenderPort(unsigned short port) {
    sender_port_ = port;
}

unsigned char* Message::getBufferPointer() {
    return buffer_;
}

const unsigned char* Message::getBufferPointer() const {
    return buffer_;
}

unsigned int Message::getBufferSize() const {
    return buffer_size_;
}

unsigned int Message::getMessageSize() const {
    return message_size_;
}

std::string& Message::getSenderAddress() {
    return sender_address_;
}

const std::string& Message::getSenderAddress() const {
    return sender_address_;
}

unsigned short Message::getSenderPort() const {
    return sender_port_;
}

}  // namespace Mivo
