#include <ravoved/gfx/gfxfont.h>

// GfxFont is an interface only; this file anchors it in the library.
