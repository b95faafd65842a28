#include "tokno.h"

#include "components.h"
#include "resourcepictures.h"
#include "startuperror.h"

#include <windowsx.h>

#include <cstring>
#include <exception>
#include <string>

TOkno *Okno = nullptr;

namespace {

constexpr wchar_t ClassName[] = L"TOkno";
constexpr UINT DefaultDpi = 96;

// The face's scale on a display of `dpi` (0 counts as the default).
ScreenScale scaleAt(UINT dpi)
{
    return ScreenScale(static_cast<double>(dpi ? dpi : DefaultDpi) / DefaultDpi);
}

// The program file's name without its directory and extension: the label of
// the taskbar entry, as the platform gives every program that sets no title.
std::wstring programName()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    name.erase(0, name.find_last_of(L"\\/") + 1);
    if (const auto dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot > 0)
        name.erase(dot);
    return name;
}

void registerClass(HINSTANCE instance, WNDPROC procedure)
{
    WNDCLASSEXW type = {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = instance;
    type.lpszClassName = ClassName;
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    type.hIcon = LoadIconW(instance, L"MAINICON");
    type.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    // No background brush: the dial covers every pixel.
    if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw StartupError::fromLastError("cannot register the window class");
}

} // namespace

TOkno::TOkno(HINSTANCE instance, std::function<TDateTime()> now, TickState *state)
    : ClockFace(now, state, ResourcePictures::decode)
    , Timer(now)
    , m_instance(instance)
{
    // Handlers bound by the names the component table gives.
    for (const Component &row : Components) {
        if (!row.handler)
            continue;
        const TNotifyEvent handler = handlerNamed(row.handler);
        if (row.type == Component::Class::TTimer)
            Timer.OnTimer = handler;
        else
            layers()[pictureIndex(row.name)]->OnClick = handler;
    }

    OnActivate = handlerNamed("TimerTimer");

    registerClass(instance, windowProcedure);
    // Sized for the primary display; the window goes there when shown.
    const UINT dpi = GetDpiForSystem();
    setScale(scaleAt(dpi).factor());
    const int side = deviceSide();
    // A popup has no frame, so the window is all client area. WS_SYSMENU and
    // WS_MINIMIZEBOX draw nothing on a popup; they let the taskbar entry
    // close and minimise it. WS_EX_APPWINDOW gives it that entry.
    m_window = CreateWindowExW(WS_EX_APPWINDOW, ClassName, programName().c_str(),
                               WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, side, side, nullptr, nullptr,
                               instance, this);
    if (!m_window)
        throw StartupError::fromLastError("cannot create the clock's window");
    try {
        followDpi(GetDpiForWindow(m_window));
        if (!Timer.Start(m_window))
            throw StartupError::fromLastError("the system cannot supply the one-second timer");
    } catch (...) {
        // No destructor runs after a constructor throws, and the error box
        // that follows pumps messages: the window must not outlive us.
        release();
        throw;
    }
}

TOkno::~TOkno()
{
    release();
}

void TOkno::release()
{
    Timer.Stop();
    releaseAccessibility();
    if (m_window) {
        // Detached first: its last messages reach no half-destroyed object,
        // and its WM_DESTROY posts no quit, which would close an error box
        // before anyone read it.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (m_pixelsDc) {
        SelectObject(m_pixelsDc, m_previousBitmap);
        DeleteDC(m_pixelsDc);
        m_pixelsDc = nullptr;
    }
    if (m_pixels) {
        DeleteObject(m_pixels);
        m_pixels = nullptr;
    }
}

TNotifyEvent TOkno::handlerNamed(const char *name)
{
    struct Published
    {
        const char *name;
        void (TOkno::*method)(TObject *);
    };
    static constexpr Published handlers[] = {{"TimerTimer", &TOkno::TimerTimer},
                                             {"TopazClick", &TOkno::TopazClick}};
    for (const Published &h : handlers) {
        if (std::strcmp(h.name, name) == 0)
            return [this, method = h.method](TObject *sender) { (this->*method)(sender); };
    }
    return {};
}

