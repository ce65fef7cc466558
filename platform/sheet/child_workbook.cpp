#include "platform/sheet/child_workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/resource.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RV_CHILD_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RV_CHILD_ASAN 1
#endif

namespace rv::sheet {

namespace {

// A list of texts, without room taken for the count the list claims before
// its texts have come: every text takes four bytes at least, so the list
// grows only with the bytes that arrived.
void read_texts(QDataStream& in, QStringList& list)
{
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString text;
        in >> text;
        list.append(text);
    }
}

} // namespace

void ChildReply::parse(QDataStream& in)
{
    while (m_stage != Stage::Done && !m_refused && parse_one(in)) {
    }
}

// One step of the reply: false when it has not all arrived yet (nothing of
// it is taken then) or the reply is refused.
bool ChildReply::parse_one(QDataStream& in)
{
    in.startTransaction();
    switch (m_stage) {
    case Stage::Header: {
        quint32 m = 0;
        bool opened = false;
        in >> m >> opened;
        if (in.status() == QDataStream::Ok && m != ChildWorkbook::magic) {
            in.abortTransaction();
            m_refused = true;
            return false;
        }
        if (opened) {
            qint32 count = 0, active_sheet = -1;
            bool is_xlsx = false;
            QStringList list;
            in >> count >> active_sheet >> is_xlsx;
            read_texts(in, list);
            if (!commit(in))
                return false;
            names = list;
            active = active_sheet;
            xlsx = is_xlsx;
            m_stage = m_sheet ? Stage::SheetStart : Stage::Done;
        } else {
            QString text;
            in >> text;
            if (!commit(in))
                return false;
            error = text;
            m_refused = true;
        }
        return true;
    }
    case Stage::SheetStart: {
        bool read = false;
        QString text;
        in >> read >> text;
        if (!commit(in))
            return false;
        if (read) {
            m_sheet->name = text;
            m_stage = Stage::Cells;
        } else {
            error = text;
            m_refused = true;
        }
        return true;
    }
    case Stage::Cells: {
        qint32 row = 0, column = 0;
        QString text;
        in >> row;
        if (row != 0)
            in >> column >> text;
        if (!commit(in))
            return false;
        if (row == 0)
            m_stage = Stage::Done;
        else
            m_sheet->set_cell(row, column, text);
        return true;
    }
    case Stage::Done:
        break;
    }
    in.abortTransaction();
    return false;
}

// False when the step has not all arrived (it is read again once more has)
// or the reply is refused: damaged data never comes right by waiting.
bool ChildReply::commit(QDataStream& in)
{
    if (in.commitTransaction())
        return true;
    if (in.status() != QDataStream::ReadPastEnd)
        m_refused = true;
    return false;
}

QString& ChildWorkbook::program()
{
    static QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("rv_sheet_read"));
    return path;
}

int& ChildWorkbook::time_limit_ms()
{
    static int ms = default_time_limit_ms;
    return ms;
}

bool ChildWorkbook::open(const QString& path)
{
    close();
    m_path = path;
    m_open = run(-1, nullptr);
    return m_open;
}

void ChildWorkbook::close()
{
    m_open = false;
    m_names.clear();
    m_active = -1;
    m_xlsx = false;
    m_error.clear();
}

bool ChildWorkbook::read_sheet(int index, Sheet& sheet)
{
    if (!m_open || index < 0 || index >= sheet_count()) {
        m_error = QStringLiteral("没有第%1页").arg(index + 1);
        return false;
    }
    Sheet read;
    if (!run(index, &read))
        return false;
    sheet = std::move(read);
    return true;
}

bool ChildWorkbook::write_copy_with_texts(const QString& target, const Workbook::CellTexts& texts)
{
    Workbook book;
    if (!m_open || !book.open(m_path) || !book.write_copy_with_texts(target, texts)) {
        m_error = book.error_text();
        return false;
    }
    return true;
}

bool ChildWorkbook::run(int index, Sheet* sheet)
{
    struct Ended {
        const std::function<bool(qint64)>& f;
        ~Ended()
        {
            if (f)
                f(-1);
        }
    } ended{keep_going};
    m_error.clear();
    m_cancelled = false;
    QProcess p;
    p.setProgram(program());
    p.setArguments({m_path, QString::number(index)});
    p.setStandardErrorFile(QProcess::nullDevice());
    p.setChildProcessModifier([] {
#ifndef RV_CHILD_ASAN
        // The sanitizer's shadow memory alone is larger than the limit.
        const rlimit cap{rlim_t(address_limit), rlim_t(address_limit)};
        setrlimit(RLIMIT_AS, &cap);
#endif
    });
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(10000)) {
        m_error = QStringLiteral("无法启动读取程序:") + program();
        return false;
    }
    QDataStream in(&p);
    in.setVersion(stream_version);
    ChildReply reply(sheet);

    QElapsedTimer clock;
    clock.start();
    QString stopped;
    for (;;) {
        reply.parse(in);
        if (reply.complete() || reply.refused())
            break;
        // An ended reader's output is all here: what is left is cut short.
        if (p.state() == QProcess::NotRunning)
            break;
        if (clock.elapsed() > time_limit_ms()) {
            stopped = QStringLiteral("读取超过%1秒").arg(time_limit_ms() / 1000);
            break;
        }
        if (keep_going && !keep_going(clock.elapsed())) {
            stopped = QStringLiteral("已取消");
            m_cancelled = true;
            break;
        }
        p.waitForReadyRead(50);
    }
    if (!stopped.isEmpty() || !reply.complete()) {
        p.kill();
        p.waitForFinished(5000);
        if (!stopped.isEmpty())
            m_error = stopped;
        else if (!reply.error.isEmpty())
            m_error = reply.error;
        else
            m_error = QStringLiteral("读取程序异常结束");
        return false;
    }
    // All of it read: the reader only has to end well.
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(5000);
        m_error = QStringLiteral("读取程序异常结束");
        return false;
    }
    if (!sheet) {
        m_names = reply.names;
        m_active = reply.active;
        m_xlsx = reply.xlsx;
    }
    return true;
}

} // namespace rv::sheet
