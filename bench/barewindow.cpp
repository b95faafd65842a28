// The floor: the least a Qt 6 Widgets program showing one 250 × 250 window
// costs, to measure the clock's start-up, memory and wake-ups against.
// With --tick it also runs a one-second timer that does nothing: the floor
// of any program that wakes once a second.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setFixedSize(250, 250);
    QTimer timer;
    if (argc > 1 && std::strcmp(argv[1], "--tick") == 0) {
        QObject::connect(&timer, &QTimer::timeout, [] {});
        timer.start(1000);
    }
    window.show();
    return app.exec();
}