void TOkno::Show()
{
    // Centred on the whole primary display, in its own pixels, before the
    // window becomes visible, so it is never seen anywhere else.
    PlacementEvent event;
    event.cause = PlacementCause::FirstPlacement;
    event.monitors = {{{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, scale().factor()}};
    event.currentFactor = scale().factor();
    moveTo(m_placement.decide(event).target);
    windowShown();
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
    UpdateWindow(m_window);
}

void TOkno::Close()
{
    if (m_window)
        DestroyWindow(m_window);
}

void TOkno::TimerTimer(TObject *)
{
    repaint(moveHands());
    if (m_accessible)
        m_accessible->ticked();
}

void TOkno::TopazClick(TObject *)
{
    if (Okno)
        Okno->Close();
}

int sideAtDpi(UINT dpi)
{
    return scaleAt(dpi).side();
}

void TOkno::moveTo(const Rect &placed)
{
    SetWindowPos(m_window, nullptr, placed.x, placed.y, placed.width, placed.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TOkno::followDpi(UINT dpi)
{
    setScale(scaleAt(dpi).factor());
    const int side = deviceSide();
    if (m_pixels && m_view.width == side)
        return;

    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = side;
    format.bmiHeader.biHeight = -side;  // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP pixels = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!pixels)
        throw StartupError::fromLastError("cannot create the window's pixels");
    if (!m_pixelsDc) {
        m_pixelsDc = CreateCompatibleDC(nullptr);
        if (!m_pixelsDc) {
            const StartupError failure = StartupError::fromLastError("cannot create a memory device context");
            DeleteObject(pixels);
            throw failure;
        }
        m_previousBitmap = SelectObject(m_pixelsDc, pixels);
    } else {
        SelectObject(m_pixelsDc, pixels);
        DeleteObject(m_pixels);
    }
    m_pixels = pixels;
    m_view = {static_cast<std::uint32_t *>(bits), side, side, side};

    paint(m_view, wholeFace());
    if (m_window)
        InvalidateRect(m_window, nullptr, FALSE);
}

void TOkno::repaint(const Region &device)
{
    // Composited now, put on the screen by WM_PAINT: only the rectangles
    // the gems left and entered.
    paint(m_view, device);
    for (const Rect &r : device.rects()) {
        const RECT area{r.x, r.y, r.right(), r.bottom()};
        InvalidateRect(m_window, &area, FALSE);
    }
}

LRESULT TOkno::answerAccessibility(WPARAM wParam)
{
    if (!m_accessible)
        m_accessible = AccessibleClock::create(m_window, *this);
    if (!m_accessible)
        return 0;
    return LresultFromObject(__uuidof(IAccessible), wParam, m_accessible);
}

// Keys reach the clock only while a screen reader is on (the system's flag
// says so, or a client has asked for the client area), for a user who
// cannot see the Topaz: Tab and Shift+Tab move between the face and Close,
// and Return or space on Close close the clock as a click on the Topaz
// does. With none on, keys do nothing.
bool TOkno::screenReaderKey(WPARAM key, LPARAM flags)
{
    if (key != VK_TAB && key != VK_RETURN && key != VK_SPACE)
        return false;
    BOOL readerOn = FALSE;
    if (!m_accessible && !(SystemParametersInfoW(SPI_GETSCREENREADER, 0, &readerOn, 0) && readerOn))
        return false;
    if (!m_accessible)
        m_accessible = AccessibleClock::create(m_window, *this);
    if (!m_accessible)
        return false;
    if (key == VK_TAB) {
        m_accessible->moveFocus();
        return true;
    }
    const bool repeated = flags & (1 << 30);  // the key was already down
    if (repeated || !m_accessible->topazHasFocus() || !Topaz.OnClick)
        return false;
    Topaz.OnClick(&Topaz);
    return true;
}

void TOkno::releaseAccessibility()
{
    if (!m_accessible)
        return;
    // Clients that still hold it find it gone rather than a dead window.
    m_accessible->detach();
    CoDisconnectObject(m_accessible, 0);
    m_accessible->Release();
    m_accessible = nullptr;
}

void TOkno::paintWindow()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_window, &ps);
    const RECT &r = ps.rcPaint;
    // The update region clips the copy to the rectangles invalidated.
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, m_pixelsDc, r.left, r.top, SRCCOPY);
    EndPaint(m_window, &ps);
}

