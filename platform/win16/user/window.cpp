// Window classes and windows: creation, destruction, the tree, and the values reached through
// GetWindowLong and SetWindowLong.

#include <algorithm>
#include <cstring>

#include "platform/win16/internal.h"
#include "platform/win16/system.h"
#include "platform/win16/user/user_internal.h"

namespace win16::user {

namespace {

// Folds only A to Z, so "Button" matches "BUTTON" while bytes above 0x7F match only themselves.
// The lengths are compared first, which keeps a[i] and b[i] in range. `b` must not be null, since
// strlen reads it.
bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Searches in order of registration. The result points at the separately allocated class object,
// not into the list, so the pointer a window keeps in `cls` stays good when the list grows.
const WindowClass* FindClass(const char* name) {
    for (const auto& c : User().classes) {
        if (SameName(c->name, name))
            return c.get();
    }
    return nullptr;
}

// Every window below `hwnd`, and the windows owned by any of them, after `hwnd` itself: the
// order in which they hear WM_DESTROY.
void CollectForDestruction(HWND hwnd, std::vector<HWND>* out) {
    // Recorded before anything below it is visited, so a parent precedes its children and the
    // search further down can find this handle.
    out->push_back(hwnd);
    Window* w = Lookup(hwnd);
    if (!w)
        return;
    std::vector<HWND> children = w->children;
    for (HWND c : children)
        CollectForDestruction(c, out);
    std::vector<HWND> owned;
    // The owned windows are gathered first and visited after the walk has ended, because the
    // recursion starts a walk of its own over the same table.
    User().windows.ForEach([&](HWND h, const Window& other) {
        if (other.owner == hwnd && !other.destroying)
            owned.push_back(h);
    });
    for (HWND o : owned) {
        // Skipping a window already in the list keeps owner links that lead back to it from
        // recursing forever.
        if (std::find(out->begin(), out->end(), o) == out->end())
            CollectForDestruction(o, out);
    }
}

void ResetUser(const SystemConfig&) {
    User() = UserData{};
    internal::SetWindowSystemHooks(internal::WindowSystemHooks{
        &GetWindowTarget, &LayoutGeneration, &InActiveWindow, &SystemPaletteChanged});
}

internal::ResetRegistration reg{40, &ResetUser};

}  // namespace

// Looked at by every PeekMessage: a plain global rather than one behind a test of its
// construction (made before main; nothing that runs before main makes a window).
UserData userData;

// Null for a handle the table does not hold. A Send can run a window procedure that destroys
// windows, so a pointer obtained before it must be looked up again afterwards.
Window* Lookup(HWND hwnd) {
    return User().windows.Find(hwnd);
}

// The list that holds `w`: its parent's children, or the top-level windows. A parent that is no
// longer in the table also leads to the top-level list.
std::vector<HWND>& Siblings(const Window& w) {
    if (w.parent) {
        if (Window* p = Lookup(w.parent))
            return p->children;
    }
    return User().topLevel;
}

// Climbs parent links only, never owner links: for window 7 inside 5 inside 2 the result is 2.
// Zero, or a chain that breaks on the way up, gives 0.
HWND TopLevelOf(HWND hwnd) {
    Window* w = Lookup(hwnd);
    while (w && w->parent) {
        hwnd = w->parent;
        w = Lookup(hwnd);
    }
    return w ? hwnd : 0;
}

// A window counts as part of its own subtree; IsChild rules that case out itself. Owned windows
// are not in their owner's subtree.
bool IsInSubtree(HWND hwnd, HWND ancestor) {
    for (Window* w = Lookup(hwnd); w; w = Lookup(w->parent)) {
        if (w->handle == ancestor)
            return true;
        if (!w->parent)
            break;
    }
    return false;
}

}  // namespace win16::user

namespace win16 {

size_t WindowCount() {
    return user::User().windows.Count();
}

}  // namespace win16

using namespace win16;
using namespace win16::user;

ATOM RegisterClass(const WNDCLASS* wc) {
    WIN16_TRACE("RegisterClass", "\"%s\"", wc && wc->lpszClassName ? wc->lpszClassName : "(null)");
    if (!wc || !wc->lpszClassName || !wc->lpszClassName[0] || !wc->lpfnWndProc)
        return 0;
    // Names are compared without case, so registering "EDIT" after "Edit" fails too.
    if (FindClass(wc->lpszClassName))
        return 0;
    UserData& u = User();
    // Keeps the atom within 16 bits: the last class accepted is added at size 0x3FFE and gets
    // 0xC000 + 0x3FFE = 0xFFFE.
    if (u.classes.size() >= 0x3FFF)
        return 0;
    auto c = std::make_unique<WindowClass>();
    c->name = wc->lpszClassName;
    c->atom = static_cast<ATOM>(0xC000 + u.classes.size());  // the platform's range of names
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    // A negative count becomes 0 here because CreateWindow converts it to size_t, where -1 would
    // turn into an enormous size.
    c->wndExtra = std::max<int16_t>(wc->cbWndExtra, 0);
    c->instance = wc->hInstance;
    c->background = wc->hbrBackground;
    ATOM atom = c->atom;
    u.classes.push_back(std::move(c));
    return atom;
}

