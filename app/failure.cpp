#include "failure.h"

#include "standardstreams.h"

#include <atomic>
#include <unistd.h>

void fail(const QString &why)
{
    // Two threads may fail at once (Qt's event thread on a lost display,
    // the main thread on what follows from it): one line only.
    static std::atomic_flag failing = ATOMIC_FLAG_INIT;
    if (failing.test_and_set()) {
        for (;;)
            ::pause();
    }
    const QByteArray line = "tavrel: " + why.toLocal8Bit() + '\n';
    writeToStandardError(line.constData(), std::size_t(line.size()));
    _exit(1);
}
