// Which mappings the clock may hand back after start-up: only those whose
// every page the kernel can read again from an unchanged file. A wrong "yes"
// throws away data, so the noes matter most.

#include "residentset.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The kilobyte figures of one entry that the decision turns on.
struct Pages
{
    // Everything starts at zero, so a row names just the figures that matter to it, and {}
    // describes a mapping with nothing resident and nothing in swap.
    int rss = 0;
    int sharedClean = 0;
    int privateClean = 0;
    int privateDirty = 0;
    // Kept apart from privateDirty because the two can differ: a page read back from swap may
    // count as clean and still be anonymous.
    int anonymous = 0;
    int swap = 0;
    int swapPss = 0;
};

// One entry laid out as the kernel writes it in /proc/PID/smaps.
QString smapsEntry(const QString &header, int sizeKb, Pages p, const QString &vmFlags)
{
    // The header carries no line end of its own, so it is added here and the figures start on the
    // next line.
    QString entry = header + QLatin1Char('\n');
    // Pads the label with its colon to 16 columns and sets the number flush right in 8, so 1204
    // for Rss gives "Rss:", twelve spaces, four more spaces, then "1204 kB".
    const auto figure = [&entry](const char *name, int kb) {
        entry += QStringLiteral("%1%2 kB\n").arg(QLatin1String(name) + QLatin1Char(':'), -16).arg(kb, 8);
    };
    figure("Size", sizeKb);
    figure("KernelPageSize", 4);
    figure("MMUPageSize", 4);
    // Taken from the row as given, not summed, so a row must keep rss equal to its clean and dirty
    // parts, as 1180 + 24 = 1204 in the library text row.
    figure("Rss", p.rss);
    // Shared pages count for a quarter, as if four processes mapped them: 24 + 0 + 1180 / 4 = 319
    // for the library text row.
    figure("Pss", p.privateClean + p.privateDirty + p.sharedClean / 4);
    figure("Pss_Dirty", p.privateDirty);
    figure("Shared_Clean", p.sharedClean);
    figure("Shared_Dirty", 0);
    figure("Private_Clean", p.privateClean);
    figure("Private_Dirty", p.privateDirty);
    figure("Referenced", p.rss);
    figure("Anonymous", p.anonymous);
    for (const char *name : {"KSM", "LazyFree", "AnonHugePages", "ShmemPmdMapped",
                             "FilePmdMapped", "Shared_Hugetlb", "Private_Hugetlb"})
        figure(name, 0);
    figure("Swap", p.swap);
    figure("SwapPss", p.swapPss);
    figure("Locked", 0);
    entry += QStringLiteral("THPeligible:           0\n");
    entry += QStringLiteral("VmFlags: %1 \n").arg(vmFlags);
    return entry;
}

const QString libc = QStringLiteral("/usr/lib/x86_64-linux-gnu/libc.so.6");
const QString qtGui = QStringLiteral("/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6.4.2");

QString header(const QString &range, const QString &perms, const QString &rest)
{
    return QStringLiteral("%1 %2 %3").arg(range, perms, rest);
}

QString libHeader(const QString &range, const QString &perms, const QString &offset, const QString &path)
{
    // Device and inode are the same for all paths; only the offset and the path vary between these
    // headers.
    return header(range, perms, QStringLiteral("%1 fe:00 262321                     %2").arg(offset, path));
}

} // namespace

class TestResidentSet : public QObject
{
    Q_OBJECT

private slots:
    void mayDropPages_data();
    void mayDropPages();
    void dropsCleanFilePagesAndKeepsWrittenOnes();
};

