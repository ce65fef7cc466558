// Report names from documents, users and callers resolve only inside the
// installation's report folder.

#include "dataform/report_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Builds a temporary installation tree with files and symbolic links inside and outside the report
// folder, then runs a table of names through resolve_report_file. A name that is accepted must
// give the canonical path of an existing file, and a refused one an empty string.
TEST(ReportFiles, NamesResolveOnlyInsideTheReportFolder)
{
    QTemporaryDir tmp;
    QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("inst/report/sub")));
    const auto touch = [&](const QString& rel) {
        QFile f(root.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("inst/report/sale.rmf"));
    touch(QStringLiteral("inst/report/sub/two.rmf"));
    // Exists one level above the report folder, so "../x" is refused for its place and not because
    // the file is missing.
    touch(QStringLiteral("inst/x.rmf"));
    touch(QStringLiteral("outside.rmf"));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside.rmf")),
                            root.filePath(QStringLiteral("inst/report/link_out.rmf"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("inst/report/sale.rmf")),
                            root.filePath(QStringLiteral("inst/report/link_in.rmf"))));
    const QString dir = root.filePath(QStringLiteral("inst/report"));
    // Symbolic links in the temporary path are resolved here; canonicalPath returns an empty
    // string for a missing folder, so this must follow mkpath.
    const QString in = QDir(dir).canonicalPath();

    // With ext true, "sub\two" becomes sub/two.rmf; with ext false, "sub" matches only the
    // directory and yields nothing.
    const struct {
        const char* name;
        bool ext;
        QString expected;
    } cases[] = {
        {"sale", true, in + QStringLiteral("/sale.rmf")},
        {"sale.rmf", false, in + QStringLiteral("/sale.rmf")},
        {"  sale ", true, in + QStringLiteral("/sale.rmf")},
        {"sub\\two", true, in + QStringLiteral("/sub/two.rmf")},
        {"sub/../sale", true, in + QStringLiteral("/sale.rmf")},
        {"link_in", true, in + QStringLiteral("/sale.rmf")},
        {"../x", true, {}},
        {"..\\x", true, {}},
        {"link_out", true, {}},
        {"nothing", true, {}},
        {"sub", false, {}},
        {"", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_report_file(dir, QString::fromUtf8(c.name), c.ext), c.expected);
    }
    // An absolute name is refused even when it points inside.
    EXPECT_EQ(resolve_report_file(dir, in + QStringLiteral("/sale.rmf")), QString());
}
