// Which mappings the clock may hand back after start-up: only those whose
// every page the kernel can read again from an unchanged file. A wrong "yes"
// throws away data, so the noes matter most.

#include "residentset.h"

#include <QTest>

class TestResidentSet : public QObject
{
    Q_OBJECT

private slots:
    void mayDropPages_data();
    void mayDropPages();
};

void TestResidentSet::mayDropPages_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("anonymousKb");
    QTest::addColumn<bool>("drop");

    const QString lib = QStringLiteral("7f1c2a000000-7f1c2a200000 %1 00012000 08:01 131 /usr/lib/x86_64-linux-gnu/libQt6Gui.so.6.4.2\n");
    QTest::newRow("read-only private file, no pages of its own") << lib.arg("r--p") << 0 << true;
    QTest::newRow("code of a library") << lib.arg("r-xp") << 0 << true;
    QTest::newRow("relocated, pages of its own") << lib.arg("r--p") << 8 << false;
    QTest::newRow("writable data") << lib.arg("rw-p") << 0 << false;
    QTest::newRow("shared mapping") << lib.arg("r--s") << 0 << false;
    QTest::newRow("device") << QStringLiteral("7f1c2a000000-7f1c2a001000 r--p 00000000 00:05 6 /dev/dri/card0\n") << 0 << false;
    QTest::newRow("deleted file") << QStringLiteral("7f1c2a000000-7f1c2a001000 r--p 00000000 08:01 99 /tmp/x.so (deleted)\n") << 0 << false;
    QTest::newRow("vdso") << QStringLiteral("7ffd1b9f2000-7ffd1b9f4000 r-xp 00000000 00:00 0                          [vdso]\n") << 0 << false;
    QTest::newRow("heap") << QStringLiteral("55d1c3a4e000-55d1c3b6f000 rw-p 00000000 00:00 0                          [heap]\n") << 0 << false;
    QTest::newRow("anonymous, no path") << QStringLiteral("7f1c2a000000-7f1c2a021000 r--p 00000000 00:00 0 \n") << 0 << false;
    QTest::newRow("truncated header") << QStringLiteral("7f1c2a000000-7f1c2a021000 r--p") << 0 << false;
}

void TestResidentSet::mayDropPages()
{
    QFETCH(QString, header);
    QFETCH(int, anonymousKb);
    QFETCH(bool, drop);
    const QByteArray bytes = header.toLatin1();
    QCOMPARE(::mayDropPages(std::string_view(bytes.constData(), bytes.size()), anonymousKb), drop);
}

QTEST_GUILESS_MAIN(TestResidentSet)
#include "test_residentset.moc"
