# Every library that ravoved calls, found once so that later subsystems do not change the link line.
set(OpenGL_GL_PREFERENCE GLVND)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(glfw3 3.3 REQUIRED)
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
if(NOT TARGET OpenGL::GLU)
    message(FATAL_ERROR "GLU was not found (Debian: libglu1-mesa-dev)")
endif()

add_library(ravoved_dependencies INTERFACE)
target_link_libraries(ravoved_dependencies INTERFACE
    glfw OpenGL::GL OpenGL::GLU Freetype::Freetype PNG::PNG JPEG::JPEG
    PkgConfig::VORBISFILE PkgConfig::SNDFILE PkgConfig::OPENAL Threads::Threads)
