/*
 * Keeps the bitmap's pixel size from loading, so that drawing can choose between a plain copy and
 * a stretch.
 */
#include "window/logo_picture.h"

LogoPicture LogoPicture::Load(HINSTANCE instance, int resourceId) {
    LogoPicture logo;
    // The DIB section keeps the bitmap's own colours instead of mapping them to the display's.
    logo.bitmap_.reset(static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    BITMAP info{};
    if (logo.bitmap_ && GetObjectW(logo.bitmap_.get(), sizeof(info), &info))
        logo.size_ = {info.bmWidth, info.bmHeight};
    return logo;
}

void LogoPicture::Draw(HDC dc, const RECT& rect) const {
    if (!bitmap_)
        return;
    ScopedMemoryDC source(CreateCompatibleDC(dc));
    // Declared after source, so it is destroyed first, while the DC still exists.
    ScopedSelect select(source.get(), bitmap_.get());
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // The layout's 2280 by 840 twips are 152 by 56 pixels at 96 DPI but 228 by 84 at 144, where a
    // 152 by 56 bitmap must be stretched.
    if (width == size_.cx && height == size_.cy) {
        BitBlt(dc, rect.left, rect.top, width, height, source.get(), 0, 0, SRCCOPY);
        return;
    }
    // At other DPIs the picture is scaled with averaging, so its edges stay smooth.
    const int previousMode = SetStretchBltMode(dc, HALFTONE);
    POINT previousOrigin{};
    // Windows requires the brush origin to be set after choosing HALFTONE, or brushes can
    // misalign.
    SetBrushOrgEx(dc, 0, 0, &previousOrigin);
    StretchBlt(dc, rect.left, rect.top, width, height, source.get(), 0, 0, size_.cx, size_.cy, SRCCOPY);
    // The DC is the caller's, so its origin and mode are put back.
    SetBrushOrgEx(dc, previousOrigin.x, previousOrigin.y, nullptr);
    SetStretchBltMode(dc, previousMode);
}
