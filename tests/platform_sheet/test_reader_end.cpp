// The reader's end as the client sees it while a wait box keeps the window
// answering: the event loop runs between the reader's replies, so Qt may take
// note of the reader's end before the client asks whether it ended well. A
// sound file must be read every time, with the machine idle or busy.

#include "platform/sheet/child_workbook.h"
#include "platform/sheet/workbook.h"

#include "support/core_filler.h"
#include "support/crafted_workbooks.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sched.h>

namespace {

// Keeps a process spinning on the CPU this thread runs on, with this thread
// and the readers it starts held to that CPU too, until destroyed.
class BusyNeighbour {
public:
    BusyNeighbour() : m_cpu(pin_here()), m_filler(m_cpu) {}
    ~BusyNeighbour() { sched_setaffinity(0, sizeof m_was, &m_was); }
    bool ready() const { return m_pinned && m_filler.started(); }

private:
    int pin_here()
    {
        sched_getaffinity(0, sizeof m_was, &m_was);
        const int cpu = sched_getcpu() < 0 ? 0 : sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
        return cpu;
    }
    cpu_set_t m_was{};
    bool m_pinned = false;
    int m_cpu;
    testsupport::CoreFiller m_filler;
};

class ReaderEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        // A sheet of 20,000 rows of five numbers, and a book of 3,000 small sheets.
        ASSERT_EQ(crafted::run_one_sheet_script(R"PY(
one_sheet(sys.argv[1] + '/rows.xlsx', numbers(1, 20000, 'ABCDE'))
with zipfile.ZipFile(sys.argv[1] + '/sheets.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    n = 3000
    z.writestr('[Content_Types].xml', CT)
    z.writestr('_rels/.rels', rels('xl/workbook.xml', 'officeDocument'))
    z.writestr('xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8"?><workbook '
               'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="%s"><sheets>' % REL
               + ''.join('<sheet name="页%d" sheetId="%d" r:id="rId%d"/>' % (i, i, i) for i in range(1, n + 1))
               + '</sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels',
               '<?xml version="1.0" encoding="UTF-8"?><Relationships '
               'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               + ''.join('<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>'
                         % (i, REL, i) for i in range(1, n + 1)) + '</Relationships>')
    for i in range(1, n + 1):
        z.writestr('xl/worksheets/sheet%d.xml' % i,
                   '<?xml version="1.0" encoding="UTF-8"?><worksheet '
                   'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
                   '<row r="1"><c r="A1"><v>%d</v></c></row></sheetData></worksheet>' % i)
)PY", dir->path()),
                  QString());
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString path(const char* name) { return dir->filePath(QString::fromLatin1(name)); }

    // Opens both books and reads a sheet of each, times over, with the event
    // loop run at every turn as the import's wait box runs it.
    static void read_both(int times)
    {
        rv::sheet::ChildWorkbook book;
        int turns = 0;
        book.keep_going = [&](qint64 ms) {
            if (ms >= 0)
                ++turns;
            QCoreApplication::processEvents();
            return true;
        };
        for (int i = 0; i < times; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(book.open(path("rows.xlsx"))) << book.error_text().toStdString();
            rv::sheet::Sheet rows;
            ASSERT_TRUE(book.read_sheet(0, rows)) << book.error_text().toStdString();
            ASSERT_EQ(rows.row_count, 20000);
            ASSERT_EQ(rows.cell(20000, 5), QStringLiteral("100000"));

            ASSERT_TRUE(book.open(path("sheets.xlsx"))) << book.error_text().toStdString();
            ASSERT_EQ(book.sheet_count(), 3000);
            rv::sheet::Sheet last;
            ASSERT_TRUE(book.read_sheet(2999, last)) << book.error_text().toStdString();
            ASSERT_EQ(last.name, QStringLiteral("页3000"));
            ASSERT_EQ(last.cell(1, 1), QStringLiteral("3000"));
        }
        // The event loop did run while readers were at work.
        EXPECT_GT(turns, 0);
    }
    static QTemporaryDir* dir;
};
QTemporaryDir* ReaderEnd::dir = nullptr;

TEST_F(ReaderEnd, SoundBooksAreReadEveryTimeWhileTheEventLoopRuns)
{
    read_both(10);
}

TEST_F(ReaderEnd, SoundBooksAreReadEveryTimeBesideABusyProcessOnTheSameCore)
{
    const BusyNeighbour busy;
    ASSERT_TRUE(busy.ready());
    read_both(6);
}

} // namespace
