#pragma once

#include "clockface.h"

#include <windows.h>
#include <oleacc.h>

// What a screen reader finds in the clock's client area (MSAA, which UI
// Automation clients read too): the face, a clock whose name and value are
// the time the hands show, and the Topaz, a push button named "Close" that
// closes the clock. The other stones are decoration and are not listed.
// Anything asked of the client area itself goes to the system's standard
// object. The face and the Topaz take the keyboard's focus in turn, the
// face first; the window moves it (a screen reader's keys).
//
// Made on the first request for it, so a clock that no one reads pays
// nothing. Reference counted as COM asks; the window detaches it when it
// goes, and from then on every call fails as the object's gone.
class AccessibleClock final : public IAccessible
{
public:
    enum Child : LONG { Face = 1, Topaz = 2 };
    // Posted to the window by the Topaz's press action: the window raises
    // the Topaz's click, after the caller has had its answer.
    static constexpr UINT PressMessage = WM_APP;

    // With one reference, or null when the system gives no standard object.
    static AccessibleClock *create(HWND window, const ClockFace &face);

    // After a tick: announces a new value when the minute shown changed.
    void ticked();
    // The window took the keyboard's focus: tells which child has it.
    void focusTaken();
    // Moves the focus to the other child (Tab and Shift+Tab alike, as there
    // are two) and tells it.
    void moveFocus();
    bool topazHasFocus() const { return m_focused == Topaz; }
    // The window is going: no call reaches it or its face any more.
    void detach();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch: clients use the interface itself; there is no type library.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                     UINT *) override;

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch **parent) override;
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG *count) override;
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch **object) override;
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR *name) override;
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR *value) override;
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR *description) override;
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT *role) override;
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT *state) override;
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR *help) override;
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR *file, VARIANT child, LONG *topic) override;
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR *shortcut) override;
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT *child) override;
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT *children) override;
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR *action) override;
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override;
    HRESULT STDMETHODCALLTYPE accLocation(LONG *left, LONG *top, LONG *width, LONG *height, VARIANT child) override;
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT *end) override;
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT *child) override;
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override;
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override;
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override;

private:
    AccessibleClock(HWND window, const ClockFace &face, IAccessible *standard);
    ~AccessibleClock();

    // What a child says of itself that never changes.
    struct Facts;
    static const Facts &factsOf(LONG child);
    // A text or a number of the client area itself (from the standard
    // object) or of a child (its Facts).
    using StandardText = HRESULT (STDMETHODCALLTYPE IAccessible::*)(VARIANT, BSTR *);
    using StandardNumber = HRESULT (STDMETHODCALLTYPE IAccessible::*)(VARIANT, VARIANT *);
    HRESULT childText(VARIANT child, BSTR *out, StandardText standard, const wchar_t *const Facts::*fact);
    HRESULT childNumber(VARIANT child, VARIANT *out, StandardNumber standard, const LONG Facts::*fact);
    // The child a VARIANT names: CHILDID_SELF, Face or Topaz; -1 for any other.
    static LONG childOf(const VARIANT &child);
    // A child's box on the screen, in the window's own (device) pixels.
    RECT screenBox(LONG child) const;

    LONG m_references = 1;
    HWND m_window;
    const ClockFace *m_face;
    IAccessible *m_standard;  // the client area as the system describes it
    int m_minuteAnnounced;
    LONG m_focused = Face;
};