void TestResidentSet::mayDropPages_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("drop");

    // The ranges agree with the sizes passed below: 0x7f3e8c5ad000 - 0x7f3e8c428000 is 0x185000
    // bytes, or 1556 kB. Keep the two in step when changing either.
    const QString text = libHeader("7f3e8c428000-7f3e8c5ad000", "r-xp", "00028000", libc);
    const QString constants = libHeader("7f3e8c5ad000-7f3e8c5fc000", "r--p", "001ad000", libc);
    const QString relro = libHeader("7f3e8c5fc000-7f3e8c600000", "r--p", "001fb000", libc);
    const QString guiRelro = libHeader("7f3e8b9c4000-7f3e8ba0c000", "r--p", "00a31000", qtGui);
    const QString data = libHeader("7f3e8c600000-7f3e8c602000", "rw-p", "001ff000", libc);

    // Clean pages of an unchanged file: the kernel reads them in again.
    QTest::newRow("library text, clean") << smapsEntry(text, 1556, {.rss = 1204, .sharedClean = 1180, .privateClean = 24}, "rd ex mr mw me") << true;
    QTest::newRow("library constants, clean") << smapsEntry(constants, 316, {.rss = 96, .sharedClean = 96}, "rd mr mw me") << true;
    // With no page in memory or in swap there is nothing to lose, so the answer is still yes.
    QTest::newRow("nothing resident") << smapsEntry(constants, 316, {}, "rd mr mw me") << true;

    // Relocations written at load time, then made read-only: the file has
    // other bytes there.
    QTest::newRow("RELRO resident") << smapsEntry(relro, 16, {.rss = 16, .privateDirty = 16, .anonymous = 16}, "rd mr mw me ac") << false;
    // Rss, Private_Dirty and Anonymous are all 0 here, so only the swap figures show that the
    // mapping holds written data.
    QTest::newRow("RELRO swapped out") << smapsEntry(relro, 16, {.swap = 16, .swapPss = 16}, "rd mr mw me ac") << false;
    // 200 kB resident and 88 kB in swap make up the whole 288 kB.
    QTest::newRow("RELRO partly swapped out") << smapsEntry(guiRelro, 288, {.rss = 200, .privateDirty = 200, .anonymous = 200, .swap = 88, .swapPss = 88}, "rd mr mw me ac") << false;
    // Private_Dirty is 0 and the page counts as clean, so Anonymous alone tells that its bytes are
    // not the file's.
    QTest::newRow("RELRO swapped in, clean in the swap cache") << smapsEntry(relro, 16, {.rss = 16, .privateClean = 16, .anonymous = 16}, "rd mr mw me ac") << false;
    QTest::newRow("RELRO swap shared after fork") << smapsEntry(relro, 16, {.swap = 16, .swapPss = 8}, "rd mr mw me ac") << false;
    // The reverse case: Anonymous is 0 and only Private_Dirty speaks against dropping.
    QTest::newRow("dirty private, not anonymous") << smapsEntry(constants, 316, {.rss = 4, .privateDirty = 4}, "rd mr mw me") << false;

    // Not a clean read-only file mapping at all.
    QTest::newRow("writable data") << smapsEntry(data, 8, {.rss = 8, .privateDirty = 8, .anonymous = 8}, "rd wr mr mw me ac") << false;
    // All figures are 0, so the no has to come from the mapping being writable, not from its
    // pages.
    QTest::newRow("writable data, untouched") << smapsEntry(data, 8, {}, "rd wr mr mw me ac") << false;
    QTest::newRow("shared mapping") << smapsEntry(libHeader("7f3e8c000000-7f3e8c100000", "r--s", "00000000", "/var/cache/fontconfig/7ef2298fde41cc6eeb7af42e48b7d293-le64.cache-9"), 1024, {.rss = 60, .sharedClean = 60}, "rd mr me ms") << false;
    QTest::newRow("anonymous") << smapsEntry(header("7f3e8bfff000-7f3e8c000000", "r--p", "00000000 00:00 0 "), 4, {}, "rd mr mw me ac") << false;
    QTest::newRow("heap") << smapsEntry(header("55d1c3a4e000-55d1c3b6f000", "rw-p", "00000000 00:00 0                          [heap]"), 1156, {.rss = 1100, .privateDirty = 1100, .anonymous = 1100}, "rd wr mr mw me ac") << false;
    // The figures look like those of a clean library and the mapping is read-only; the bracketed
    // name in place of a file path sets it apart.
    QTest::newRow("vdso") << smapsEntry(header("7ffd1b9f2000-7ffd1b9f4000", "r-xp", "00000000 00:00 0                          [vdso]"), 8, {.rss = 4, .sharedClean = 4}, "rd ex mr mw me de sd") << false;
    // The path starts with a slash like a library's and no figure is above 0, so neither of these
    // can serve as proof of a regular file.
    QTest::newRow("device") << smapsEntry(header("7f3e8a000000-7f3e8a001000", "r--p", "00000000 00:05 6                          /dev/dri/renderD128"), 4, {}, "rd mr mw me dc de dd pf io") << false;
    // Same figures as a clean library would have, but the name no longer leads to the file; the
    // suffix is the sign of it.
    QTest::newRow("deleted file") << smapsEntry(libHeader("7f3e8a100000-7f3e8a180000", "r--p", "00000000", "/usr/lib/x86_64-linux-gnu/libQt6XcbQpa.so.6.4.2 (deleted)"), 512, {.rss = 40, .sharedClean = 40}, "rd mr mw me") << false;
    QTest::newRow("memfd") << smapsEntry(header("7f3e8a200000-7f3e8a240000", "r--p", "00000000 00:01 2051                       /memfd:xshmfence (deleted)"), 256, {}, "rd mr mw me") << false;

    // Entries that say too little to decide on.
    QTest::newRow("no Swap figure") << QString(constants + "\nRss:                  96 kB\nAnonymous:             0 kB\nPrivate_Dirty:         0 kB\nShared_Dirty:          0 kB\n") << false;
    QTest::newRow("header alone") << QString(constants + '\n') << false;
    QTest::newRow("truncated header") << QStringLiteral("7f1c2a000000-7f1c2a021000 r--p\nSwap:                  0 kB\n") << false;
}

