/*
 * Reads the screen into the background bitmap, copies that to the buffer bitmap and paints the
 * view from the buffer. Two memory DCs made for the call carry the bitmaps and palette that
 * BuildBitmaps left in `drawing`. Hiding the window and realizing the palette must both come
 * before the first copy.
 */
#include "player/render/presentation.h"

#include "platform/win16/gdi.h"
#include "platform/win16/user.h"
#include "player/core/int16_math.h"
#include "player/core/player_state.h"
#include "player/render/drawing_resources.h"

void PresentView(HWND window) {
    if (!drawing.bitmapsReady)
        return;

    drawing.windowDC = GetDC(window);
    const HDC windowDC = drawing.windowDC;
    const HDC bufferDC = CreateCompatibleDC(windowDC);
    const HDC backgroundDC = CreateCompatibleDC(windowDC);
    const HGDIOBJ heldByBuffer = SelectObject(bufferDC, drawing.bufferBitmap);
    const HGDIOBJ heldByBackground = SelectObject(backgroundDC, drawing.backgroundBitmap);

    ShowWindow(player.pluginWindow, SW_HIDE);
    SelectPalette(windowDC, drawing.currentPalette, FALSE);
    RealizePalette(windowDC);
    // SendMessage returns only after the browser has handled the change, so its response comes
    // before the screen is read.
    if (player.backgroundMode && player.browserWindow != 0)
        SendMessage(player.browserWindow, WM_PALETTECHANGED, window, 0);
    SelectPalette(backgroundDC, drawing.currentPalette, FALSE);
    RealizePalette(backgroundDC);
    SelectPalette(bufferDC, drawing.currentPalette, FALSE);
    RealizePalette(bufferDC);

    // The window is hidden, so its DC reads what the screen shows at its place: the page
    // beneath it. Each copy covers one row more than the view.
    const int16_t rows = Add16(drawing.viewHeight, 1);
    BitBlt(backgroundDC, 0, 0, drawing.viewWidth, rows, windowDC, 0, 0, SRCCOPY);
    BitBlt(bufferDC, 0, 0, drawing.viewWidth, rows, backgroundDC, 0, 0, SRCCOPY);
    // While a layout is pending, both bitmaps are refreshed but the window is not painted.
    if (!player.layoutPending) {
        BitBlt(windowDC, drawing.viewLeft, drawing.viewTop, drawing.viewWidth, rows, bufferDC, 0, 0,
               SRCCOPY);
    }

    // Putting the earlier bitmaps back frees ours from the DCs, so that DeleteWindowBitmaps can
    // delete them later.
    if (heldByBuffer != 0)
        SelectObject(bufferDC, heldByBuffer);
    if (heldByBackground != 0)
        SelectObject(backgroundDC, heldByBackground);
    DeleteDC(bufferDC);
    DeleteDC(backgroundDC);
    ReleaseDC(window, windowDC);
    drawing.windowDC = 0;
}
