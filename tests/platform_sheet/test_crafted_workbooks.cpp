// Workbooks made to break the reader: climbing relation targets, zip64
// offsets at the end of their range, cells past the sheet's limits, a zip
// bomb, sector chains that loop. Each is read in a process of its own (the
// probe), which must end normally, refuse the file with a text and stay far
// below the memory the file claims.

#include "support/crafted_workbooks.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Probe {
    bool ended = false; // the process ended by itself, with exit code 0
    QString output;
    bool opened = false;
    int sheets_read = 0, sheets_refused = 0;
    long peak_kb = -1;
};

Probe probe(const QString& file)
{
    Probe p;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // In the sanitizer build the address space cannot be capped: the
    // sanitizer's own limit stands in.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"))
                   + QStringLiteral(":hard_rss_limit_mb=2048"));
    run.setProcessEnvironment(env);
    run.start(QCoreApplication::applicationDirPath() + QStringLiteral("/rv_sheet_probe"), {file});
    if (!run.waitForFinished(120000)) {
        run.kill();
        run.waitForFinished();
        return p;
    }
    p.ended = run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    p.output = QString::fromUtf8(run.readAllStandardOutput()) + QString::fromUtf8(run.readAllStandardError());
    for (const QString& line : p.output.split(u'\n')) {
        const QStringList w = line.split(u' ');
        if (w.value(0) == QLatin1String("open"))
            p.opened = w.value(1) == QLatin1String("1");
        else if (w.value(0) == QLatin1String("sheet"))
            ++(w.value(2) == QLatin1String("1") ? p.sheets_read : p.sheets_refused);
        else if (w.value(0) == QLatin1String("peak_kb"))
            p.peak_kb = w.value(1).toLong();
    }
    return p;
}

class CraftedWorkbooks : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        const QString error = crafted::write_all(dir->path());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QTemporaryDir* dir;
};
QTemporaryDir* CraftedWorkbooks::dir = nullptr;

constexpr long memory_limit_kb = 500 * 1024;

TEST_F(CraftedWorkbooks, EachIsRefusedInLittleMemory)
{
    for (const QString& name : crafted::damaged_files()) {
        SCOPED_TRACE(name.toStdString());
        const Probe p = probe(dir->filePath(name));
        if (!p.ended) {
            ADD_FAILURE() << "the reader did not end well: " << p.output.toStdString();
            continue;
        }
        // refused when opened, or when its only sheet is read
        EXPECT_TRUE(!p.opened || (p.sheets_refused == 1 && p.sheets_read == 0)) << p.output.toStdString();
        EXPECT_GT(p.peak_kb, 0) << p.output.toStdString();
        EXPECT_LT(p.peak_kb, memory_limit_kb);
    }
}

TEST_F(CraftedWorkbooks, SoundOnesBesideThemAreRead)
{
    for (const char* name : {"good.xlsx", "good.xls"}) {
        SCOPED_TRACE(name);
        const Probe p = probe(dir->filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(p.ended) << p.output.toStdString();
        EXPECT_TRUE(p.opened);
        EXPECT_EQ(p.sheets_read, 1);
        EXPECT_TRUE(p.output.contains(QStringLiteral("sheet 0 1 1 1"))) << p.output.toStdString();
        EXPECT_LT(p.peak_kb, memory_limit_kb);
    }
}

} // namespace
