/*
 * A locked first-in, first-out queue of message pointers: pushMessage() queues a copy,
 * queueMessage() the object itself, and popMessage() hands the oldest to the caller, or null at
 * once when empty. What is left is deleted with the receiver.
 */
#include <ravoved/netlib/messagereceiver.h>

#include <mutex>

namespace Mivo {

MessageReceiver::MessageReceiver() = default;

MessageReceiver::~MessageReceiver() {
    for (Message* message : messages_) {
        delete message;
    }
}

void MessageReceiver::pushMessage(Message& message) {
    auto* copy = new Message;
    *copy = message;
    queueMessage(copy);
}

void MessageReceiver::queueMessage(Message* message) {
    {
        std::lock_guard<Mutex> guard(messages_mutex_);
        messages_.push_back(message);
    }
    // Runs with the queue's lock given back.
    receivedMessage();
}

Message* MessageReceiver::popMessage() {
    std::lock_guard<Mutex> guard(messages_mutex_);
    if (messages_.empty()) {
        return nullptr;
    }
    Message* oldest = messages_.front();
    messages_.pop_front();
    return oldest;
}

void MessageReceiver::receivedMessage() {}

}  // namespace Mivo
