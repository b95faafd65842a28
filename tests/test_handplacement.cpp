// The hand arithmetic and the per-tick rules, without a window.

#include "datetime.h"
#include "handplacement.h"

#include <QTest>
#include <QThread>

#include <cmath>
#include <map>
#include <vector>

namespace {

// A fake window that records every write and keeps each gem's position.
struct Write
{
    HandGem gem;
    char field;  // 'L' for Left, 'T' for Top
    int value;
    // Lets QCOMPARE hold a whole std::vector<Write> against an expected list, so the order of the
    // writes counts as well as their content.
    bool operator==(const Write &o) const
    {
        return gem == o.gem && field == o.field && value == o.value;
    }
};

// Keeps two views of the same writes. Tests clear the log between ticks to see what a single tick
// did, while the positions stay, so a gem that should have moved and did not can still be caught
// standing in its old place.
class RecordingGems : public HandGems
{
public:
    void setLeft(HandGem gem, std::int32_t left) override
    {
        writes.push_back({gem, 'L', left});
        position[gem].left = left;
    }
    void setTop(HandGem gem, std::int32_t top) override
    {
        writes.push_back({gem, 'T', top});
        position[gem].top = top;
    }
    // Reads the log as pairs, a Left and then a Top of the same gem, and takes the gem of each
    // first half: six writes give entries 0, 2 and 4. The fields themselves are not looked at
    // here; workedExample compares them in full.
    std::vector<HandGem> movedGems() const
    {
        std::vector<HandGem> moved;
        // Written as i + 1 < size() because size() - 1 would wrap round to a huge number on an
        // empty log.
        for (std::size_t i = 0; i + 1 < writes.size(); i += 2)
            moved.push_back(writes[i].gem);
        return moved;
    }

    std::vector<Write> writes;
    // Reading a gem that was never written adds a zeroed or default entry instead of failing, so
    // tests that must know a write happened also look at the log.
    std::map<HandGem, GemPosition> position;
};

// One fixed date for all readings; tests that need another day build it with EncodeDateTime or add
// whole days.
TDateTime at(int h, int m, int s, int ms = 0)
{
    return EncodeDateTime(2026, 12, 15, h, m, s, ms);
}

// Runs one tick on `state` with a clock that reads `reading`.
void tickAt(TickState &state, TDateTime reading, RecordingGems &gems)
{
    // The clock gives the same reading however often the tick asks for it, so a tick cannot see
    // the time change halfway.
    tick(state, [reading] { return reading; }, gems);
}

// Positions by exact (double-precision) arithmetic, for comparison.
GemPosition exactPosition(const Orbit &orbit, int step)
{
    // Step 0 points straight up and steps run clockwise; halfTurnSteps of them make 180°.
    const double angle = step * M_PI / orbit.halfTurnSteps;
    // Top subtracts the cosine because y grows downward. For the second gem, offset 113 and radius
    // 106 at step 37 (222°) give 113 - 71 = 42 and 113 + 79 = 192, the table's row for that step.
    // lround takes exact halves away from zero, which is why tie steps are not compared with this
    // result.
    return {orbit.offset + int(std::lround(orbit.radius * std::sin(angle))),
            orbit.offset - int(std::lround(orbit.radius * std::cos(angle)))};
}

const Orbit &orbitOf(HandGem gem)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when HandGem grows; Hour leaves the switch for the return below.
    switch (gem) {
    case HandGem::Second: return SecondOrbit;
    case HandGem::Minute: return MinuteOrbit;
    case HandGem::Hour: break;
    }
    return HourOrbit;
}

} // namespace

// Makes HandGem usable as a column type in addColumn and QFETCH. It has to stand at global scope,
// outside the unnamed namespaces.
Q_DECLARE_METATYPE(HandGem)

class TestHandPlacement : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row
    // that one adds.
    void timeFields_data();
    void timeFields();
    void nowIsLocalTime();
    void nowFollowsAZoneChange();

    void telltalePositions_data();
    void telltalePositions();
    void tieStepsTakeEitherNeighbour();
    void everyStepMatchesExactArithmetic();

    void firstCallAtEverySecondOfADay();
    void steadyRunningThroughADay();
    void workedExample();
    void edgesOfTheDial();
    void twoCallsInOneSecondWriteTwice();

    void catchesUpAfterAJump_data();
    void catchesUpAfterAJump();
};

