#pragma once

#include <cstdint>

namespace Mivo {

// Log messages name an object by its address printed as an int; on 64-bit systems only the
// low 32 bits survive, which is enough to tell objects apart in a log.
inline int addressAsInt(const void* object) {
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(object));
}

}  // namespace Mivo
