#include "window/logo_picture.h"

#include <cstring>

LogoPicture LogoPicture::Load(HINSTANCE instance, int resourceId) {
    LogoPicture logo;
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL resource = found ? LoadResource(instance, found) : nullptr;
    const void* bytes = resource ? LockResource(resource) : nullptr;
    const DWORD size = found ? SizeofResource(instance, found) : 0;
    if (!bytes || size == 0)
        return logo;

    // OLE reads pictures from a stream; the stream takes its own copy of the bytes.
    ScopedGlobal memory(GlobalAlloc(GMEM_MOVEABLE, size));
    if (!memory)
        return logo;
    void* target = GlobalLock(memory.get());
    if (!target)
        return logo;
    std::memcpy(target, bytes, size);
    GlobalUnlock(memory.get());

    ScopedCom<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(memory.get(), TRUE, stream.put())))
        return logo;
    memory.release(); // the stream frees it now
    OleLoadPicture(stream.get(), static_cast<LONG>(size), FALSE, IID_IPicture,
                   reinterpret_cast<void**>(logo.picture_.put()));
    return logo;
}

void LogoPicture::Draw(HDC dc, const RECT& rect) const {
    if (!picture_)
        return;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    picture_->get_Width(&width);
    picture_->get_Height(&height);
    // HIMETRIC runs bottom-up, hence the source from the bottom edge with a negative height.
    picture_->Render(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0, height,
                     width, -height, nullptr);
}