void TestHandPlacement::timeFields_data()
{
    QTest::addColumn<double>("reading");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");

    QTest::newRow("epoch") << EncodeDateTime(1899, 12, 30, 0, 0, 0) << 0 << 0 << 0;
    // 37.999 seconds must read as 37: the fields are cut, not rounded.
    QTest::newRow("fraction dropped") << at(10, 10, 37, 999) << 10 << 10 << 37;
    // Rounding up here would carry through all three fields and into the next day.
    QTest::newRow("last millisecond of day") << at(23, 59, 59, 999) << 23 << 59 << 59;
    QTest::newRow("noon") << at(12, 0, 0) << 12 << 0 << 0;
    QTest::newRow("afternoon") << at(15, 0, 0, 1) << 15 << 0 << 0;
    QTest::newRow("leap day") << EncodeDateTime(2028, 2, 29, 6, 30, 15, 500) << 6 << 30 << 15;
}

void TestHandPlacement::timeFields()
{
    QFETCH(double, reading);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QCOMPARE(HourOf(reading), hour);
    QCOMPARE(MinuteOf(reading), minute);
    QCOMPARE(SecondOf(reading), second);

    // The day count follows the usual convention for these values.
    QCOMPARE(EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
    QCOMPARE(EncodeDateTime(2000, 1, 1, 0, 0, 0), 36526.0);
    // The fraction is the share of the day gone by: 18 of 24 hours is 0.75.
    QCOMPARE(EncodeDateTime(2000, 1, 1, 18, 0, 0), 36526.75);
}

void TestHandPlacement::nowIsLocalTime()
{
    // Both readings in the test's own zone; Now must agree with the C
    // library's local time to within the second the two readings span.
    qputenv("TZ", "Europe/Warsaw");
    // localtime_r need not look at TZ again by itself, so the new zone has to be loaded before the
    // expected time is worked out.
    tzset();
    // Taken before Now, so that Now cannot fall short of it.
    const time_t before = time(nullptr);
    const TDateTime now = Now();
    tm local{};
    localtime_r(&before, &local);
    // struct tm counts years from 1900 and months from 0.
    const TDateTime expected = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1,
                                              local.tm_mday, local.tm_hour, local.tm_min,
                                              local.tm_sec);
    // Two seconds as a fraction of a day: up to one was cut off by time(), and up to one more may
    // pass between the readings. Whole dates are compared, so midnight needs no special case.
    QVERIFY2(now >= expected && now < expected + 2.0 / 86400, "Now is not the local time");
    qunsetenv("TZ");
    tzset();
}

namespace {

// Returns just after time() changes, which takes up to about a second per call.
void waitForTheNextSecond()
{
    const time_t now = time(nullptr);
    while (time(nullptr) == now)
        QThread::msleep(5);
}

// Seconds from `expected` to `actual` on a dial of one day, -43,200 to 43,199.
int secondsApartOnTheDay(int actual, int expected)
{
    // The inner sum lifts a negative remainder above zero, since % keeps the sign in C++. Shown
    // 86,399 against expected 0 gives 215,999 % 86,400 = 43,199, less 43,200 = -1: one second
    // before midnight, not a day apart.
    return ((actual - expected) % 86400 + 86400 + 43200) % 86400 - 43200;
}

} // namespace

void TestHandPlacement::nowFollowsAZoneChange()
{
    // The zone changes under a running clock, with no tzset of the test's
    // own: from the next second on, Now must read the new zone's time.
    const struct { const char *zone; int offsetSeconds; } zones[] = {
        {"UTC", 0},
        {"Asia/Tokyo", 9 * 3600},
        {"Asia/Kolkata", 5 * 3600 + 30 * 60},
        {"UTC", 0},
    };
    // The zones listed keep a fixed offset all year, so a constant is enough to predict the time.
    // Kolkata's half hour also shifts the minutes, and the last row checks the way back to a zone
    // already used.
    for (const auto &z : zones) {
        qputenv("TZ", z.zone);
        waitForTheNextSecond();
        const time_t utc = time(nullptr);
        const TDateTime now = Now();
        const int shown = HourOf(now) * 3600 + MinuteOf(now) * 60 + SecondOf(now);
        const int expected = static_cast<int>((utc + z.offsetSeconds) % 86400);
        // The second may turn between time() and Now(), hence the tolerance of one.
        QVERIFY2(std::abs(secondsApartOnTheDay(shown, expected)) <= 1,
                 qPrintable(QStringLiteral("in %1 Now read %2:%3, expected %4 s of the day")
                                .arg(z.zone).arg(HourOf(now)).arg(MinuteOf(now)).arg(expected)));
    }
    qunsetenv("TZ");
}

