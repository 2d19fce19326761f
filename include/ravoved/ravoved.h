#pragma once

// Everything a game needs: include this one header.

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/decoder.h>
#include <ravoved/decoders/jpegdecoder.h>
#include <ravoved/decoders/oggdecoder.h>
#include <ravoved/decoders/pngdecoder.h>
#include <ravoved/decoders/sampledecoder.h>
#include <ravoved/foundation/log.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/string.h>
#include <ravoved/foundation/thread.h>
#include <ravoved/foundation/timer.h>
#include <ravoved/gfx/framecapture.h>
#include <ravoved/gfx/gfxdevice.h>
#include <ravoved/gfx/gfxfont.h>
#include <ravoved/gfx/gfxsurface.h>
#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxfont.h>
#include <ravoved/gfx/glgfxsurface.h>
#include <ravoved/gfx/mivo.h>
#include <ravoved/input/glgfxkeyboard.h>
#include <ravoved/input/glgfxmouse.h>
#include <ravoved/input/joystick.h>
#include <ravoved/input/joystickservice.h>
#include <ravoved/input/keyboard.h>
#include <ravoved/input/mouse.h>
#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/listeningconnection.h>
#include <ravoved/netlib/message.h>
#include <ravoved/netlib/messagereceiver.h>
#include <ravoved/netlib/netdevice.h>
#include <ravoved/sfx/sfxdevice.h>
#include <ravoved/sfx/soundsource.h>
#include <ravoved/sfx/soundstream.h>
