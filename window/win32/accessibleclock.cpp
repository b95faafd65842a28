/*
 * Answers screen readers' MSAA queries about the clock window, whose client area has two simple
 * children, the face and the Topaz. A query resolves its VARIANT to a child id, then takes the
 * answer from the system's standard object for the client area itself, from a fixed table for a
 * child, or from the live face for the time. The window passes in ticks and focus changes, which
 * go out as WinEvents. A non-null m_standard marks the object as connected: detach() clears it
 * together with the window and face pointers, so methods test it before they touch either.
 */
#include "accessibleclock.h"

#include <string>

namespace {

// A text answer: S_FALSE and no string when there is no text.
HRESULT answerText(const wchar_t *text, BSTR *out)
{
    *out = text ? SysAllocString(text) : nullptr;
    if (!text)
        return S_FALSE;
    // A null text has already returned, so a null string here can only mean that the allocation
    // failed.
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Serves roles and states as well as child ids, since MSAA passes all of them as VT_I4. It
// overwrites the VARIANT without clearing it, so callers hand in one that holds nothing.
HRESULT answerNumber(LONG number, VARIANT *out)
{
    out->vt = VT_I4;
    out->lVal = number;
    return S_OK;
}

// No such thing: an empty VARIANT and S_FALSE.
HRESULT answerNone(VARIANT *out)
{
    out->vt = VT_EMPTY;
    return S_FALSE;
}

// The time shown, in the user's locale's format without seconds.
std::wstring shortTime(ClockFace::TimeShown shown)
{
    SYSTEMTIME time = {};
    time.wHour = static_cast<WORD>(shown.hour);
    time.wMinute = static_cast<WORD>(shown.minute);
    wchar_t text[64] = {};
    // Zero means failure, and the caller then gets an empty string. On success 14:05 may come out
    // as "14:05" or "2:05 PM", depending on the user's locale.
    if (!GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, text, 64))
        return {};
    return text;
}

} // namespace

// The face's name and value are the time, read when asked for, not one of
// these.
struct AccessibleClock::Facts
{
    LONG role;
    LONG state;
    const wchar_t *name;
    const wchar_t *value;
    const wchar_t *description;
    const wchar_t *action;
};

// Any id but Face gets the Topaz's facts, so callers must deal with CHILDID_SELF and -1 first, as
// childText() and childNumber() do.
const AccessibleClock::Facts &AccessibleClock::factsOf(LONG child)
{
    // Both take the focus (get_accState adds whether one has it).
    static constexpr Facts face{ROLE_SYSTEM_CLOCK, STATE_SYSTEM_READONLY | STATE_SYSTEM_FOCUSABLE, nullptr, nullptr,
                                L"Analog clock", nullptr};
    static constexpr Facts topaz{ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_FOCUSABLE, L"Close", nullptr, nullptr, L"Press"};
    return child == Face ? face : topaz;
}

AccessibleClock *AccessibleClock::create(HWND window, const ClockFace &face)
{
    IAccessible *standard = nullptr;
    const HRESULT made =
        CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void **>(&standard));
    if (FAILED(made))
        return nullptr;
    // The reference to the standard object passes to the new object, which gives it up in
    // detach().
    return new AccessibleClock(window, face, standard);
}

// The minute at creation counts as already announced, so the first tick within it raises no event.
// Its initialiser reads m_face, which must therefore stay declared before m_minuteAnnounced.
AccessibleClock::AccessibleClock(HWND window, const ClockFace &face, IAccessible *standard)
    : m_window(window)
    , m_face(&face)
    , m_standard(standard)
    , m_minuteAnnounced(m_face->timeShown().minuteOfDay())
{
}

AccessibleClock::~AccessibleClock()
{
    detach();
}

// May run twice, once from the window and again from the destructor: the null test keeps the
// standard object from being released a second time.
void AccessibleClock::detach()
{
    if (m_standard)
        m_standard->Release();
    m_standard = nullptr;
    m_face = nullptr;
    m_window = nullptr;
}