void TestHandPlacement::telltalePositions_data()
{
    QTest::addColumn<HandGem>("gem");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");

    const struct { HandGem gem; int step, left, top; } rows[] = {
        {HandGem::Second, 0, 113, 7},   {HandGem::Second, 1, 124, 8},
        {HandGem::Second, 15, 219, 113}, {HandGem::Second, 30, 113, 219},
        {HandGem::Second, 37, 42, 192}, {HandGem::Second, 45, 7, 113},
        {HandGem::Second, 59, 102, 8},
        {HandGem::Minute, 0, 110, 31},  {HandGem::Minute, 1, 112, 31},
        {HandGem::Minute, 42, 180, 74}, {HandGem::Minute, 60, 189, 110},
        {HandGem::Minute, 120, 110, 189}, {HandGem::Minute, 180, 31, 110},
        {HandGem::Minute, 239, 108, 31},
        {HandGem::Hour, 0, 105, 67},    {HandGem::Hour, 1, 107, 67},
        {HandGem::Hour, 30, 143, 105},  {HandGem::Hour, 60, 105, 143},
        {HandGem::Hour, 65, 95, 142},   {HandGem::Hour, 90, 67, 105},
        {HandGem::Hour, 101, 73, 84},   {HandGem::Hour, 119, 103, 67},
    };
    // Indexed by the enumerator's value, so the names must follow HandGem's order; they only label
    // the rows.
    const char *names[] = {"second", "minute", "hour"};
    for (const auto &r : rows)
        QTest::addRow("%s %d", names[int(r.gem)], r.step) << r.gem << r.step << r.left << r.top;
}

void TestHandPlacement::telltalePositions()
{
    QFETCH(HandGem, gem);
    QFETCH(int, step);
    QFETCH(int, left);
    QFETCH(int, top);
    const GemPosition p = positionAt(orbitOf(gem), step);
    QCOMPARE(p.left, left);
    QCOMPARE(p.top, top);
}

// Minute step 20 is 30°, where 79 · sin is 39.5 and Left is 149.5, so 149 and 150 both pass; Top
// is 41.6 there and must be 42. The other coordinate of each tie is pinned in the same way, by
// giving the same value twice.
void TestHandPlacement::tieStepsTakeEitherNeighbour()
{
    // Where 79 · sin or cos is exactly ±39.5, the last bits decide.
    const struct { int step; int left[2]; int top[2]; } ties[] = {
        {20, {149, 150}, {42, 42}},   {40, {178, 178}, {70, 71}},
        {80, {178, 178}, {149, 150}}, {100, {149, 150}, {178, 178}},
        {140, {70, 71}, {178, 178}},  {160, {42, 42}, {149, 150}},
        {200, {42, 42}, {70, 71}},    {220, {70, 71}, {42, 42}},
    };
    for (const auto &t : ties) {
        const GemPosition p = positionAt(MinuteOrbit, t.step);
        QVERIFY2(p.left == t.left[0] || p.left == t.left[1], qPrintable(QString::number(t.step)));
        QVERIFY2(p.top == t.top[0] || p.top == t.top[1], qPrintable(QString::number(t.step)));
    }
}

