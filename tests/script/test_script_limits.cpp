// Script texts at the edges of what the engine accepts: numbers beyond the
// range a count, length or date can take, and nesting deeper than the
// engine's limit. Each must end with an error, never with a wrong value or a
// crash of the process.

#include "script_support.h"
#include "support/peak_memory.h"

#include <QElapsedTimer>

#include <csignal>
#include <functional>
#include <pthread.h>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST_F(ScriptTest, NumbersOutOfRangeGiveTheConversionError)
{
    const ScriptCase cases[] = {
        // declared lengths and scales
        {"declare @x numeric(99999999999,2)", "!无法把字符:99999999999转换成整数"},
        {"declare @x numeric(10,99999999999)", "!无法把字符:99999999999转换成整数"},
        {"declare @x varchar(99999999999)", "!无法把字符:99999999999转换成整数"},
        // counts of the array store
        {"exec array_create 'e', 99999999999, 1", "! \\n 第1行\\n无法把字符:99999999999转换成整数"},
        {"exec array_create 'e', 3, 1e300", "! \\n 第1行\\n无法把字符:1E300转换成整数"},
        {"declare @i int\nexec array_create 'e', 2, 1\nexec array_add 'e', @i output, 'k', 'v'\n"
         "set @i = 1e20\nexec array_add 'e', @i, 'k', 'v'",
         "! \\n 第5行\\n无法把字符:1E20转换成整数"},
        // lengths, positions and scales of the built-ins
        {"declare @x varchar(10)\nset @x = left('abc', 1e20)", "! \\n 第2行\\n无法把字符:1E20转换成整数"},
        {"declare @x varchar(10)\nset @x = right('abc', -1e20)", "! \\n 第2行\\n无法把字符:-1E20转换成整数"},
        {"declare @x varchar(10)\nset @x = substring('abc', 1, 3e9)", "! \\n 第2行\\n无法把字符:3000000000转换成整数"},
        {"declare @x int\nset @x = charindex('a', 'bab', 1e10)", "! \\n 第2行\\n无法把字符:10000000000转换成整数"},
        {"declare @x numeric(10,2)\nset @x = round(1.5, 1e12)", "! \\n 第2行\\n无法把字符:1000000000000转换成整数"},
        {"declare @x varchar(10)\nset @x = char(70000)", "! \\n 第2行\\n无法把字符:70000转换成整数"},
        {"declare @x varchar(10)\nset @x = char(-1)", "! \\n 第2行\\n无法把字符:-1转换成整数"},
        {"declare @d datetime\nset @d = dateadd(day, 1e300, '2020-01-01')", "! \\n 第2行\\n无法把字符:1E300转换成整数"},
        {"declare @d datetime\nset @d = dateadd(year, 3000000000, '2020-01-01')",
         "! \\n 第2行\\n无法把字符:3000000000转换成整数"},
        // a date far outside the calendar, and an integer too large to print
        {"declare @d datetime\nset @d = 1e300\nprint @d", "! \\n 第3行\\n无法把字符:1E300转换成日期"},
        {"declare @i int\nset @i = 1e30\nprint @i", "! \\n 第3行\\n无法把字符:1000000000000000000000000000000转换成整数"},
        // the largest values that fit still work
        {"declare @x varchar(10)\nset @x = substring('abcdef', -2147483647, 2147483647) + 'ok'\nprint @x", "ok"},
        {"declare @x varchar(10)\nset @x = left('abc', 2147483647)\nprint @x", "abc"},
        {"declare @d datetime\nset @d = dateadd(day, 3, '2020-01-01')\nprint @d", "2020-01-04 00:00:00.000"},
        {"declare @x varchar(10)\nset @x = char(20013)\nprint @x", "中"},
        {"declare @i int\nset @i = 9007199254740993\nprint @i", "9007199254740993"},
    };
    EXPECT_SCRIPT_TABLE(cases);
}

// Script texts nested n levels deep in each way a script can nest.
struct Nesting {
    const char* name;
    QString (*text)(int n);
    QString output; // what the script prints when it runs
};