void TestResidentSet::mayDropPages()
{
    QFETCH(QString, entry);
    QFETCH(bool, drop);
    const QByteArray bytes = entry.toLatin1();
    // The leading :: is needed because the slot of the same name hides the free function. The view
    // does not own its text, so bytes has to live through the call.
    QCOMPARE(::mayDropPages(std::string_view(bytes.constData(), bytes.size())), drop);
}

// The whole path through the kernel's own figures: a written page of a
// read-only private file mapping keeps its bytes, a clean page is let go.
void TestResidentSet::dropsCleanFilePagesAndKeepsWrittenOnes()
{
    const long page = sysconf(_SC_PAGESIZE);
    // Two named files, so that the kernel cannot merge the two mappings;
    // written out, so that their pages in the cache are clean.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile files[2];
    for (int i = 0; i < 2; ++i) {
        files[i].setFileName(dir.filePath(QString::number(i)));
        QVERIFY(files[i].open(QIODevice::ReadWrite));
        QVERIFY(files[i].write(QByteArray(page, 'f')) == page);
        // Moves QFile's own buffer to the kernel first; fdatasync knows nothing of bytes still
        // held in the process.
        QVERIFY(files[i].flush());
        QCOMPARE(fdatasync(files[i].handle()), 0);
    }
    const auto map = [&](QFile &file) {
        // MAP_PRIVATE gives the process its own copy of a page on the first write, so the file
        // keeps its 'f' bytes.
        void *at = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.handle(), 0);
        // mmap reports failure as MAP_FAILED, which is not null, so it is turned into nullptr for
        // the check below.
        return at == MAP_FAILED ? nullptr : static_cast<char *>(at);
    };
    char *clean = map(files[0]);
    char *written = map(files[1]);
    QVERIFY(clean && written);
    written[0] = 'w';  // a relocation, as the loader writes it
    // Both mappings end up read-only, so what still differs between them is the written page.
    QCOMPARE(mprotect(clean, page, PROT_READ), 0);
    QCOMPARE(mprotect(written, page, PROT_READ), 0);
    // The read brings the page into memory, without which Rss could be 0 from the start; volatile
    // keeps the compiler from leaving it out.
    QCOMPARE(*static_cast<volatile char *>(clean), 'f');

    // Finds the entry whose range begins at the given address and returns its Rss in kB, or -1 if
    // there is none, so that a missing entry is not taken for 0 resident.
    const auto residentKb = [](const void *at) {
        QFile smaps(QStringLiteral("/proc/self/smaps"));
        if (!smaps.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray start = QByteArray::number(reinterpret_cast<quintptr>(at), 16) + '-';
        bool inside = false;
        for (QByteArray line = smaps.readLine(); !line.isEmpty(); line = smaps.readLine()) {
            if (line.startsWith(start))
                inside = true;
            else if (inside && line.startsWith("Rss:"))
                return line.mid(4).trimmed().split(' ').front().toInt();
        }
        return -1;
    };
    // Shows the page was resident beforehand (4 for a page of 4096 bytes), so the 0 further down
    // is the work of the drop.
    QCOMPARE(residentKb(clean), int(page / 1024));

    dropStartUpPages();

    // Has to come before clean[0] is read, since that read brings the page back in.
    QCOMPARE(residentKb(clean), 0);
    // Had this page been dropped, the read would give the file's 'f'.
    QCOMPARE(written[0], 'w');
    QCOMPARE(clean[0], 'f');
    munmap(clean, page);
    munmap(written, page);
}

QTEST_GUILESS_MAIN(TestResidentSet)
#include "test_residentset.moc"