void TestHandPlacement::everyStepMatchesExactArithmetic()
{
    // lo and hi are the orbit's offset less and plus its radius, such as 113 - 106 = 7 and 113 +
    // 106 = 219.
    const struct { HandGem gem; int steps; int lo, hi; } gems[] = {
        {HandGem::Second, 60, 7, 219},
        {HandGem::Minute, 240, 31, 189},
        {HandGem::Hour, 120, 67, 143},
    };
    for (const auto &g : gems) {
        for (int step = 0; step < g.steps; ++step) {
            const GemPosition p = positionAt(orbitOf(g.gem), step);
            QVERIFY(p.left >= g.lo && p.left <= g.hi && p.top >= g.lo && p.top <= g.hi);
            // Minute steps divisible by 20 lie at multiples of 30°. Those also divisible by 60 are
            // quarter turns, where sine and cosine are 0 or ±1 and nothing is halved. The other
            // two gems have even radii, 106 and 38, so half of them is a whole number and no tie
            // arises.
            const bool tie = g.gem == HandGem::Minute && step % 20 == 0 && step % 60 != 0;
            if (!tie)
                QVERIFY2(p == exactPosition(orbitOf(g.gem), step),
                         qPrintable(QStringLiteral("gem %1 step %2").arg(int(g.gem)).arg(step)));
        }
    }
}

void TestHandPlacement::firstCallAtEverySecondOfADay()
{
    for (int t = 0; t < 24 * 3600; ++t) {
        const int h = t / 3600, m = t / 60 % 60, s = t % 60;
        // A new state for every second, so each tick is a first call and must place all three gems
        // whatever the time.
        TickState state;
        RecordingGems gems;
        tickAt(state, at(h, m, s, 250), gems);

        QCOMPARE(state.PSEK, s);
        // Four steps a minute, one per 15 seconds: 10:10:37 gives 40 + 2 = 42.
        QCOMPARE(state.PMIN, 4 * m + s / 15);
        // Ten steps an hour, one per six minutes: 10:10 gives 100 + 1 = 101.
        QCOMPARE(state.PGODZ, 10 * (h % 12) + m / 6);
        QVERIFY(state.START);
        if (gems.writes.size() != 6
            || !(gems.position[HandGem::Second] == positionAt(SecondOrbit, state.PSEK))
            || !(gems.position[HandGem::Minute] == positionAt(MinuteOrbit, state.PMIN))
            || !(gems.position[HandGem::Hour] == positionAt(HourOrbit, state.PGODZ)))
            QFAIL(qPrintable(QStringLiteral("first call at %1:%2:%3").arg(h).arg(m).arg(s)));
        // After a call that places every gem, X and Y hold the position of the hour gem, the last
        // one written.
        QCOMPARE(state.X, positionAt(HourOrbit, state.PGODZ).left);
        QCOMPARE(state.Y, positionAt(HourOrbit, state.PGODZ).top);
    }
}

void TestHandPlacement::steadyRunningThroughADay()
{
    // A call every second from 23:59:30 round to the same time next day: the
    // minute gem moves at seconds 0, 15, 30, 45; the hour gem at second 0 of
    // every sixth minute; nothing else is written.
    TickState state;
    RecordingGems gems;
    tickAt(state, at(23, 59, 30, 400), gems);
    for (int t = 1; t <= 24 * 3600; ++t) {
        // Wraps at midnight: the start is second 84,570 of the day, so t = 30 gives 0.
        const int clock = (23 * 3600 + 59 * 60 + 30 + t) % (24 * 3600);
        const int h = clock / 3600, m = clock / 60 % 60, s = clock % 60;
        // Only the log is emptied; the positions carry over from tick to tick for the stale check
        // below.
        gems.writes.clear();
        tickAt(state, at(h, m, s, 400), gems);

        // Built in the order in which the tick writes: second, minute, hour.
        std::vector<HandGem> expected{HandGem::Second};
        if (s % 15 == 0)
            expected.push_back(HandGem::Minute);
        if (s == 0 && m % 6 == 0)
            expected.push_back(HandGem::Hour);
        if (gems.movedGems() != expected)
            QFAIL(qPrintable(QStringLiteral("wrong gems moved at %1:%2:%3").arg(h).arg(m).arg(s)));
        // Checked every second, also when these gems were not due, against steps worked out from
        // the time alone and not from the state.
        if (!(gems.position[HandGem::Minute] == positionAt(MinuteOrbit, 4 * m + s / 15))
            || !(gems.position[HandGem::Hour] == positionAt(HourOrbit, 10 * (h % 12) + m / 6)))
            QFAIL(qPrintable(QStringLiteral("stale hand at %1:%2:%3").arg(h).arg(m).arg(s)));
    }
}

