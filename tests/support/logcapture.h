#pragma once

#include <string>
#include <vector>

namespace Mivo::Testing {

// Attaches a sink to the library's log for its lifetime and keeps every whole message.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> messages() const;        // in the order they arrived
    bool contains(const std::string& message) const;  // an exact whole message, "\n" included
    int count(const std::string& message) const;      // how often that exact message arrived
    void clear();
};

}  // namespace Mivo::Testing
