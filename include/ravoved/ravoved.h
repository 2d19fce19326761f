#pragma once

// Everything a game needs: include this one header.

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/decoder.h>
#include <ravoved/decoders/pngdecoder.h>
#include <ravoved/foundation/log.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/string.h>
#include <ravoved/foundation/thread.h>
#include <ravoved/foundation/timer.h>
#include <ravoved/gfx/gfxdevice.h>
#include <ravoved/gfx/gfxsurface.h>
#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxsurface.h>
#include <ravoved/gfx/mivo.h>
#include <ravoved/input/glgfxkeyboard.h>
#include <ravoved/input/glgfxmouse.h>
#include <ravoved/input/keyboard.h>
#include <ravoved/input/mouse.h>
