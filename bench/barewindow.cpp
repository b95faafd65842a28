// The floor: the least a Qt 6 Widgets program showing one 250 × 250 window
// costs, to measure the clock's memory and wake-ups against.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setFixedSize(250, 250);
    window.show();
    return app.exec();
}
