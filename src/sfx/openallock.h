#pragma once

#include <mutex>

#include <AL/al.h>

#include <ravoved/foundation/mutex.h>

namespace Mivo {

// OpenAL keeps one error state per context, which the game's thread and the update thread
// share. So every OpenAL call of the library is made under this one lock, and an error read
// right after a call is that call's own. It is the innermost lock: nothing is locked, logged or
// decoded while it is held.
Mutex& openAlMutex();

class OpenAlLock {
public:
    OpenAlLock() : guard_(openAlMutex()) {}

private:
    std::lock_guard<Mutex> guard_;
};

// Makes the calls under the lock, with the error state cleared first; true if none failed.
template <typename Calls>
bool openAlSucceeds(Calls&& calls) {
    OpenAlLock lock;
    alGetError();
    calls();
    return alGetError() == AL_NO_ERROR;
}

// One OpenAL query of an integer under the lock.
inline ALint sourceInteger(unsigned int source, ALenum parameter) {
    OpenAlLock lock;
    ALint value = 0;
    alGetSourcei(source, parameter, &value);
    return value;
}

}  // namespace Mivo