// Builds the record, links it into the tree, and only then sends WM_CREATE, WM_SIZE and WM_MOVE. A
// handler may destroy the window during any of them, so the handle is looked up again after the
// sends, and 0 is returned if it has gone.
HWND CreateWindow(const char* className, const char* windowName, DWORD style, int16_t x, int16_t y,
                  int16_t width, int16_t height, HWND parent, HMENU menu, HINSTANCE instance,
                  void* param) {
    (void)param;  // a far pointer for WM_CREATE's CREATESTRUCT, which a 32-bit lParam cannot carry
    WIN16_TRACE("CreateWindow", "\"%s\", \"%s\", 0x%08lX, %d, %d, %d, %d, %u, %u",
                className ? className : "(null)", windowName ? windowName : "",
                static_cast<unsigned long>(style), x, y, width, height,
                static_cast<unsigned>(parent), static_cast<unsigned>(menu));
    if (!className)
        return 0;
    const WindowClass* cls = FindClass(className);
    if (!cls)
        return 0;
    const bool child = (style & WS_CHILD) != 0;
    // A window on its way out takes no new children: they would outlive it.
    const Window* parentWindow = Lookup(parent);
    // A child needs an existing parent. Other windows may pass 0, but a nonzero handle that is not
    // found is refused.
    if ((child || parent) && (!parentWindow || parentWindow->destroying))
        return 0;

    auto w = std::make_unique<Window>();
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style & ~WS_VISIBLE;  // shown, if asked for, once it has been created
    w->parent = child ? parent : 0;
    // The owner is the top-level window above the given one, so passing a button's handle makes
    // the window around the button the owner.
    w->owner = child ? 0 : TopLevelOf(parent);
    const Surface& screen = ScreenSurface();
    // The default in x decides for both coordinates; whatever y holds is ignored. Width does the
    // same for height.
    if (x == CW_USEDEFAULT) {
        x = 0;
        y = 0;
    }
    if (width == CW_USEDEFAULT) {
        // Limited before the narrowing to 16 bits: a screen 40000 wide gives 32767 instead of a
        // negative width.
        width = child ? 0 : static_cast<int16_t>(std::min<int32_t>(screen.width, 0x7FFF));
        height = child ? 0 : static_cast<int16_t>(std::min<int32_t>(screen.height, 0x7FFF));
    }
    w->x = x;
    w->y = y;
    w->width = std::max<int32_t>(width, 0);
    w->height = std::max<int32_t>(height, 0);
    w->title = windowName ? windowName : "";
    // For a child the menu argument carries its id; for other windows it is dropped.
    w->id = child ? menu : 0;
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    // Add takes over the ownership, so the plain pointer is kept to finish the record afterwards.
    Window* raw = w.get();
    HWND hwnd = User().windows.Add(std::move(w));
    if (!hwnd)
        return 0;
    raw->handle = hwnd;
    std::vector<HWND>& siblings = Siblings(*raw);
    // The newest window goes first among its siblings. It is linked before WM_CREATE, so the
    // handler can already use the handle and create children in it.
    siblings.insert(siblings.begin(), hwnd);
    ++User().layoutGeneration;

    // An answer of -1 refuses the creation. The window goes through the full DestroyWindow, so it
    // still hears WM_DESTROY and any children it made go too.
    if (Send(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    Window* made = Lookup(hwnd);
    if (!made)
        return 0;
    // Copied before the sends, since the WM_SIZE handler may destroy the window. A size of 320 by
    // 240 travels as 0x00F00140, width in the low word.
    const int32_t cw = made->width, ch = made->height, cx = made->x, cy = made->y;
    Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELONG(static_cast<WORD>(cw), static_cast<WORD>(ch)));
    Send(hwnd, WM_MOVE, 0, MAKELONG(static_cast<WORD>(cx), static_cast<WORD>(cy)));
    if ((style & WS_VISIBLE) && Lookup(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    return Lookup(hwnd) ? hwnd : 0;
}

// Works in passes over one list: mark, hide, notify, remove. Every WM_DESTROY is sent before this
// call removes the first record, so handlers can still look up the other windows being destroyed.
BOOL DestroyWindow(HWND hwnd) {
    WIN16_TRACE("DestroyWindow", "%u", static_cast<unsigned>(hwnd));
    Window* w = Lookup(hwnd);
    if (!w || w->destroying)
        return FALSE;
    std::vector<HWND> doomed;
    CollectForDestruction(hwnd, &doomed);
    // Marked before any message goes out: a handler that calls DestroyWindow again on one of these
    // gets FALSE, and CreateWindow refuses them as parents.
    for (HWND h : doomed) {
        if (Window* d = Lookup(h))
            d->destroying = true;
    }
    // Hidden first, so that what it covered is repainted by what lies below.
    for (HWND h : doomed) {
        Window* d = Lookup(h);
        // Only the window itself and the top-level ones in the list are hidden; children disappear
        // with their parent.
        if (d && (d->style & WS_VISIBLE) && (h == hwnd || !d->parent)) {
            SetWindowPos(h, 0, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    for (HWND h : doomed)
        Send(h, WM_DESTROY, 0, 0);
    for (HWND h : doomed) {
        Window* d = Lookup(h);
        if (!d)
            continue;
        // Focus, timers and queued messages are cleared while the handle still resolves. Remove
        // comes last, and `d` must not be used after it.
        LoseFocusAndActivation(h);
        ForgetWindow(h);
        KillTimersOf(h);
        PurgeMessagesOf(h);
        // Parents are removed before their children, so for a child of a removed parent this is
        // the top-level list, where the erase finds nothing.
        std::vector<HWND>& siblings = Siblings(*d);
        siblings.erase(std::remove(siblings.begin(), siblings.end(), h), siblings.end());
        User().windows.Remove(h);
    }
    ++User().layoutGeneration;
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    WIN16_TRACE("IsWindow", "%u", static_cast<unsigned>(hwnd));
    return Lookup(hwnd) ? TRUE : FALSE;
}

// The parent for a child window, the owner for an owned one, otherwise 0.
HWND GetParent(HWND hwnd) {
    WIN16_TRACE("GetParent", "%u", static_cast<unsigned>(hwnd));
    Window* w = Lookup(hwnd);
    if (!w)
        return 0;
    return w->parent ? w->parent : w->owner;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    WIN16_TRACE("IsChild", "%u, %u", static_cast<unsigned>(parent), static_cast<unsigned>(hwnd));
    return hwnd != parent && Lookup(parent) && IsInSubtree(hwnd, parent) ? TRUE : FALSE;
}

LONG_PTR GetWindowLong(HWND hwnd, int16_t index) {
    WIN16_TRACE("GetWindowLong", "%u, %d", static_cast<unsigned>(hwnd), index);
    Window* w = Lookup(hwnd);
    if (!w)
        return 0;
    switch (index) {
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWL_STYLE:
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exStyle);
        case GWL_ID:
            return w->id;
        default:
            break;
    }
    // Indices from 0 up are byte offsets into the extra bytes, and all four bytes must fit: with 8
    // extra bytes, offset 4 works and 5 gives 0. Offsets need not be multiples of 4, hence memcpy.
    if (index < 0 || static_cast<size_t>(index) + 4 > w->extra.size())
        return 0;
    LONG v;
    std::memcpy(&v, w->extra.data() + index, 4);
    return v;
}

// Returns the previous value. A result of 0 can mean either failure or that the old value was 0.
LONG_PTR SetWindowLong(HWND hwnd, int16_t index, LONG_PTR value) {
    WIN16_TRACE("SetWindowLong", "%u, %d, 0x%llX", static_cast<unsigned>(hwnd), index,
                static_cast<unsigned long long>(value));
    Window* w = Lookup(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    switch (index) {
        case GWL_WNDPROC: {
            WNDPROC proc = reinterpret_cast<WNDPROC>(value);
            // A null procedure is refused and the old one stays in place.
            if (!proc)
                return 0;
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = proc;
            return old;
        }
        case GWL_STYLE: {
            old = static_cast<LONG>(w->style);
            // The snapshot has to be taken before the style changes, since it is what
            // ApplyLayoutChange is given as the earlier state.
            LayoutSnapshot before = TakeLayout();
            w->style = static_cast<DWORD>(value);
            ApplyLayoutChange(before, true, true);
            return old;
        }
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            return old;
        case GWL_ID:
            old = w->id;
            w->id = static_cast<UINT>(value);
            return old;
        default:
            break;
    }
    if (index < 0 || static_cast<size_t>(index) + 4 > w->extra.size())
        return 0;
    LONG previous;
    std::memcpy(&previous, w->extra.data() + index, 4);
    // The slot holds four bytes, so only the low 32 bits of the value are kept.
    LONG v = static_cast<LONG>(value);
    std::memcpy(w->extra.data() + index, &v, 4);
    return previous;
}

ATOM win16::RegisterWindowClass(const char* name, WNDPROC proc, UINT style) {
    // Zero-filled, so the class gets no extra bytes, instance or background.
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    return RegisterClass(&wc);
}