void TOkno::mouse(bool press, MouseButton button, LPARAM at)
{
    // Client coordinates in screen pixels (the program is DPI aware); while
    // the mouse is captured they may lie outside the window.
    const int x = GET_X_LPARAM(at);
    const int y = GET_Y_LPARAM(at);
    if (press) {
        mousePress(button, x, y);
        // The control holds the mouse until the button is released, even
        // outside the window.
        if (mouseHolder())
            SetCapture(m_window);
        return;
    }
    const bool held = mouseHolder() != nullptr;
    mouseRelease(button, x, y);  // may close the window
    if (held && !mouseHolder() && GetCapture() == m_window)
        ReleaseCapture();
}

LRESULT CALLBACK TOkno::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *self = static_cast<TOkno *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto *self = reinterpret_cast<TOkno *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    try {
        return self->handle(window, message, wParam, lParam);
    } catch (const std::exception &failure) {
        // Only a move to a display of another scale decodes pictures after
        // the start, which may fail, or run out of memory as any code may.
        // No exception may unwind through the system's code. The window
        // goes first: the error box pumps messages.
        self->release();
        fail(std::string("cannot go on: ") + failure.what());
    } catch (...) {
        self->release();
        fail("cannot go on");
    }
}

LRESULT TOkno::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            windowActivated();
        break;
    case WM_SETFOCUS:
        // Which child has the focus, once the system has told of the window's.
        if (m_accessible)
            m_accessible->focusTaken();
        break;
    case WM_KEYDOWN:
        if (screenReaderKey(wParam, lParam))
            return 0;
        break;
    case WM_TIMER:
        if (wParam == TTimer::Id) {
            Timer.Fire();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;  // the dial covers every pixel
    case WM_PAINT:
        paintWindow();
        return 0;
    case WM_LBUTTONDOWN:
        mouse(true, MouseButton::Left, lParam);
        return 0;
    case WM_LBUTTONUP:
        mouse(false, MouseButton::Left, lParam);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        mouse(message == WM_RBUTTONDOWN, MouseButton::Right, lParam);
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        mouse(message == WM_MBUTTONDOWN, MouseButton::Middle, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the mouse: the gesture ends without a click.
        if (reinterpret_cast<HWND>(lParam) != m_window && mouseHolder())
            mouseRelease(MouseButton::Left, -1, -1);
        return 0;
    case WM_GETDPISCALEDSIZE: {
        // Asked before a move to a display of another scale: the face's own
        // size there, so that the rectangle the system then suggests (and
        // places by the pointer) is already the right size.
        auto *size = reinterpret_cast<SIZE *>(lParam);
        size->cx = size->cy = sideAtDpi(static_cast<UINT>(wParam));
        return TRUE;
    }
    case WM_DPICHANGED: {
        // Moved to a display of another scale: the face at that scale, where
        // the system put it.
        const RECT &suggested = *reinterpret_cast<const RECT *>(lParam);
        PlacementEvent event;
        event.cause = PlacementCause::ScaleChange;
        event.window = {suggested.left, suggested.top, suggested.right - suggested.left, suggested.bottom - suggested.top};
        event.platformChoosesScale = true;
        event.platformFactor = scaleAt(LOWORD(wParam)).factor();
        event.suggestedByPlatform = true;
        event.currentFactor = scale().factor();
        const Placement placed = m_placement.decide(event);
        followDpi(LOWORD(wParam));
        if (placed.sendPosition || placed.sendSize)
            moveTo(placed.target);
        return 0;
    }
    case WM_PRINTCLIENT:
        // PrintWindow and the like: the face as it stands.
        BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, m_view.width, m_view.height, m_pixelsDc, 0, 0, SRCCOPY);
        return 0;
    case WM_GETOBJECT:
        // A screen reader asks for the client area; the frame and anything
        // else it asks for are the system's.
        if (static_cast<LONG>(lParam) == OBJID_CLIENT) {
            if (const LRESULT answer = answerAccessibility(wParam))
                return answer;
        }
        break;
    case AccessibleClock::PressMessage:
        // A screen reader pressed the Topaz: what a click on it does.
        if (Topaz.OnClick)
            Topaz.OnClick(&Topaz);
        return 0;
    case WM_CLOSE:
        // Alt+F4 and the taskbar entry's close: the same path as the topaz.
        Close();
        return 0;
    case WM_DESTROY:
        Timer.Stop();
        releaseAccessibility();
        m_window = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // The window's last message: nothing later may find this object.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
