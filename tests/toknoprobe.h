#pragma once

// What the tests and the benchmark read of a clock window: its frame, and
// what its surface holds and has copied to the screen.

#include "surface.h"
#include "tokno.h"

#include <QBackingStore>

class TOknoProbe
{
public:
    // The whole face in screen pixels, as the window keeps it.
    static QImage frame(const TOkno &window) { return window.m_frame.copy(); }
    // What the last copy to the screen sent (empty when the window holds no
    // surface, as while it is hidden).
    static Region lastCopied(const TOkno &window)
    {
        return window.m_surface ? window.m_surface->lastCopied() : Region();
    }
    // Screen pixels copied since the window's surface was made.
    static long long pixelsCopied(const TOkno &window)
    {
        return window.m_surface ? window.m_surface->pixelsCopied() : 0;
    }
    // Qt's backing store, where the window copies through one.
    static QBackingStore *backingStore(const TOkno &window)
    {
        const auto *surface = dynamic_cast<const BackingStoreSurface *>(window.m_surface.get());
        return surface ? surface->m_store.get() : nullptr;
    }
};
