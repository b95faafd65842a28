/*
 * Registers itself as an application-wide native event filter for its lifetime, so the
 * QCoreApplication must exist at both construction and destruction.
 */
#include "xeventwatch.h"

#include <QByteArray>
#include <QCoreApplication>

#include <xcb/xcb.h>

#include <utility>

XEventWatch::XEventWatch(std::uint8_t eventType, std::function<bool(const void *)> seen)
    : m_eventType(eventType)
    , m_seen(std::move(seen))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XEventWatch::~XEventWatch()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool XEventWatch::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    if (type != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client; masking it matches those too. Other types
    // never reach m_seen.
    return (event->response_type & 0x7f) == m_eventType && m_seen(event);
}
