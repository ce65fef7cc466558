// bench_script_parse: compiling long and deeply nested script texts, each in
// a child process of its own so that its peak memory is its alone.
// For every shape it prints the compile time (with the run for the shapes
// that are run), the peak memory per line (or per term) and what became of
// the text (compiled, ran and printed, or refused), with the ratio to the
// figures of the parser before it was made linear.
//   bench_script_parse            every shape at its reference size
//   bench_script_parse big        every shape at 300,000 terms or levels
//   bench_script_parse <shape> <n> one shape (a word of its name) at size n

#include "script/engine.h"
#include "tests/support/peak_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void say(const QString& s)
{
    QByteArray b = (s + "\n").toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

QString repeated(const QString& part, int n)
{
    QString s;
    s.reserve(part.size() * n);
    for (int i = 0; i < n; ++i)
        s += part;
    return s;
}

// The shapes that once took time or memory in the square of their length.
QString and_chain(int n) { return "declare @a int\nif @a = 1" + repeated(" and @a = 1", n - 1) + " print 'x'"; }
QString nested_calls(int n)
{
    return "declare @s varchar(10)\nset @s = " + repeated("isnull(", n) + "@s" + repeated(", 'y')", n);
}
QString nested_case(int n)
{
    return "declare @a int\nset @a = " + repeated("case when @a = 1 then 1 else ", n) + "0" + repeated(" end", n);
}
QString string_chain(int n) { return "declare @s varchar(10)\nset @s = 'a'" + repeated(" + 'a'", n - 1); }
QString else_if_chain(int n) { return "declare @a int\n" + repeated("if @a = 0 print 'a' else\n", n) + "print 'x'"; }
QString if_begin(int n) { return "declare @a int\n" + repeated("if @a = 1 begin\n", n) + "print 'x'\n" + repeated("end\n", n); }
QString plain_lines(int n) { return "declare @a int\nset @a = 0\n" + repeated("set @a = @a + 1\n", n); }
// Flat chains as generated scripts write them, and many declarations: these
// are compiled and run, and print their answer.
QString numbers(const char* sep, const char* each, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += (i ? QLatin1String(sep) : QLatin1String("")) + QString::fromLatin1(each).arg(i);
    return s;
}
QString sum_chain(int n) { return "declare @a int\nset @a = 1" + repeated(" + 1", n - 1) + "\nprint @a"; }
QString in_list(int n)
{
    return "declare @a int\nset @a = " + QString::number(n - 1) + "\nif @a in (" + numbers(",", "%1", n) +
           ") print 'in' else print 'out'";
}
QString or_chain(int n)
{
    return "declare @a int\nset @a = " + QString::number(n - 1) + "\nif " + numbers(" or ", "@a = %1", n) +
           " print 'yes' else print 'no'";
}
QString declares(int n) { return numbers("\n", "declare @v%1 int", n) + "\nset @v0 = 7\nprint @v0"; }

struct Shape {
    const char* name;
    QString (*text)(int n);
    int n;          // size of the reference run
    double ref_ms;  // figures of the parser before, at n (0: refused or not measured)
    double ref_kb;
    bool run = false; // compiled and run; the outcome is what it printed
};

// Measured once with this program on the parser before (8 cores, load
// about 25): compile ms and KiB of peak memory at the reference size.
const Shape shapes[] = {
    {"and chain", and_chain, 16000, 3081.8, 44832},
    {"nested calls", nested_calls, 16000, 4607.8, 30528},
    {"nested case", nested_case, 8000, 552.0, 34616},
    {"string + chain", string_chain, 40000, 9593.9, 57680},
    {"else if chain", else_if_chain, 300000, 13278.5, 1080900},
    {"if begin", if_begin, 300000, 11359.7, 838800},
    {"plain lines", plain_lines, 200000, 10301.4, 717200},
    // Refused for their depth before (the chain counted as nesting); the
    // declarations took 212 s at 100,000 (each scanned every variable).
    {"sum chain", sum_chain, 5000, 0, 0, true},
    {"in list", in_list, 5000, 0, 0, true},
    {"or chain", or_chain, 300000, 0, 0, true},
    {"declare lines", declares, 100000, 0, 0, true},
};

double cpu_ms()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Result {
    double ms = -1;
    double cpu = -1; // user and system time of the compile
    double kb = -1; // rise of the peak resident size over the compile
    char outcome[120] = {};
};

// Compiles text (and runs it, with run) in a child; a child past limit_s
// seconds is stopped.
Result measure(const QString& text, int limit_s, bool run)
{
    Result r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(unsigned(limit_s));
        const testsupport::PeakMemory peak;
        QElapsedTimer t;
        const double cpu0 = cpu_ms();
        t.start();
        Result c;
        QStringList printed;
        rvs::PrintSink sink;
        sink.text = [&printed](const QString& s) { printed << s; };
        sink.number = [&printed](qint64 x) { printed << QString::number(x); };
        rvs::set_print_sink(sink);
        try {
            rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("bench"), QString(), nullptr, text);
            if (run)
                rvs::fun_run(f);
            c.ms = t.nsecsElapsed() / 1e6;
            const QByteArray m = run ? ("ran: " + printed.join('|').left(30)).toUtf8() : QByteArray("compiled");
            std::strncpy(c.outcome, m.constData(), sizeof c.outcome - 1);
        } catch (const rvs::ScriptError& e) {
            c.ms = t.nsecsElapsed() / 1e6;
            QByteArray m = ("refused: " + e.text().left(30)).toUtf8();
            std::strncpy(c.outcome, m.constData(), sizeof c.outcome - 1);
        }
        c.cpu = cpu_ms() - cpu0;
        c.kb = double(peak.rise_kb());
        ssize_t w = write(fds[1], &c, sizeof c);
        _exit(w == ssize_t(sizeof c) ? 0 : 1);
    }
    close(fds[1]);
    ssize_t got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != ssize_t(sizeof r)) {
        r = Result();
        std::snprintf(r.outcome, sizeof r.outcome, "stopped after %d s", limit_s);
    }
    return r;
}

QString ratio(double now, double before)
{
    if (before <= 0 || now < 0)
        return QStringLiteral("-");
    return QString::number(now / before, 'f', 3);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bool big = argc > 1 && std::strcmp(argv[1], "big") == 0;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int only_n = argc > 2 ? std::atoi(argv[2]) : 0;
    rvs::engine_start();
    rvs::MemoryScriptDb store;
    rvs::set_script_db(&store);
    say(QStringLiteral("shape | size | compile ms | cpu ms | KiB per line | KiB per term | outcome | time ratio | memory ratio"));
    for (const Shape& s : shapes) {
        if (!only.isEmpty() && !QString::fromLatin1(s.name).contains(only))
            continue;
        const int n = only_n > 0 ? only_n : big ? 300000 : s.n;
        const QString text = s.text(n);
        const int lines = int(text.count('\n')) + 1;
        const Result r = measure(text, 300, s.run);
        const bool comparable = n == s.n;
        say(QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9")
                .arg(QString::fromLatin1(s.name))
                .arg(n)
                .arg(r.ms, 0, 'f', 1)
                .arg(r.cpu, 0, 'f', 1)
                .arg(r.kb / lines, 0, 'f', 3)
                .arg(r.kb / n, 0, 'f', 3)
                .arg(QString::fromUtf8(r.outcome))
                .arg(comparable ? ratio(r.ms, s.ref_ms) : QStringLiteral("-"))
                .arg(comparable ? ratio(r.kb, s.ref_kb) : QStringLiteral("-")));
    }
    return 0;
}
