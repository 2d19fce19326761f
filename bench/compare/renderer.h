#pragma once

// Puts the OpenGL renderer and version strings of the current context into the benchmark's
// context block, so the results say which driver drew them, and runs the benchmarks.

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <string>

namespace Compare {

inline std::string glString(GLenum name) {
    const GLubyte* value = glGetString(name);
    return value != nullptr ? reinterpret_cast<const char*>(value) : "unknown";
}

inline void addRendererContext() {
    benchmark::AddCustomContext("gl_renderer", glString(GL_RENDERER));
    benchmark::AddCustomContext("gl_version", glString(GL_VERSION));
}

// Every comparison program's benchmarks, run in the window its main has made current.
inline void runBenchmarks(int& argc, char** argv) {
    addRendererContext();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

}  // namespace Compare
