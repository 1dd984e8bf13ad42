#pragma once

#include "common/scoped_win.h"

// The office logo, kept in the program's resources as a bitmap ready to draw, so that
// showing it needs no picture decoder (and no OLE) at start-up.
class LogoPicture {
  public:
    // Loads the bitmap; an empty LogoPicture (nothing drawn) if it cannot be had.
    static LogoPicture Load(HINSTANCE instance, int resourceId);

    // Draws the picture scaled to the rectangle: pixel for pixel at its own size.
    void Draw(HDC dc, const RECT& rect) const;

  private:
    ScopedBitmap bitmap_;
    SIZE size_{};
};
