// The Win32 window layer's own cases (window_cases.cpp, built for Windows
// beside the program) under Wine on a real X server: a start that fails
// once its window exists, and moves onto displays of other scales.

#include "wine.h"
#include "xsession.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace e2e;

class WindowLayer : public QObject
{
    Q_OBJECT

private slots:
    void underWine();
};

void WindowLayer::underWine()
{
    QString missing;
    QVERIFY2(wine::ready(&missing), qPrintable(missing));
    const QString cases = QFileInfo(wine::program()).dir().filePath(QStringLiteral("tavrel-window-cases.exe"));
    QVERIFY2(QFileInfo::exists(cases),
             qPrintable(cases + QStringLiteral(" is missing: scripts/build-windows.sh builds it")));

    XServer x;
    QVERIFY2(x.start(QSize(1024, 768), false), qPrintable(x.error()));
    QVERIFY(wine::setScale(x, 100));
    const Result r = wine::run(x, QStringLiteral(TAVREL_WINE), {cases}, 120000);
    wine::endServer(x);
    qInfo("%s", QByteArray(r.out).replace('\r', "").trimmed().constData());
    QVERIFY2(r.ok(), qPrintable(r.describe()));
}

QTEST_GUILESS_MAIN(WindowLayer)
#include "test_wine_window.moc"
