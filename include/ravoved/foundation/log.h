#pragma once

#include <cstdio>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/string.h>

namespace Mivo {

/// The logging facade. A message is written as consecutive print() calls, one per piece,
/// the last piece ending in "\n". Nothing is written unless a sink is attached; with a sink,
/// the pieces of each thread are joined and every whole message reaches the sink on its own,
/// one message at a time even when several threads log at once.
class MIVO_API Log {
public:
    /// Receives one whole message, "\n" included.
    typedef void (*LogSink)(const char* message);

    Log() {}            ///< the facade holds nothing: every operation is static
    Log(const Log&) {}  ///< copies nothing
    ~Log() {}

    static void print(const char* text);    ///< appends the text
    static void print(const String& text);  ///< appends the text
    static void print(char c);              ///< appends one character
    static void print(int value);           ///< appends the value in decimal

    static void setSink(LogSink sink);                 ///< null (the default): messages go nowhere
    static void toStandardError(const char* message);  ///< a ready sink writing to stderr

private:
    friend struct LogDelivery;  // hands the messages to the sink

    static void append(const char* piece, bool endsMessage);

    static Mutex lock_;  ///< held while a message is handed to the sink
    static FILE* file_;  ///< reserved for a file sink; never opened
};

}  // namespace Mivo