QString repeated(const QString& part, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += part;
    return s;
}

const Nesting nestings[] = {
    {"brackets", [](int n) { return "declare @a int\nset @a = " + repeated("(", n) + "1" + repeated(")", n) + "\nprint @a"; },
     "1"},
    // each bracket holds a sum whose second term is the next bracket
    {"brackets in sums",
     [](int n) { return "declare @a int\nset @a = " + repeated("1 + (", n) + "1" + repeated(")", n) + "\nprint @a"; },
     ""},
    {"if chain", [](int n) { return "declare @a int\nset @a = 1\n" + repeated("if @a = 1 ", n) + "print 'x'"; }, "x"},
    {"else if chain",
     [](int n) { return "declare @a int\nset @a = 1\n" + repeated("if @a = 0 print 'a' else\n", n) + "print 'x'"; }, "x"},
    {"begin blocks", [](int n) { return "\n" + repeated("begin ", n) + "print 'x' " + repeated("end ", n); }, "x"},
    {"case branches",
     [](int n) {
         QString whens;
         for (int i = 0; i < n; ++i)
             whens += QStringLiteral("when %1 then 'a'\n").arg(i + 2);
         return "declare @a int, @c varchar(10)\nset @a = 1\nset @c = case @a " + whens + "else 'x' end\nprint @c";
     },
     "x"},
    {"sub-selects in brackets",
     [](int n) { return "declare @a int\nset @a = " + repeated("(select ", n) + "1" + repeated(")", n) + "\nprint @a"; },
     ""},
};

bool refused_for_depth(const std::string& out) { return out.find("嵌套层次过深,第") != std::string::npos; }

