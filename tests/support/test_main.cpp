// The one main() of every test program. It owns the application object, so
// the widgets, timers and message boxes of any test find one, and it is gone
// before the static objects are destroyed.
//
// RV_TEST_SHARD="i/n" runs the i-th of n parts of the program (i from 0),
// whole test suites at a time, so a suite's shared set-up is made in one
// process only. ctest runs the parts as tests of their own. With shuffling on
// (GTEST_SHUFFLE=1, GTEST_RANDOM_SEED=s) the seed picks each suite's part
// among those it fits in, so suites meet other neighbours than in file order.
//
// The parts are dealt by measured time where RV_SUITE_TIMES names a file of
// "<program> <suite> <milliseconds>" lines (tests/suite_times.txt, written by
// scripts/measure-suite-times.sh): dealing by test count left some parts a
// fraction of a second and their siblings most of a minute. A suite the file
// does not know weighs the mean time of a test of its program per test.

#include "platform/sys/application.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <QList>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

struct Shard {
    int index = 0;
    int count = 1;
};

bool parse_shard(const QByteArray& text, Shard& out)
{
    const QList<QByteArray> parts = text.split('/');
    if (parts.size() != 2)
        return false;
    bool ok1 = false, ok2 = false;
    out.index = parts[0].toInt(&ok1);
    out.count = parts[1].toInt(&ok2);
    return ok1 && ok2 && out.count >= 1 && out.index >= 0 && out.index < out.count;
}

// The measured milliseconds of this program's suites.
QHash<QByteArray, double> suite_times(const QByteArray& program)
{
    QHash<QByteArray, double> times;
    const QString path = qEnvironmentVariable("RV_SUITE_TIMES");
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return times;
    while (!file.atEnd()) {
        const QList<QByteArray> parts = file.readLine().simplified().split(' ');
        if (parts.size() == 3 && parts[0] == program)
            times.insert(parts[1], parts[2].toDouble());
    }
    return times;
}

// Each suite's weight: its measured time, else its share by test count of
// the mean measured time per test (by count alone where nothing is known).
std::vector<double> suite_weights(const ::testing::UnitTest& unit, const QByteArray& program)
{
    const QHash<QByteArray, double> times = suite_times(program);
    double known_ms = 0;
    int known_tests = 0;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const auto it = times.constFind(QByteArray(unit.GetTestSuite(i)->name()));
        if (it != times.constEnd()) {
            known_ms += it.value();
            known_tests += unit.GetTestSuite(i)->total_test_count();
        }
    }
    const double per_test = known_tests > 0 ? known_ms / known_tests : 1.0;
    std::vector<double> weights(unit.total_test_suite_count());
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const auto it = times.constFind(QByteArray(unit.GetTestSuite(i)->name()));
        weights[i] = it != times.constEnd() ? it.value() : per_test * unit.GetTestSuite(i)->total_test_count();
    }
    return weights;
}

// Deals the suites, heaviest first, and narrows the filter to this part's
// suites. In file order each goes to the part with the least weight so far.
// When shuffling, the seed picks among the parts where the suite still fits
// within an even share (or an empty part, for a suite heavier than a share),
// so that suites meet other neighbours while no part takes much more than
// its share: dealt in a random order, two of the heaviest suites could meet
// in one part and hold up the whole run.
void select_shard(const Shard& shard, const QByteArray& program)
{
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const std::vector<double> weight = suite_weights(unit, program);
    std::vector<int> order(unit.total_test_suite_count());
    for (int i = 0; i < int(order.size()); ++i)
        order[i] = i;
    const bool shuffled = GTEST_FLAG_GET(shuffle) && GTEST_FLAG_GET(random_seed) != 0;
    std::mt19937 rng{static_cast<unsigned>(GTEST_FLAG_GET(random_seed))};
    if (shuffled)
        std::shuffle(order.begin(), order.end(), rng); // suites of one weight in the seed's order
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return weight[a] > weight[b]; });
    double total = 0;
    for (double w : weight)
        total += w;
    const double share = total / shard.count;
    std::vector<double> load(shard.count, 0.0);
    std::string mine;
    for (int i : order) {
        auto part = std::min_element(load.begin(), load.end()) - load.begin();
        if (shuffled) {
            std::vector<int> fitting;
            for (int k = 0; k < shard.count; ++k)
                if (load[k] + weight[i] <= std::max(share, weight[i]))
                    fitting.push_back(k);
            if (!fitting.empty())
                part = fitting[std::uniform_int_distribution<std::size_t>(0, fitting.size() - 1)(rng)];
        }
        load[part] += weight[i];
        if (part == shard.index)
            mine += std::string(mine.empty() ? "" : ":") + unit.GetTestSuite(i)->name() + ".*";
    }
    if (mine.empty())
        mine = "-*"; // more parts than suites: this one runs nothing
    GTEST_FLAG_SET(filter, mine);
}

