/*
 * Generates message streams that can be computed from a stream number and an index alone, so a
 * receiver checks size, content and order without being told what to expect. Acceptor gives each
 * incoming connection its own OrderedInbox, which rebuilds the next expected message and compares.
 * Receiving runs in callbacks, while the test thread polls atomics or locked lists. The fixture
 * counts descriptors and threads once the device is up and compares again after its connections
 * are destroyed. GoodPeer sends the same streams over a raw socket and does the framing itself.
 */
#include "traffic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/listeningconnection.h>

namespace Mivo::Testing {

namespace {

// A splitmix64 step: one-to-one on 64 bits, with neighbouring inputs giving unlike outputs, so
// consecutive messages get unrelated seeds.
std::uint64_t mixed(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

std::uint64_t seedOf(std::uint32_t stream, std::uint32_t k) {
    // The stream fills the upper 32 bits and k the lower, so no two pairs share an input: stream
    // 1, message 2 gives 0x100000002.
    return mixed(std::uint64_t{stream} << 32 | k);
}

}  // namespace

Message Stream::introduction() const {
    Message message;
    message.insert(&number_, sizeof number_);
    return message;
}

std::size_t Stream::size(std::uint32_t k) const {
    // Log-uniform: as many messages of a few bytes as of a few hundred kilobytes, and both ends.
    const std::uint64_t seed = seedOf(number_, k);
    // One seed in 64 or so is pinned to an end: multiples of 128 give 1 byte, the other multiples
    // of 64 give largest_.
    if (seed % 64 == 0) {
        return seed % 128 == 0 ? 1 : largest_;
    }
    // The top 53 bits over 2^53 make a fraction from 0 to just below 1, which scales the exponent:
    // with largest_ at 16384, a fraction of 0.5 gives about 128 bytes.
    const double fraction = static_cast<double>(seed >> 11) / 9007199254740992.0;
    const auto size = static_cast<std::size_t>(std::exp(fraction * std::log(double(largest_))));
    return size < 1 ? 1 : (size > largest_ ? largest_ : size);
}

std::vector<std::uint8_t> Stream::body(std::uint32_t k) const {
    // Byte at of message k is (seed >> 8 * (at % 8)) ^ (at / 8) ^ (at >> 16), made eight at a
    // time so that a soak's checks stay cheap in unoptimized builds too.
    static_assert(std::endian::native == std::endian::little);
    const std::uint64_t seed = seedOf(number_, k);
    const std::size_t bytes = size(k);
    // Seven spare bytes let the last block be written whole: a body of 9 bytes takes two blocks,
    // the 16 bytes the buffer then has.
    std::vector<std::uint8_t> body(bytes + 7);
    for (std::size_t block = 0; block * 8 < bytes; ++block) {
        // All eight bytes of a block share at / 8, which is block, and at >> 16, which is block >>
        // 13, so one byte repeated by the multiplication serves the whole word. The low byte of
        // block comes round every 2048 bytes; the second term sets one 64 KiB stretch apart from
        // the next.
        const auto low = static_cast<std::uint8_t>(block ^ (block >> 13));
        const std::uint64_t word = seed ^ (0x0101010101010101ull * low);
        std::memcpy(body.data() + block * 8, &word, sizeof word);
    }
    body.resize(bytes);
    return body;
}

Message Stream::message(std::uint32_t k) const {
    const std::vector<std::uint8_t> bytes = body(k);
    Message message;
    message.insert(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return message;
}

std::string framed(const Message& message) {
    const std::uint32_t length = message.getMessageSize();
    // Most significant byte first: a length of 300 goes out as 00 00 01 2C.
    std::string bytes = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                         static_cast<char>(length >> 8), static_cast<char>(length)};
    bytes.append(reinterpret_cast<const char*>(message.getBufferPointer()), length);
    return bytes;
}

void OrderedInbox::receivedMessage() {
    // Empties the queue, so one call may check several messages. Each popped message belongs to
    // this loop, hence the delete.
    while (Message* message = popMessage()) {
        check(*message);
        delete message;
    }
}

void OrderedInbox::check(const Message& message) {
    if (stream_ < 0) {
        std::uint32_t number = 0;
        if (message.getMessageSize() != sizeof number) {
            fault("an introduction of " + std::to_string(message.getMessageSize()) + " bytes");
            return;
        }
        std::memcpy(&number, message.getBufferPointer(), sizeof number);
        // From here on stream_ is no longer negative, so later messages are checked as content. A
        // rejected introduction leaves it at -1, and the next message is tried as the introduction
        // instead.
        stream_ = number;
        return;
    }
    const Stream stream(static_cast<std::uint32_t>(stream_), largest_);
    // checked_ leaves out the introduction, so the next k is one above it. A faulty message does
    // not advance it: if message 5 is lost, message 6 and those after it are still compared with
    // 5.
    const auto k = static_cast<std::uint32_t>(checked_ + 1);
    if (message.getMessageSize() != stream.size(k)) {
        fault("message " + std::to_string(k) + " has " + std::to_string(message.getMessageSize()) +
              " bytes, not " + std::to_string(stream.size(k)));
        return;
    }
    const std::vector<std::uint8_t> expected = stream.body(k);
    const unsigned char* bytes = message.getBufferPointer();
    // The sizes are equal by now, so the comparison stays inside the message. The slower search
    // for the position runs only after a difference.
    if (std::memcmp(bytes, expected.data(), expected.size()) != 0) {
        const auto at =
            std::mismatch(expected.begin(), expected.end(), bytes).first - expected.begin();
        fault("message " + std::to_string(k) + " differs at byte " + std::to_string(at));
        return;
    }
    ++checked_;
}

void OrderedInbox::fault(const std::string& what) {
    std::lock_guard<std::mutex> guard(fault_mutex_);
    // The count and the text change under one lock, so a reader that sees faults_ above 0 and
    // calls firstFault() waits until the text is there.
    if (faults_++ == 0) {
        first_fault_ = what;
    }
}

std::string OrderedInbox::firstFault() const {
    std::lock_guard<std::mutex> guard(fault_mutex_);
    return first_fault_;
}

bool OrderedInbox::waitFor(long count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A fault ends the wait before the limit, but the result depends on checked_ alone.
    while (checked_ < count && faults_ == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return checked_ >= count;
}

void Acceptor::receivedConnection() {
    BiDirectionalConnection* connection = popBiDirectionalConnection();
    if (connection == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // The Acceptor owns the inbox and the connection gets a bare pointer, so the Acceptor must
    // outlive message delivery. Growing the list does not move the inboxes, which keeps the
    // pointers valid.
    OrderedInbox* inbox = inboxes_.emplace_back(std::make_unique<OrderedInbox>(largest_)).get();
    connection->registerMessageReceiver(inbox);
    accepted_.push_back({connection, inbox});
}

std::vector<Acceptor::Accepted> Acceptor::accepted() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return accepted_;
}

std::size_t Acceptor::count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return accepted_.size();
}

bool Acceptor::waitForCount(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (this->count() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace Mivo::Testing

namespace Mivo::Testing {

void ReliableNetTest::SetUp() {
    device_->initialize();
    // Counted after initialize(), so whatever the device itself opens or starts is part of the
    // baseline.
    descriptors_ = openDescriptors();
    threads_ = runningThreads();
}

void ReliableNetTest::TearDown() {
    device_->deinitialize();
}

std::uint16_t ReliableNetTest::listenWith(Acceptor& acceptor) {
    ListeningConnection* listening = device_->createListeningConnection();
    const std::uint16_t port = freePort();
    listening->setLocalPort(port);
    EXPECT_TRUE(listening->startListening());
    listening->registerBiDirectionalConnectionReceiver(&acceptor);
    return port;
}

void ReliableNetTest::expectResourcesReturned() {
    // Listening connections go first, so that no new peer is accepted while the others are being
    // destroyed.
    device_->destroyAllListeningConnections();
    device_->destroyAllBiDirectionalConnections();
    EXPECT_TRUE(eventually([&] { return openDescriptors() == descriptors_; }))
        << openDescriptors() << " descriptors open, " << descriptors_ << " at the start";
    EXPECT_TRUE(eventually([&] { return runningThreads() == threads_; }))
        << runningThreads() << " threads, " << threads_ << " at the start";
}

GoodPeer::GoodPeer(std::uint16_t port, std::uint32_t stream, std::uint32_t count,
                   std::size_t largest, std::chrono::microseconds pause)
    : socket_(connectRaw(port)) {
    sender_ = std::thread([this, stream, count, largest, pause] {
        const Stream messages(stream, largest);
        bool ok = socket_.sendAll(framed(messages.introduction()));
        for (std::uint32_t k = 1; ok && k <= count; ++k) {
            ok = socket_.sendAll(framed(messages.message(k)));
            std::this_thread::sleep_for(pause);
        }
        // Stored before sent_, so that finish(), which waits for sent_, reads the final outcome.
        failed_ = !ok;
        sent_ = true;
    });
}

GoodPeer::~GoodPeer() {
    // Destroying a std::thread that is still joinable would end the program, and the thread uses
    // this object's members.
    if (sender_.joinable()) {
        sender_.join();
    }
}

void GoodPeer::close() {
    if (sender_.joinable()) {
        sender_.join();
    }
    socket_.close();
}

bool GoodPeer::finish(std::chrono::milliseconds limit) {
    const bool inTime = eventually([&] { return sent_.load(); }, limit);
    // After a timeout the thread is still sending and is left for close() or the destructor to
    // join, so this call does not block past its limit.
    if (sender_.joinable() && inTime) {
        sender_.join();
    }
    return inTime && !failed_;
}

}  // namespace Mivo::Testing