void TestHandPlacement::workedExample()
{
    using G = HandGem;
    TickState state;
    RecordingGems gems;

    tickAt(state, at(10, 10, 37), gems);
    // Minute step 42 and hour step 101. The full log is compared, so Left before Top and the order
    // of the gems are fixed too.
    QCOMPARE(gems.writes, (std::vector<Write>{{G::Second, 'L', 42}, {G::Second, 'T', 192},
                                              {G::Minute, 'L', 180}, {G::Minute, 'T', 74},
                                              {G::Hour, 'L', 73}, {G::Hour, 'T', 84}}));

    for (int s = 38; s <= 44; ++s) {
        gems.writes.clear();
        tickAt(state, at(10, 10, s), gems);
        QCOMPARE(gems.movedGems(), std::vector<HandGem>{G::Second});
    }

    gems.writes.clear();
    tickAt(state, at(10, 10, 45), gems);
    QCOMPARE(gems.writes, (std::vector<Write>{{G::Second, 'L', 7}, {G::Second, 'T', 113},
                                              {G::Minute, 'L', 181}, {G::Minute, 'T', 76}}));

    gems.writes.clear();
    tickAt(state, at(10, 11, 0), gems);
    QCOMPARE(gems.writes, (std::vector<Write>{{G::Second, 'L', 113}, {G::Second, 'T', 7},
                                              {G::Minute, 'L', 182}, {G::Minute, 'T', 78}}));

    gems.writes.clear();
    // Minute 12 is a sixth minute: the hour step goes from 101 to 100 + 12 / 6 = 102, and the hour
    // gem joins the other two.
    tickAt(state, at(10, 12, 0), gems);
    QCOMPARE(gems.writes, (std::vector<Write>{{G::Second, 'L', 113}, {G::Second, 'T', 7},
                                              {G::Minute, 'L', 185}, {G::Minute, 'T', 86},
                                              {G::Hour, 'L', 74}, {G::Hour, 'T', 83}}));
    QCOMPARE(state.PGODZ, 102);

    gems.writes.clear();
    tickAt(state, at(10, 12, 15), gems);
    QCOMPARE(gems.writes, (std::vector<Write>{{G::Second, 'L', 219}, {G::Second, 'T', 113},
                                              {G::Minute, 'L', 186}, {G::Minute, 'T', 88}}));
}

void TestHandPlacement::edgesOfTheDial()
{
    // Midnight and noon are the same picture: every gem at step 0.
    for (int hour : {0, 12}) {
        TickState state;
        RecordingGems gems;
        tickAt(state, at(hour, 0, 0), gems);
        QCOMPARE(gems.position[HandGem::Second], (GemPosition{113, 7}));
        QCOMPARE(gems.position[HandGem::Minute], (GemPosition{110, 31}));
        QCOMPARE(gems.position[HandGem::Hour], (GemPosition{105, 67}));
    }

    // The last second of the day, then every gem returns to step 0.
    TickState state;
    RecordingGems gems;
    tickAt(state, at(23, 59, 59, 999), gems);
    // The highest step of each gem: 59, then 4 · 59 + 3 = 239, then 10 · 11 + 9 = 119.
    QCOMPARE(state.PSEK, 59);
    QCOMPARE(state.PMIN, 239);
    QCOMPARE(state.PGODZ, 119);
    QCOMPARE(gems.position[HandGem::Second], (GemPosition{102, 8}));
    QCOMPARE(gems.position[HandGem::Minute], (GemPosition{108, 31}));
    QCOMPARE(gems.position[HandGem::Hour], (GemPosition{103, 67}));
    gems.writes.clear();
    tickAt(state, EncodeDateTime(2026, 12, 16, 0, 0, 0, 999), gems);
    QCOMPARE(gems.movedGems(), (std::vector<HandGem>{HandGem::Second, HandGem::Minute, HandGem::Hour}));
    QCOMPARE(gems.position[HandGem::Hour], (GemPosition{105, 67}));

    // 15:00 shows as 3:00.
    TickState afternoon;
    // The new state makes this a first call, so the gems are written again although the recorder
    // already holds positions.
    tickAt(afternoon, at(15, 0, 0), gems);
    QCOMPARE(gems.position[HandGem::Hour], (GemPosition{143, 105}));

    // 10:10:44.999 is still second 44: the minute gem waits for second 45.
    TickState late;
    // The first call writes every gem, so it is spent on second 43 before the moves are counted.
    tickAt(late, at(10, 10, 43, 999), gems);
    gems.writes.clear();
    tickAt(late, at(10, 10, 44, 999), gems);
    QCOMPARE(gems.movedGems(), std::vector<HandGem>{HandGem::Second});
    gems.writes.clear();
    tickAt(late, at(10, 10, 45, 0), gems);
    QCOMPARE(gems.movedGems(), (std::vector<HandGem>{HandGem::Second, HandGem::Minute}));
}