// What a program returns when every test it ran skipped itself; its ctest
// entries take it as their SKIP_RETURN_CODE (cmake/rv.cmake).
constexpr int skipped_exit_code = 77;

// RV_TEST_APART names tests (gtest's patterns, ':' between them) that ctest
// runs as entries of their own, so that a skip of theirs shows in its
// summary instead of passing inside a part: the parts leave them out.
void leave_out_apart_tests()
{
    const QByteArray apart = qgetenv("RV_TEST_APART");
    if (apart.isEmpty())
        return;
    std::string filter = GTEST_FLAG_GET(filter);
    if (filter.empty())
        filter = "*";
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    GTEST_FLAG_SET(filter, filter + apart.toStdString());
}

// QTest's release of Ctrl carries Ctrl itself, as the X server's does, and
// the application takes the keys held from the last key event it saw: after
// a test's last Ctrl+key the application goes on believing Ctrl held, and the
// next test's 退出 then frees its page as Ctrl+退出 does. In the program the
// keys held are asked of the window system each time. Each test starts with
// no key held, whatever the one before it ended with.
class ReleaseHeldKeys : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (!qApp || QGuiApplication::keyboardModifiers() == Qt::NoModifier)
            return;
        QWidget nobody;
        // Spontaneous, as a key of the window system is: only such a key
        // sets the application's idea of the keys held.
        QTest::simulateEvent(&nobody, false, Qt::Key_Control, Qt::NoModifier, QString(), false);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own application object, so that an exception escaping a
    // handler meets the same boundary in a test as in the program.
    rv::Application app(argc, argv);
    // A click on a grid's current cell opens its editor only once no double
    // click can follow it, so a test that clicks a cell and types waits that
    // long first: at the desktop's 400 ms the tour of the demo spent most of
    // its time waiting there. The clicks of QTest never make a double click
    // by their timing (each release moves its clock on by half a second), so
    // a shorter interval changes no outcome, only the waits.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(100);
    ::testing::InitGoogleTest(&argc, argv);

    const QByteArray shard_text = qgetenv("RV_TEST_SHARD");
    if (!shard_text.isEmpty()) {
        Shard shard;
        if (!parse_shard(shard_text, shard)) {
            std::fprintf(stderr, "RV_TEST_SHARD must be i/n with 0 <= i < n, not %s\n", shard_text.constData());
            return 2;
        }
        // A filter given by hand picks the tests itself.
        const std::string given = GTEST_FLAG_GET(filter);
        if (given.empty() || given == "*")
            select_shard(shard, QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toUtf8());
    }
    leave_out_apart_tests();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReleaseHeldKeys);
    const int result = RUN_ALL_TESTS();
    // Every test that ran skipped itself (it cannot run on this machine):
    // ctest reports the program as skipped rather than passed.
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count()) {
        std::printf("every test that ran was skipped: exit code %d\n", skipped_exit_code);
        return skipped_exit_code;
    }
    return result;
}
