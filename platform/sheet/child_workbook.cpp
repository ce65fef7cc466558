#include "platform/sheet/child_workbook.h"

#include "platform/sys/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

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

// The longest text a cell can hold in a spreadsheet, the longest sheet name
// taken and the most sheets: the reader's stream is read within them, so a
// file that makes the reader write more cannot make this process hold it.
constexpr quint32 max_cell_length = 32767;
constexpr quint32 max_name_length = 255;
constexpr quint32 max_sheets = 65535;

enum class Text { Read, TooLong };

// A QString of the stream whose length is checked before it is read. A
// text not all there yet leaves the stream short, as QDataStream does.
Text read_text(QDataStream& in, QString& text, quint32 max_length)
{
    quint32 bytes = 0;
    in >> bytes;
    text.clear();
    if (in.status() != QDataStream::Ok || bytes == 0 || bytes == 0xffffffffu)
        return Text::Read;
    if (bytes % 2 != 0 || bytes / 2 > max_length)
        return Text::TooLong;
    text.resize(qsizetype(bytes / 2));
    if (in.readRawData(reinterpret_cast<char*>(text.data()), int(bytes)) != int(bytes)) {
        in.setStatus(QDataStream::ReadPastEnd);
        return Text::Read;
    }
    qFromBigEndian<char16_t>(text.data(), text.size(), text.data());
    return Text::Read;
}

// The processor time the process has used so far, in milliseconds; -1 when
// it cannot be told.
qint64 processor_ms(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the program's name, which may hold blanks itself:
    // state is the 3rd, utime and stime the 14th and 15th.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    bool user_ok = false, system_ok = false;
    const qint64 ticks = fields[11].toLongLong(&user_ok) + fields[12].toLongLong(&system_ok);
    const long per_second = sysconf(_SC_CLK_TCK);
    if (!user_ok || !system_ok || per_second <= 0)
        return -1;
    return ticks * 1000 / per_second;
}

// What the process's threads ask of the machine: the time they have run or
// waited for a core, in ms (-1 where it cannot be read), which grows while
// the process has work to do, however long a busy machine keeps it waiting;
// and whether one of them is running or waiting for a core now, since that
// wait is added only once a thread runs again, so a reader kept off its core
// for longer than the limit shows no change in the time until it has its
// turn.
struct WorkAsked {
    qint64 ms = -1;
    bool wants_a_core = false;
};

WorkAsked work_asked(qint64 pid)
{
    WorkAsked asked;
    if (pid <= 0)
        return asked;
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    qint64 ns = 0;
    bool read = false;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (stat.open(QIODevice::ReadOnly)) {
            // The state follows the program's name, which may hold blanks.
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'R')
                asked.wants_a_core = true;
        }
        QFile f(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = f.readAll().trimmed().split(' ');
        bool ran_ok = false, waited_ok = false;
        const qint64 ran = fields.value(0).toLongLong(&ran_ok);
        const qint64 waited = fields.value(1).toLongLong(&waited_ok);
        if (!ran_ok || !waited_ok)
            continue;
        ns += ran + waited;
        read = true;
    }
    if (read)
        asked.ms = ns / 1000000;
    return asked;
}

} // namespace

bool ChildReply::take_progress(QDataStream& in)
{
    // How far the reader is through a part: shown, never trusted beyond
    // its range.
    qint64 read = 0, total = 0;
    in >> read >> total;
    if (!commit(in))
        return false;
    if (read < 0 || total <= 0 || read > total) {
        m_refused = true;
        return false;
    }
    // In floating point: a reply near the type's end must not overflow the
    // product; read <= total keeps it in 0..1000.
    progress_permille = read == total ? 1000 : int(double(read) * 1000.0 / double(total));
    return true;
}

void ChildReply::parse(QDataStream& in)
{
    while (m_stage != Stage::Done && !m_refused && parse_one(in)) {
    }
}

