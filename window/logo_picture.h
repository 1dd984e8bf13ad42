#pragma once

#include "common/scoped_win.h"

#include <ocidl.h>
#include <olectl.h>

// The office logo, a GIF kept in the program's resources, decoded by OLE.
class LogoPicture {
  public:
    // Loads the picture; an empty LogoPicture (nothing drawn) if it cannot be had.
    static LogoPicture Load(HINSTANCE instance, int resourceId);

    // Draws the picture scaled to the rectangle.
    void Draw(HDC dc, const RECT& rect) const;

  private:
    ScopedCom<IPicture> picture_;
};
