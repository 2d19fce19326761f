#pragma once

#include <deque>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/netlib/message.h>

namespace Mivo {

/// A queue of received messages. Register it with one or more connections; each connection
/// stores its own copy of every complete message here and then calls receivedMessage() on its
/// receiving thread. Derive and override receivedMessage() to be told of arrivals (return
/// quickly, and neither send on, disconnect, destroy, nor change the receivers of the connection
/// that calls it). The queue has no size limit. Messages never popped are deleted with it.
class MIVO_API MessageReceiver {
public:
    MessageReceiver();           ///< an empty queue
    virtual ~MessageReceiver();  ///< deletes every message still queued
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

    void pushMessage(Message& message);  ///< queues a copy of message, then calls receivedMessage()
    Message* popMessage();               ///< the oldest message, now yours to delete; null if none
    virtual void receivedMessage();      ///< called after every push; does nothing here

private:
    friend class BiDirectionalConnection;

    void queueMessage(Message* message);  ///< queues a message made for it, then notifies

    std::deque<Message*> messages_;  ///< oldest at the front; owned
    Mutex messages_mutex_;           ///< guards messages_
};

}  // namespace Mivo