// One step of the reply: false when it has not all arrived yet (nothing of
// it is taken then) or the reply is refused.
bool ChildReply::parse_one(QDataStream& in)
{
    const auto too_long = [&](const QString& what) {
        in.abortTransaction();
        error = what;
        m_refused = true;
        return false;
    };
    in.startTransaction();
    switch (m_stage) {
    case Stage::Magic: {
        quint32 m = 0;
        in >> m;
        if (in.status() == QDataStream::Ok && m != ChildWorkbook::magic) {
            in.abortTransaction();
            m_refused = true;
            return false;
        }
        if (!commit(in))
            return false;
        m_stage = Stage::Header;
        return true;
    }
    case Stage::Header: {
        quint8 kind = 0;
        in >> kind;
        if (kind == progress_kind)
            return take_progress(in);
        const bool opened = kind != 0;
        if (opened) {
            qint32 count = 0, active_sheet = -1;
            bool is_xlsx = false;
            quint32 listed = 0;
            QStringList list;
            in >> count >> active_sheet >> is_xlsx >> listed;
            if (in.status() == QDataStream::Ok && listed > max_sheets)
                return too_long(QStringLiteral("工作表超过%1个").arg(max_sheets));
            // One name at a time: the list grows only with what arrived.
            for (quint32 i = 0; i < listed && in.status() == QDataStream::Ok; ++i) {
                QString name;
                if (read_text(in, name, max_name_length) == Text::TooLong)
                    return too_long(QStringLiteral("工作表名称超过%1个字符").arg(max_name_length));
                list << name;
            }
            if (!commit(in))
                return false;
            names = list;
            active = active_sheet;
            xlsx = is_xlsx;
            m_stage = m_sheet || m_copy ? Stage::SheetStart : Stage::Done;
        } else {
            QString text;
            if (read_text(in, text, max_cell_length) == Text::TooLong)
                return too_long(QStringLiteral("读取程序异常结束"));
            if (!commit(in))
                return false;
            error = text;
            m_refused = true;
        }
        return true;
    }
    case Stage::SheetStart: {
        quint8 kind = 0;
        QString text;
        in >> kind;
        if (kind == progress_kind)
            return take_progress(in);
        if (kind == rows_kind) {
            qint32 rows = -1;
            in >> rows;
            if (!commit(in))
                return false;
            if (rows < 0 || rows > Sheet::max_rows) {
                m_refused = true;
                return false;
            }
            sheet_rows = rows;
            return true;
        }
        const bool done = kind != 0;
        // A sheet read gives its name, a copy or a failure an error text.
        const bool named = done && !m_copy;
        if (read_text(in, text, named ? max_name_length : max_cell_length) == Text::TooLong)
            return too_long(named ? QStringLiteral("工作表名称超过%1个字符").arg(max_name_length)
                                  : QStringLiteral("读取程序异常结束"));
        if (!commit(in))
            return false;
        if (!done) {
            error = text;
            m_refused = true;
        } else if (m_copy) {
            notes = text;
            m_stage = Stage::Done;
        } else {
            m_sheet->name = text;
            m_stage = Stage::Cells;
        }
        return true;
    }
    case Stage::Cells: {
        qint32 row = 0, column = 0, kind = -1;
        QString text;
        in >> row;
        const int given = m_sheet->shared_count();
        if (row != 0) {
            in >> column >> kind;
            // Its own text, or a shared one given with its first cell.
            if ((kind == -1 || kind == given) && read_text(in, text, max_cell_length) == Text::TooLong)
                return too_long(QStringLiteral("第%1行第%2列的文字超过%3个字符").arg(row).arg(column).arg(max_cell_length));
        }
        if (!commit(in))
            return false;
        if (row == 0) {
            m_stage = Stage::Done;
            return true;
        }
        if (!m_part.holds(row, column) || kind < -1 || kind > given) {
            error = QStringLiteral("读取程序异常结束");
            m_refused = true;
            return false;
        }
        m_text_chars += text.size();
        if (m_text_chars > max_text_chars) {
            error = QStringLiteral("读取的单元格文字超过%1个字符").arg(max_text_chars);
            m_refused = true;
            return false;
        }
        if (kind == -1) {
            m_sheet->set_cell(row, column, text);
        } else {
            if (kind == given)
                m_sheet->share(text);
            m_sheet->set_shared_cell(row, column, kind);
        }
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

qint64& ChildWorkbook::address_limit()
{
    static qint64 bytes = default_address_limit;
    return bytes;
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

bool ChildWorkbook::read_sheet(int index, Sheet& sheet, const SheetPart& part)
{
    if (!m_open || index < 0 || index >= sheet_count()) {
        m_error = QStringLiteral("没有第%1页").arg(index + 1);
        return false;
    }
    Sheet read;
    if (!run(index, &read, part))
        return false;
    sheet = std::move(read);
    return true;
}

bool ChildWorkbook::write_copy_with_texts(const QString& target, const Workbook::CellTexts& texts)
{
    if (!m_open) {
        m_error = QStringLiteral("创建文件失败:") + target;
        return false;
    }
    return run(-1, nullptr, {}, target, &texts);
}

bool ChildWorkbook::run(int index, Sheet* sheet, const SheetPart& part, const QString& copy,
                        const Workbook::CellTexts* texts)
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
    m_notes.clear();
    m_cancelled = false;
    m_progress = -1;
    m_sheet_rows = -1;
    ChildProcess p;
    p.setProgram(program());
    if (texts) {
        p.setArguments({m_path, QStringLiteral("copy"), copy});
    } else if (sheet) {
        QStringList columns;
        for (const int c : part.columns)
            columns << QString::number(c);
        p.setArguments({m_path, QString::number(index), QString::number(part.first_row),
                        QString::number(part.last_row), columns.join(u',')});
    } else {
        p.setArguments({m_path, QString::number(index)});
    }
    p.setStandardErrorFile(QProcess::nullDevice());
    // Taken here: between fork and exec only the child's own stack is safe.
    const rlimit cap{rlim_t(address_limit()), rlim_t(address_limit())};
    const pid_t client = ::getpid();
    p.set_child_step([cap, client] {
        // The reader ends with this process: a client killed or crashed
        // mid-read would leave it working for nobody, with no one to hold it
        // to its limit. A client gone before this runs is seen as a new
        // parent.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != client)
            ::_exit(127);
#ifndef RV_CHILD_ASAN
        // The sanitizer's shadow memory alone is larger than the limit.
        setrlimit(RLIMIT_AS, &cap);
#else
        (void)cap;
#endif
    });
    p.start(texts ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    if (!p.waitForStarted(10000)) {
        m_error = QStringLiteral("无法启动读取程序:") + program();
        return false;
    }
    if (texts) {
        // Handed over while the loop below waits on the reader.
        QByteArray input;
        QDataStream out(&input, QIODevice::WriteOnly);
        out.setVersion(stream_version);
        out << qint32(texts->size());
        for (const auto& [at, cells] : *texts) {
            out << qint32(at) << qint32(cells.size());
            for (const auto& [cell, text] : cells)
                out << qint32(cell.first) << qint32(cell.second) << text;
        }
        p.write(input);
        p.closeWriteChannel();
    }
    QDataStream in(&p);
    in.setVersion(stream_version);
    ChildReply reply(sheet, texts != nullptr, part);

    QElapsedTimer clock, still;
    clock.start();
    still.start();
    qint64 used_ms = 0, asked_ms = 0;
    QString stopped;
    // The reader is watched until it has ended, after its whole reply as
    // well: a busy machine may keep it from its core for seconds between its
    // last byte and its end, which is no fault of the reader.
    for (;;) {
        if (!reply.complete()) {
            reply.parse(in);
            m_progress = reply.progress_permille;
            if (reply.refused())
                break;
        } else {
            // What it writes past its reply is not read: dropped, so that it
            // cannot fill this process.
            p.readAll();
        }
        const qint64 unread = p.bytesAvailable();
        // An ended reader's output is all here: what is left is cut short.
        if (p.state() == QProcess::NotRunning)
            break;
        // The limit is on the processor time the reader takes, which a file
        // made to cost it raises, not on the time a busy machine keeps it
        // waiting; a reader that neither works nor writes for as long is
        // stopped too; time it spends waiting for a core is not standing
        // still. Where its processor time cannot be read, the time since it
        // started counts.
        const qint64 used = processor_ms(p.processId());
        if (used > used_ms) {
            used_ms = used;
            still.restart();
        }
        const WorkAsked asked = work_asked(p.processId());
        if (asked.ms > asked_ms || asked.wants_a_core) {
            asked_ms = qMax(asked_ms, asked.ms);
            still.restart();
        }
        if (used < 0 ? clock.elapsed() > time_limit_ms()
                     : used_ms > time_limit_ms() || still.elapsed() > time_limit_ms()) {
            stopped = QStringLiteral("读取超过%1秒").arg(time_limit_ms() / 1000);
            break;
        }
        if (keep_going && !keep_going(clock.elapsed())) {
            stopped = QStringLiteral("已取消");
            m_cancelled = true;
            break;
        }
        if (reply.complete())
            p.waitForFinished(50);
        else
            p.waitForReadyRead(50);
        // Output that came, here or in keep_going's event loop.
        if (p.bytesAvailable() > unread)
            still.restart();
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
    // All of it read and the reader ended: it only has to have ended well.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("读取程序异常结束");
        return false;
    }
    if (sheet)
        m_sheet_rows = reply.sheet_rows;
    if (texts && !reply.notes.isEmpty())
        m_notes = reply.notes.split(u'\n');
    if (!sheet) {
        m_names = reply.names;
        m_active = reply.active;
        m_xlsx = reply.xlsx;
    }
    return true;
}

} // namespace rv::sheet
