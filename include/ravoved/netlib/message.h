#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include <ravoved/foundation/export.h>

namespace Mivo {

/// One network message: a growable byte buffer whose first getMessageSize() bytes are the body,
/// plus the address and port of the peer that sent it (empty and 0 for a message built here).
/// On the wire a message is its body length as 4 big-endian bytes followed by the body; the
/// sender is not transmitted. Also usable as a plain growable buffer. Used by one thread at a time.
class MIVO_API Message {
public:
    Message();                                 ///< no buffer, sizes 0, no sender
    Message(const Message& other);             ///< same capacity and body (and sender, if any)
    Message& operator=(const Message& other);  ///< empties itself, then copies like the above
    virtual ~Message();                        ///< releases the buffer

    /// A received message holds its body in its own allocation, so messages are made and freed
    /// through these; they behave as the global forms do.
    ///@{
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t size, void* place) noexcept;
    static void operator delete(void* bytes) noexcept;
    static void operator delete(void* bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* bytes, void* place) noexcept;
    ///@}

    void setBufferSize(unsigned int size);   ///< new uninitialised buffer; body and sender cleared
    void enlargeBuffer(unsigned int extra);  ///< grows to 2 x (capacity + extra), bytes kept
    void setMessageSize(unsigned int size);  ///< body size, at most the capacity
    void insert(const void* data, unsigned int len);  ///< body := these bytes; sender cleared
    void append(const void* data, unsigned int len);  ///< adds bytes after the body, growing

    void setSenderAddress(std::string address);  ///< sets the sender's dotted-quad address
    void setSenderPort(unsigned short port);     ///< sets the sender's port

    unsigned char* getBufferPointer();              ///< the bytes, writable; null if no buffer
    const unsigned char* getBufferPointer() const;  ///< the bytes; null if no buffer
    unsigned int getBufferSize() const;             ///< capacity in bytes
    unsigned int getMessageSize() const;            ///< body size in bytes
    std::string& getSenderAddress();                ///< sender's address, empty if built here
    const std::string& getSenderAddress() const;    ///< sender's address, empty if built here
    unsigned short getSenderPort() const;           ///< sender's port, 0 if built here

private:
    friend class BiDirectionalConnection;
    friend class FrameParser;

    /// Grows the capacity to size, keeping the body and the sender; false if it cannot allocate.
    bool tryGrowTo(unsigned int size);
    /// Whether the address space could still take size bytes; reserves nothing.
    static bool couldHold(unsigned int size);
    /// A new copy as operator= makes it, or null where its memory cannot be allocated.
    static Message* tryCopyOf(const Message& other);
    /// A new message whose size bytes of capacity share its own allocation; or null.
    static Message* tryWithInlineBody(unsigned int size);
    /// A new message with size bytes of capacity; or null.
    static Message* tryWithBuffer(unsigned int size);
    void release();                       ///< back to the state of a new message
    void freeBuffer();                    ///< gives the buffer back, however it was taken
    bool copyFrom(const Message& other);  ///< false where its memory cannot be allocated
    void copyAsserting(const Message& other);

    unsigned char* buffer_ = nullptr;
    std::uint32_t buffer_size_ = 0;
    std::uint32_t message_size_ = 0;
    std::string sender_address_;
    std::uint16_t sender_port_ = 0;
    bool body_inline_ = false;  ///< buffer_ lies in the message's own allocation
};

}  // namespace Mivo
