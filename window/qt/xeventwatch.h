#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>

// Hands each X event of one type to `seen` while it lives, as Qt reads
// them from the server; `seen` takes the xcb event and tells whether it was
// the clock's alone, which Qt then does not see.
class XEventWatch : public QAbstractNativeEventFilter
{
public:
    XEventWatch(std::uint8_t eventType, std::function<bool(const void *event)> seen);
    ~XEventWatch() override;
    XEventWatch(const XEventWatch &) = delete;
    XEventWatch &operator=(const XEventWatch &) = delete;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override;

private:
    const std::uint8_t m_eventType;
    const std::function<bool(const void *)> m_seen;
};