void AccessibleClock::ticked()
{
    if (!m_face)
        return;
    // The value is read when asked for; listeners hear of it once a minute.
    const int minute = m_face->timeShown().minuteOfDay();
    // With a tick each second, 10:41:58 to 10:41:59 stops here, while 10:41:59 to 10:42:00 goes on
    // to raise the event.
    if (minute == m_minuteAnnounced)
        return;
    m_minuteAnnounced = minute;
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, m_window, OBJID_CLIENT, Face);
}

void AccessibleClock::focusTaken()
{
    if (m_window)
        NotifyWinEvent(EVENT_OBJECT_FOCUS, m_window, OBJID_CLIENT, m_focused);
}

void AccessibleClock::moveFocus()
{
    m_focused = m_focused == Face ? Topaz : Face;
    focusTaken();
}

LONG AccessibleClock::childOf(const VARIANT &child)
{
    // CHILDID_SELF is 0, so the ids 0, 1 and 2 pass. An lVal of 3, or a VARIANT of another type
    // such as VT_EMPTY, gives -1.
    if (child.vt != VT_I4 || child.lVal < CHILDID_SELF || child.lVal > Topaz)
        return -1;
    return child.lVal;
}

// Uses the window and the face unchecked, so it may be called only while the object is connected.
RECT AccessibleClock::screenBox(LONG child) const
{
    const Rect device = child == Topaz ? m_face->scale().deviceRect(m_face->Topaz.BoundsRect())
                                       : Rect{0, 0, m_face->deviceSide(), m_face->deviceSide()};
    POINT origin{0, 0};
    ClientToScreen(m_window, &origin);
    return {origin.x + device.x, origin.y + device.y, origin.x + device.right(), origin.y + device.bottom()};
}

// The two member pointers choose the same property from two sources: `standard` is the call made
// on the system's object for CHILDID_SELF, `fact` the field read for a child. For the description,
// the face gives "Analog clock", while the Topaz has a null field and so gives S_FALSE.
HRESULT AccessibleClock::childText(VARIANT child, BSTR *out, StandardText standard, const wchar_t *const Facts::*fact)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    const LONG id = childOf(child);
    if (id == CHILDID_SELF)
        return (m_standard->*standard)(child, out);
    return id < 0 ? E_INVALIDARG : answerText(factsOf(id).*fact, out);
}

HRESULT AccessibleClock::childNumber(VARIANT child, VARIANT *out, StandardNumber standard, const LONG Facts::*fact)
{
    if (!out)
        return E_POINTER;
    VariantInit(out);
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    const LONG id = childOf(child);
    if (id == CHILDID_SELF)
        return (m_standard->*standard)(child, out);
    return id < 0 ? E_INVALIDARG : answerNumber(factsOf(id).*fact, out);
}