void TestHandPlacement::twoCallsInOneSecondWriteTwice()
{
    // A due gem is written even where it already stands.
    TickState state;
    RecordingGems gems;
    tickAt(state, at(10, 10, 44, 900), gems);
    for (int ms : {100, 900}) {
        gems.writes.clear();
        tickAt(state, at(10, 10, 45, ms), gems);
        QCOMPARE(gems.movedGems(), (std::vector<HandGem>{HandGem::Second, HandGem::Minute}));
    }
    // Second 46 is not a due second and the minute step is still 43, so the minute gem rests.
    gems.writes.clear();
    tickAt(state, at(10, 10, 46, 0), gems);
    QCOMPARE(gems.movedGems(), std::vector<HandGem>{HandGem::Second});
}

// The second gem counts in every row, since each call writes it. The others count when their step
// differs from the last call's or when the new second is one on which they are due.
void TestHandPlacement::catchesUpAfterAJump_data()
{
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");
    QTest::addColumn<int>("moved");  // how many gems the second call writes

    QTest::newRow("resume from suspend") << at(10, 0, 7) << at(14, 33, 22) << 3;
    QTest::newRow("clock set back") << at(10, 17, 30) << at(9, 5, 41) << 3;
    // Second 45 was never seen, yet the minute step went from 42 to 43, so the gem must move at
    // second 46.
    QTest::newRow("skipped due second") << at(10, 10, 44) << at(10, 10, 46) << 2;
    // Minute step 47 becomes 48 and hour step 101 becomes 102, though second 0 was missed.
    QTest::newRow("skipped sixth minute") << at(10, 11, 59) << at(10, 12, 1) << 3;
    // The minute step is 0 both times and second 7 is not due, so just the second and hour gems
    // are written.
    QTest::newRow("whole hours, same second") << at(10, 0, 7) << at(14, 0, 7) << 2;
    QTest::newRow("daylight saving ends") << at(2, 59, 59) << at(2, 0, 0) << 3;
    // Adding 1 to a reading is one day. All steps are equal, which leaves the second gem alone.
    QTest::newRow("a day later, same time") << at(10, 0, 7) << at(10, 0, 7) + 1 << 1;
}

void TestHandPlacement::catchesUpAfterAJump()
{
    QFETCH(double, before);
    QFETCH(double, after);
    QFETCH(int, moved);

    TickState state;
    RecordingGems gems;
    tickAt(state, before, gems);
    // Drops the six writes of the first call, so that the count covers the jump alone.
    gems.writes.clear();
    tickAt(state, after, gems);

    const int h = HourOf(after), m = MinuteOf(after), s = SecondOf(after);
    QCOMPARE(int(gems.movedGems().size()), moved);
    QCOMPARE(gems.position[HandGem::Second], positionAt(SecondOrbit, s));
    QCOMPARE(gems.position[HandGem::Minute], positionAt(MinuteOrbit, 4 * m + s / 15));
    QCOMPARE(gems.position[HandGem::Hour], positionAt(HourOrbit, 10 * (h % 12) + m / 6));
}

// No application object is created: nothing here needs an event loop or a display.
QTEST_APPLESS_MAIN(TestHandPlacement)
#include "test_handplacement.moc"
