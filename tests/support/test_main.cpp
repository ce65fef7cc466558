// The one main() of every test program. It owns the application object, so
// the widgets, timers and message boxes of any test find one, and it is gone
// before the static objects are destroyed.
//
// RV_TEST_SHARD="i/n" runs the i-th of n parts of the program (i from 0),
// whole test suites at a time, so a suite's shared set-up is made in one
// process only. ctest runs the parts as tests of their own. With shuffling on
// (GTEST_SHUFFLE=1, GTEST_RANDOM_SEED=s) the suites are dealt to the parts in
// an order drawn from the seed, so suites meet other neighbours than in file
// order.

#include <QApplication>
#include <QByteArray>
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

// Deals the suites in turn to the part with the fewest tests so far, and
// narrows the filter to this part's suites.
void select_shard(const Shard& shard)
{
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    std::vector<int> order(unit.total_test_suite_count());
    for (int i = 0; i < int(order.size()); ++i)
        order[i] = i;
    if (GTEST_FLAG_GET(shuffle) && GTEST_FLAG_GET(random_seed) != 0) {
        std::mt19937 rng{static_cast<unsigned>(GTEST_FLAG_GET(random_seed))};
        std::shuffle(order.begin(), order.end(), rng);
    }
    std::vector<int> load(shard.count, 0);
    std::string mine;
    for (int i : order) {
        const auto least = std::min_element(load.begin(), load.end()) - load.begin();
        load[least] += unit.GetTestSuite(i)->total_test_count();
        if (least == shard.index)
            mine += std::string(mine.empty() ? "" : ":") + unit.GetTestSuite(i)->name() + ".*";
    }
    if (mine.empty())
        mine = "-*"; // more parts than suites: this one runs nothing
    GTEST_FLAG_SET(filter, mine);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
            select_shard(shard);
    }
    return RUN_ALL_TESTS();
}