HRESULT AccessibleClock::QueryInterface(REFIID id, void **object)
{
    if (!object)
        return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDispatch || id == __uuidof(IAccessible)) {
        *object = static_cast<IAccessible *>(this);
        // The caller receives a reference of its own and must release it.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG AccessibleClock::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

ULONG AccessibleClock::Release()
{
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const LONG left = InterlockedDecrement(&m_references);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT AccessibleClock::GetTypeInfoCount(UINT *count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT AccessibleClock::GetTypeInfo(UINT, LCID, ITypeInfo **info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT AccessibleClock::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *)
{
    return E_NOTIMPL;
}

HRESULT AccessibleClock::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *)
{
    return E_NOTIMPL;
}

HRESULT AccessibleClock::get_accParent(IDispatch **parent)
{
    if (!parent)
        return E_POINTER;
    *parent = nullptr;
    return m_standard ? m_standard->get_accParent(parent) : CO_E_OBJNOTCONNECTED;
}

HRESULT AccessibleClock::get_accChildCount(LONG *count)
{
    if (!count)
        return E_POINTER;
    *count = 2;
    // The count has to agree with the ids childOf() accepts, 1 to 2, as clients walk the children
    // by number.
    return m_standard ? S_OK : CO_E_OBJNOTCONNECTED;
}

HRESULT AccessibleClock::get_accChild(VARIANT child, IDispatch **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    // Both are simple elements, reached through this object by their ids.
    const LONG id = childOf(child);
    return id == Face || id == Topaz ? S_FALSE : E_INVALIDARG;
}

HRESULT AccessibleClock::get_accName(VARIANT child, BSTR *name)
{
    // Only a connected query for the face is answered here. A null pointer, a detached object, the
    // client area and the Topaz all fall through to childText(), which handles each.
    if (name && m_standard && childOf(child) == Face) {
        *name = nullptr;
        // The temporary string lives until the end of this statement, long enough for answerText()
        // to copy it.
        return answerText(shortTime(m_face->timeShown()).c_str(), name);
    }
    return childText(child, name, &IAccessible::get_accName, &Facts::name);
}

HRESULT AccessibleClock::get_accValue(VARIANT child, BSTR *value)
{
    if (value && m_standard && childOf(child) == Face) {
        *value = nullptr;
        return answerText(shortTime(m_face->timeShown()).c_str(), value);
    }
    return childText(child, value, &IAccessible::get_accValue, &Facts::value);
}

HRESULT AccessibleClock::get_accDescription(VARIANT child, BSTR *description)
{
    return childText(child, description, &IAccessible::get_accDescription, &Facts::description);
}

HRESULT AccessibleClock::get_accRole(VARIANT child, VARIANT *role)
{
    return childNumber(child, role, &IAccessible::get_accRole, &Facts::role);
}

HRESULT AccessibleClock::get_accState(VARIANT child, VARIANT *state)
{
    const HRESULT answered = childNumber(child, state, &IAccessible::get_accState, &Facts::state);
    // S_OK guarantees that `state` is non-null and filled in. The client area's id, 0, never
    // equals m_focused, which is 1 or 2, so the standard object's answer is left as it is.
    if (answered == S_OK && childOf(child) == m_focused && GetFocus() == m_window)
        state->lVal |= STATE_SYSTEM_FOCUSED;
    return answered;
}

HRESULT AccessibleClock::get_accHelp(VARIANT child, BSTR *help)
{
    if (!help)
        return E_POINTER;
    *help = nullptr;
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    // The client area gets the same "no help" answer as the children, without asking the standard
    // object.
    return childOf(child) < 0 ? E_INVALIDARG : S_FALSE;
}

HRESULT AccessibleClock::get_accHelpTopic(BSTR *file, VARIANT child, LONG *topic)
{
    if (!file || !topic)
        return E_POINTER;
    *file = nullptr;
    *topic = 0;
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    return childOf(child) < 0 ? E_INVALIDARG : S_FALSE;
}

HRESULT AccessibleClock::get_accKeyboardShortcut(VARIANT child, BSTR *shortcut)
{
    if (!shortcut)
        return E_POINTER;
    *shortcut = nullptr;
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    // Neither child has a shortcut of its own.
    return childOf(child) < 0 ? E_INVALIDARG : S_FALSE;
}

HRESULT AccessibleClock::get_accFocus(VARIANT *child)
{
    if (!child)
        return E_POINTER;
    VariantInit(child);
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    // The child that has it, while the window has the keyboard's focus.
    return GetFocus() == m_window ? answerNumber(m_focused, child) : answerNone(child);
}

HRESULT AccessibleClock::get_accSelection(VARIANT *children)
{
    if (!children)
        return E_POINTER;
    VariantInit(children);
    return m_standard ? answerNone(children) : CO_E_OBJNOTCONNECTED;
}

HRESULT AccessibleClock::get_accDefaultAction(VARIANT child, BSTR *action)
{
    return childText(child, action, &IAccessible::get_accDefaultAction, &Facts::action);
}

HRESULT AccessibleClock::accSelect(LONG flags, VARIANT child)
{
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    const LONG id = childOf(child);
    if (id == CHILDID_SELF)
        return m_standard->accSelect(flags, child);
    if (id < 0)
        return E_INVALIDARG;
    // A screen reader may put the focus on either child; nothing is selected.
    if (flags != SELFLAG_TAKEFOCUS || GetFocus() != m_window)
        return S_FALSE;
    // moveFocus() toggles, so calling it for the child that already has the focus would move the
    // focus away. With two children, one toggle lands on the requested one.
    if (id != m_focused)
        moveFocus();
    return S_OK;
}

HRESULT AccessibleClock::accLocation(LONG *left, LONG *top, LONG *width, LONG *height, VARIANT child)
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    *left = *top = *width = *height = 0;
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    const LONG id = childOf(child);
    if (id == CHILDID_SELF)
        return m_standard->accLocation(left, top, width, height, child);
    if (id < 0)
        return E_INVALIDARG;
    // The box holds edges, while MSAA wants a position and a size: edges at 100 and 350 give a
    // left of 100 and a width of 250.
    const RECT box = screenBox(id);
    *left = box.left;
    *top = box.top;
    *width = box.right - box.left;
    *height = box.bottom - box.top;
    return S_OK;
}

HRESULT AccessibleClock::accNavigate(LONG direction, VARIANT start, VARIANT *end)
{
    if (!end)
        return E_POINTER;
    VariantInit(end);
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    const LONG from = childOf(start);
    if (from < 0)
        return E_INVALIDARG;
    if (from == CHILDID_SELF) {
        if (direction == NAVDIR_FIRSTCHILD)
            return answerNumber(Face, end);
        if (direction == NAVDIR_LASTCHILD)
            return answerNumber(Topaz, end);
        return m_standard->accNavigate(direction, start, end);
    }
    // The order is the face, then the Topaz, with no wrapping: next from the Topaz, previous from
    // the face and other directions find nothing.
    if (direction == NAVDIR_NEXT && from == Face)
        return answerNumber(Topaz, end);
    if (direction == NAVDIR_PREVIOUS && from == Topaz)
        return answerNumber(Face, end);
    return answerNone(end);
}

HRESULT AccessibleClock::accHitTest(LONG x, LONG y, VARIANT *child)
{
    if (!child)
        return E_POINTER;
    VariantInit(child);
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    // The point arrives in screen coordinates and must be made relative to the client area before
    // it is compared with the face.
    POINT at{x, y};
    ScreenToClient(m_window, &at);
    const int side = m_face->deviceSide();
    // The far edges are exclusive: with a side of 250, 249 is inside and 250 is outside.
    if (at.x < 0 || at.y < 0 || at.x >= side || at.y >= side)
        return answerNone(child);
    // The Topaz where a click would reach it; everywhere else the face.
    return answerNumber(m_face->controlAt(at.x, at.y) == &m_face->Topaz ? Topaz : Face, child);
}

HRESULT AccessibleClock::accDoDefaultAction(VARIANT child)
{
    if (!m_standard)
        return CO_E_OBJNOTCONNECTED;
    switch (childOf(child)) {
    case CHILDID_SELF:
        return m_standard->accDoDefaultAction(child);
    case Face:
        // Matches the face's null action in its facts: it has nothing to perform.
        return DISP_E_MEMBERNOTFOUND;
    case Topaz:
        // Closed after the caller has its answer, not while it waits.
        return PostMessageW(m_window, PressMessage, 0, 0) ? S_OK : E_FAIL;
    }
    // Reached for -1, a VARIANT that names no child.
    return E_INVALIDARG;
}

HRESULT AccessibleClock::put_accName(VARIANT, BSTR)
{
    return E_NOTIMPL;
}

HRESULT AccessibleClock::put_accValue(VARIANT, BSTR)
{
    return E_NOTIMPL;
}