TEST_F(ScriptTest, NestingPastTheLimitIsACompileErrorNamingTheLine)
{
    // Tens of thousands of levels once overflowed the stack of the parser or
    // the evaluator; now each is refused before anything runs.
    for (const Nesting& k : nestings) {
        std::string out = run(k.text(20000));
        EXPECT_TRUE(refused_for_depth(out)) << k.name << ": " << out.substr(0, 200);
        EXPECT_EQ(out.find('|'), std::string::npos) << k.name << ": nothing may run";
    }
    EXPECT_EQ(run("declare @a int\nset @a = 1\n\n" + repeated("if @a = 1 ", 300) + "print 'x'"),
              "!嵌套层次过深,第4行1996栏");
    EXPECT_EQ(run("declare @a int\nset @a = " + repeated("1 + (", 150) + "1" + repeated(")", 150)),
              "!嵌套层次过深,第2行4栏");
    // the engine compiles and runs the next script as usual
    EXPECT_EQ(run("print 'after'"), "after");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool under_address_sanitizer = true;
#else
constexpr bool under_address_sanitizer = false;
#endif
#else
constexpr bool under_address_sanitizer = false;
#endif

using testsupport::PeakMemory;

struct ChildFigures {
    double seconds = -1;
    double cpu_seconds = -1; // user and system time of the compile and run
    long rise_kb = -1;
    char outcome[160] = {};
};

// Compiles and runs text in a forked child limited to limit_s seconds of
// processor time (a crowded machine stretches the clock, not the work) and
// its address space at start plus 1 GiB; a child that neither works nor ends
// is stopped after ten minutes on the clock. False when the child died or
// overran. The outcome is what it printed, or its error.
bool run_in_child(const std::function<std::string(const QString&)>& run_text, const QString& text, int limit_s,
                  ChildFigures& out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(fds[0]);
        const rlimit cpu{rlim_t(limit_s), rlim_t(limit_s) + 1};
        setrlimit(RLIMIT_CPU, &cpu);
        alarm(600);
        const long vm_kb = PeakMemory::status_kb("VmSize:");
        if (vm_kb > 0) {
            const rlim_t cap = rlim_t(vm_kb + 1024L * 1024L) * 1024;
            const rlimit lim{cap, cap};
            setrlimit(RLIMIT_AS, &lim);
        }
        const PeakMemory peak;
        ChildFigures f;
        const auto cpu_now = [] {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        const double cpu0 = cpu_now();
        QElapsedTimer timer;
        timer.start();
        std::string got;
        try {
            got = run_text(text);
        } catch (const std::bad_alloc&) {
            got = "out of memory";
        }
        std::strncpy(f.outcome, got.substr(0, 120).c_str(), sizeof f.outcome - 1);
        f.seconds = timer.nsecsElapsed() / 1e9;
        f.cpu_seconds = cpu_now() - cpu0;
        f.rise_kb = peak.rise_kb();
        const bool sent = write(fds[1], &f, sizeof f) == ssize_t(sizeof f);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    const bool got = read(fds[0], &out, sizeof out) == ssize_t(sizeof out);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs text on a thread of its own whose stack is stack_kib (in the child of
// run_in_child): what an evaluation that recursed once for each term of a
// long chain would overflow, with the child alone going down.
std::string run_on_small_stack(const std::function<std::string(const QString&)>& run_text, const QString& text,
                               size_t stack_kib)
{
    struct Job {
        const std::function<std::string(const QString&)>* run_text;
        const QString* text;
        std::string out;
    } job{&run_text, &text, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_kib * 1024);
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            j->out = (*j->run_text)(*j->text);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (made != 0)
        return "no thread";
    pthread_join(thread, nullptr);
    return job.out;
}


TEST_F(ScriptTest, AChainOfHundredsOfThousandsOfTermsRunsInBoundedMemory)
{
    // A chain's terms do not nest: 300,000 of them are added up, with neither
    // the linker, the evaluator nor the release of the tree going deeper into
    // the stack for each term. In a child: a regression overflows the stack.
    ChildFigures f;
    const bool ended = run_in_child([this](const QString& text) { return run(text); },
                                    "declare @a int\nset @a = 1" + repeated(" + 1", 299999) + "\nprint @a",
                                    under_address_sanitizer ? 120 : 60, f);
    ASSERT_TRUE(ended) << "the child died or ran past its processor time";
    EXPECT_EQ(std::string(f.outcome), "300000");
    EXPECT_GE(f.rise_kb, 0);
    // AddressSanitizer pads and holds back freed memory: its figure is not the program's.
    if (!under_address_sanitizer) {
        EXPECT_LT(f.rise_kb, 500 * 1024);
    }
    EXPECT_EQ(run("print 'after'"), "after");
}

// Declared lengths are not enforced, so a text doubled in a loop grows until
// the bound (27 doublings reach it exactly): the statement that would pass it
// stops the script with its line, and what the text had taken goes back.
TEST_F(ScriptTest, ATextPastTheBoundStopsTheScriptAtItsLine)
{
    const QString doubling = "declare @s varchar(10)\ndeclare @i int, @n int\nset @s = 'x'\nset @i = 0\n"
                             "while @i < 40\nbegin\n  set @s = @s + @s\n  set @i = @i + 1\nend\n"
                             "set @n = len(@s)\nprint @n";
    const std::pair<QString, std::string> cases[] = {
        {doubling, "! \\n 第7行\\n字符串长度超过256MB的上限,已停止运行"},
        // a chain that adds up to a text past the bound, appended in place
        {"declare @t varchar(10), @s varchar(10), @i int\nset @t = 'x'\nset @i = 0\nwhile @i < 24\nbegin\n"
         "  set @t = @t + @t\n  set @i = @i + 1\nend\nset @s = @t" +
             repeated(" + @t", 8),
         "! \\n 第9行\\n字符串长度超过256MB的上限,已停止运行"},
        // replace() that would make one
        {"declare @s varchar(10), @i int\nset @s = 'x'\nset @i = 0\nwhile @i < 14\nbegin\n"
         "  set @s = @s + @s\n  set @i = @i + 1\nend\nset @s = replace(@s, 'x', @s)",
         "! \\n 第9行\\n字符串长度超过256MB的上限,已停止运行"},
    };
    const long before = PeakMemory::status_kb("VmRSS:");
    for (const auto& [source, expected] : cases) {
        EXPECT_EQ(run(source), expected) << source.toStdString();
        const long after = PeakMemory::status_kb("VmRSS:");
        if (!under_address_sanitizer && before > 0) {
            EXPECT_LT(after - before, 64 * 1024) << source.toStdString();
        }
    }
    EXPECT_EQ(run("print 'after'"), "after");
}

// Flat chains as generated scripts write them (sums over many columns, long
// lists of codes, conditions joined by or): each is one level of nesting
// however long it is, and gives the value the operators give pairwise.
TEST_F(ScriptTest, FlatChainsOfAnyLengthRun)
{
    QString codes;
    for (int i = 0; i < 5000; ++i)
        codes += (i ? "," : "") + QString::number(i);
    QString ors;
    for (int i = 0; i < 300; ++i)
        ors += (i ? " or @a = " : "@a = ") + QString::number(i);
    const std::pair<QString, std::string> cases[] = {
        {"declare @a int\nset @a = 0" + repeated(" + 1", 5000) + "\nprint @a", "5000"},
        {"declare @a int\nset @a = 0 + 1" + repeated(" + 1", 197) + "\nprint @a", "198"},
        // minus and plus, times and divide: left to right at one level
        {"declare @a int\nset @a = 10000" + repeated(" - 3 + 1", 4000) + "\nprint @a", "2000"},
        {"declare @a numeric(18,2)\nset @a = 1.00" + repeated(" * 2 / 2", 3000) + " * 3\nprint @a", "3"},
        // a nested term inside a chain counts for itself only
        {"declare @a int\nset @a = 0" + repeated(" + (2 * 3 - 5)", 3000) + "\nprint @a", "3000"},
        // a call as a term
        {"declare @a int\nset @a = 0" + repeated(" + 1", 1000) + " + len('ab')\nprint @a", "1002"},
        // lists of constants, the value in them or not
        {"declare @a int\nset @a = 4999\nif @a in (" + codes + ") print 'in' else print 'out'", "in"},
        {"declare @a int\nset @a = 5000\nif @a in (" + codes + ") print 'in' else print 'out'", "out"},
        {"declare @a int\nset @a = 5000\nif @a not in (" + codes + ") print 'not in'", "not in"},
        {"declare @a int\nset @a = 299\nif " + ors + " print 'yes' else print 'no'", "yes"},
        {"declare @a int\nset @a = 300\nif " + ors + " print 'yes' else print 'no'", "no"},
        {"declare @a int\nset @a = 1\nif @a = 1" + repeated(" and @a = 1", 2000) + " print 'all'", "all"},
        {"declare @a int\nset @a = 1\nif @a = 1" + repeated(" and @a = 1", 2000) + " and @a = 2 print 'all' else print 'one not'",
         "one not"},
        // texts added up, and a text in the middle of numbers turned into a number
        {"declare @s varchar(10), @n int\nset @s = 'ab'" + repeated(" + 'ab'", 299) + "\nset @n = len(@s)\nprint @n\n"
         "set @s = left(@s, 5)\nprint @s",
         "600|ababa"},
        {"declare @s varchar(10), @t varchar(10)\nset @t = 'z'\nset @s = 'x'" + repeated(" + 'y'", 300) +
             " + @t\nset @s = right(@s, 3)\nprint @s",
         "yyz"},
        {"declare @a int\nset @a = 1" + repeated(" + 1", 300) + " + '10'\nprint @a", "311"},
        // a null anywhere makes the sum null
        {"declare @a int, @n int\nset @a = 1" + repeated(" + 1", 300) + " + @n" + repeated(" + 1", 300) +
             "\nif @a is null print 'null'",
         "null"},
        // a failing term stops the chain with its message and the statement's line
        {"declare @a int\nset @a = 1" + repeated(" + 1", 300) + " + 'x'" + repeated(" + 1", 300),
         "! \\n 第2行\\nadd()函数,无法把字符:x转换成数字"},
        {"declare @a int\n\nset @a = 1" + repeated(" + 1", 300) + " / 0", "! \\n 第3行\\ndiv()函数:除数不能为零!"},
    };
    // On a stack of 512 KiB, in a child: thousands of terms fit in it only
    // when the chain is walked in a loop, and an evaluation that recursed
    // for each term would take the child down, not the test program.
    for (const auto& [source, expected] : cases) {
        ChildFigures f;
        const bool ended = run_in_child(
            [this](const QString& text) { return run_on_small_stack([this](const QString& t) { return run(t); }, text, 512); },
            source, under_address_sanitizer ? 120 : 30, f);
        EXPECT_TRUE(ended) << "the child died (its stack overflowed?) or ran past its processor time: "
                           << source.left(80).toStdString();
        if (ended) {
            EXPECT_EQ(std::string(f.outcome), expected) << source.left(80).toStdString();
        }
    }
    EXPECT_EQ(run("print 'after'"), "after");
}

TEST_F(ScriptTest, TheDeepestAcceptedNestingCompilesAndRuns)
{
    for (const Nesting& k : nestings) {
        // the largest depth the engine accepts, found by halving
        int ok = 1, refused = 4 * 200;
        ASSERT_FALSE(refused_for_depth(run(k.text(ok)))) << k.name;
        ASSERT_TRUE(refused_for_depth(run(k.text(refused)))) << k.name;
        while (refused - ok > 1) {
            int mid = (ok + refused) / 2;
            (refused_for_depth(run(k.text(mid))) ? refused : ok) = mid;
        }
        // a script nests far less than this; a much lower limit would refuse real ones
        EXPECT_GE(ok, 60) << k.name;
        std::string out = run(k.text(ok));
        if (!k.output.isEmpty())
            EXPECT_EQ(out, k.output.toStdString()) << k.name << " at depth " << ok;
        else if (QString(k.name) == "brackets in sums")
            EXPECT_EQ(out, std::to_string(ok + 1)) << k.name << " at depth " << ok;
        else
            EXPECT_FALSE(refused_for_depth(out)) << k.name;
    }
}

TEST_F(ScriptTest, DeepNestingInEachOfManyNestedCallsStopsWithAClearError)
{
    // Each call nests 150 levels below the next call (75 brackets, each with
    // a sum in it): far fewer calls than the call limit already fill the stack.
    db.put("f_deep", "create function f_deep (@n int) returns int as\n"
                     "if @n = 0 return 0\n"
                     "return " +
                         repeated("1 + (", 75) + "f_deep(@n - 1)" + repeated(" - 1 + 1)", 75) + "\n");
    EXPECT_EQ(run("declare @x int\nset @x = f_deep(3)\nprint @x"), "225");
    QString out = QString::fromStdString(run("declare @x int\nset @x = f_deep(190)\nprint @x"));
    EXPECT_TRUE(out.contains("已停止运行(可能是无限递归):f_deep")) << out.left(300).toStdString();
    EXPECT_EQ(run("declare @x int\nset @x = f_deep(2)\nprint @x"), "150");
}

// Scripts of hundreds of thousands of terms, levels, lines or variables:
// each is compiled and run in a child process of its own, under an
// address-space limit and an alarm, so that its time and peak memory are its
// own and a regression cannot take the machine with it.
struct LongText {
    const char* name;
    QString (*text)(int n);
    int n;
    const char* outcome; // what it prints, or "refused" for its depth
    long limit_mib;      // rise of the peak resident size
};

QString numbers(const char* sep, const char* each, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += (i ? QLatin1String(sep) : QLatin1String("")) + QString::fromLatin1(each).arg(i);
    return s;
}

const LongText long_texts[] = {
    {"and chain",
     [](int n) { return "declare @a int\nset @a = 1\nif @a = 1" + repeated(" and @a = 1", n - 1) + " print 'x'"; },
     300000, "x", 512},
    {"or chain",
     [](int n) {
         return "declare @a int\nset @a = " + QString::number(n - 1) + "\nif " + numbers(" or ", "@a = %1", n) +
                " print 'yes' else print 'no'";
     },
     300000, "yes", 512},
    {"sum chain", [](int n) { return "declare @a int\nset @a = 1" + repeated(" + 1", n - 1) + "\nprint @a"; }, 300000,
     "300000", 512},
    {"in list",
     [](int n) {
         return "declare @a int\nset @a = " + QString::number(n - 1) + "\nif @a in (" + numbers(",", "%1", n) +
                ") print 'in' else print 'out'";
     },
     300000, "in", 512},
    {"string + chain",
     [](int n) {
         return "declare @s varchar(10), @n int\nset @s = 'a'" + repeated(" + 'a'", n - 1) +
                "\nset @n = len(@s)\nprint @n";
     },
     300000, "300000", 512},
    {"nested calls",
     [](int n) { return "declare @s varchar(10)\nset @s = " + repeated("isnull(", n) + "@s" + repeated(", 'y')", n); },
     300000, "refused", 512},
    {"nested case",
     [](int n) {
         return "declare @a int\nset @a = " + repeated("case when @a = 1 then 1 else ", n) + "0" + repeated(" end", n);
     },
     300000, "refused", 512},
    {"else if chain",
     [](int n) { return "declare @a int\n" + repeated("if @a = 0 print 'a' else\n", n) + "print 'x'"; }, 300000,
     "refused", 512},
    {"if begin",
     [](int n) { return "declare @a int\n" + repeated("if @a = 1 begin\n", n) + "print 'x'\n" + repeated("end\n", n); },
     300000, "refused", 512},
    {"plain lines",
     [](int n) { return "declare @a int\nset @a = 0\n" + repeated("set @a = @a + 1\n", n) + "print @a"; }, 200000,
     "200000", 200},
    {"declare lines",
     [](int n) { return numbers("\n", "declare @v%1 int", n) + "\nset @v99999 = 7\nprint @v99999"; }, 100000, "7",
     200},
};

// A suite of its own: it takes tens of seconds, which the shards share out.
class ScriptLongTexts : public ScriptTest {};

TEST_F(ScriptLongTexts, ScriptsOfHundredsOfThousandsOfTermsRunOrAreRefusedInBoundedTimeAndMemory)
{
    // Each is run or refused within 5 s of processor time and 512 MiB (200
    // MiB for the plain lines and the declarations) and takes well under 3 s
    // on a quiet core. The processor-time limit is twice the goal (a
    // sanitizer build is far slower and only has to end); the child is
    // stopped at limit_s of processor time. The clock is only reported: a
    // crowded machine stretches it.
    const int limit_s = under_address_sanitizer ? 120 : 30;
    const double cpu_limit_s = under_address_sanitizer ? 120 : 10;
    for (const LongText& k : long_texts) {
        ChildFigures f;
        const bool ended = run_in_child([this](const QString& text) { return run(text); }, k.text(k.n), limit_s, f);
        EXPECT_TRUE(ended) << k.name << ": the child died or ran past " << limit_s << " s of processor time";
        if (!ended)
            continue;
        const std::string outcome = f.outcome;
        if (std::string(k.outcome) == "refused")
            EXPECT_TRUE(refused_for_depth(outcome)) << k.name << ": " << outcome;
        else
            EXPECT_EQ(outcome, k.outcome) << k.name;
        EXPECT_LT(f.cpu_seconds, cpu_limit_s) << k.name;
        EXPECT_GE(f.rise_kb, 0) << k.name;
        if (!under_address_sanitizer) {
            EXPECT_LT(f.rise_kb, k.limit_mib * 1024) << k.name;
        }
        std::printf("%s: %d, %.2f s (cpu %.2f s), %ld MiB, %s\n", k.name, k.n, f.seconds, f.cpu_seconds,
                    f.rise_kb / 1024, f.outcome);
    }
}

// The depth of an expression is known as it is built: one nested past the
// limit (here brackets, each holding a sum) is refused with its statement's
// position, as the finished tree was, and an error the rest of the text has
// is still the one reported.
TEST_F(ScriptTest, ExpressionsTooDeepGiveTheMessagesTheFinishedTreeGave)
{
    const auto nested = [](const QString& first, int n, const QString& last) {
        return first + repeated(" + (1", n) + last + repeated(")", n);
    };
    const QString deep = nested("'a'", 150, "");
    const std::pair<QString, const char*> cases[] = {
        {"declare @s varchar(10)\n\n  set @s = " + deep, "!嵌套层次过深,第3行6栏"},
        // the unknown variable is met before the expression grows deep
        {"declare @a int\nset @a = @b" + repeated(" + (1", 150) + repeated(")", 150), "! 第2行7栏\\n变量未定义:@b 第2行12栏"},
        // an error in a later statement comes before the depth of an earlier one
        {"declare @s varchar(10)\nset @s = " + deep + "\nset @s = @b", "! 第3行7栏\\n变量未定义:@b 第3行12栏"},
        // an error met after the expression has grown too deep still comes first
        {"declare @a int\nset @a = 1" + nested("", 150, " + @b"), "! 第2行7栏\\n变量未定义:@b 第2行766栏"},
        {"declare @a int\nset @a = 1" + nested("", 150, " +"), "! 第2行7栏\\n右边缺少运算值:第2行762栏"},
        // the depth of a later statement does not hide an earlier error
        {"declare @s varchar(10)\nset @s = @b\nset @s = " + deep, "! 第2行7栏\\n变量未定义:@b 第2行12栏"},
        // deep inside brackets, inside a call's arguments
        {"declare @s varchar(10)\nset @s = isnull((" + deep + "), 'b')", "!嵌套层次过深,第2行4栏"},
        // just inside the limit, the expression runs
        {"declare @a int\nset @a = 1" + nested("", 90, "") + "\nprint @a", "91"},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(run(source), expected) << source.left(60).toStdString();
}

// A long script gives back the tokens of the statements it has linked: a
// goto still finds a label linked long before it, and one far ahead, and the
// statements read after the first blocks went back are compiled as before.
TEST_F(ScriptTest, LongScriptsFindLabelsBeforeAndAfterTheGoto)
{
    // tens of thousands of tokens on each side: the label's own tokens lie
    // in blocks given back before the goto is linked
    const QString filler = repeated("set @b = @b + 1\n", 15000);
    const std::pair<QString, const char*> cases[] = {
        {"declare @a int\ndeclare @b int\nset @a = 0\nset @b = 0\n" + filler + "again:\nset @a = @a + 1\n" +
             filler + filler + "if @a < 2 goto again\nprint @a\nprint @b",
         "2|75000"},
        {"declare @b int\nset @b = 0\n" + filler + "goto done\n" + filler + "done:\nprint @b", "15000"},
        {"declare @b int\nset @b = 0\n" + filler + filler + "goto nowhere\nprint @b",
         "! 第30003行13栏\\n未找到定义的标签:nowhere 位置：第30003行13栏"},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(run(source), expected) << source.right(60).toStdString();
}

// Lines end in CR LF, LF or CR alike: a position counts them the same.
TEST_F(ScriptTest, LineEndsOfEveryKindCountAlike)
{
    const std::pair<QString, const char*> cases[] = {
        {"declare @a int\r\nset @a = 1\rset @a = @b\nprint @a", "! 第3行7栏\\n变量未定义:@b 第3行12栏"},
        {"declare @a int\rset @a = 1\r\r\nset @a = @b", "! 第4行7栏\\n变量未定义:@b 第4行12栏"},
        {"declare @a varchar(10)\r\nset @a = 'x\ry'\nprint @a", "x\r\ny"},
        {"print 'a'\r\n", "a"},
        {"print 'a'\r", "a"},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(run(source), expected) << source.toStdString();
}

} // namespace
