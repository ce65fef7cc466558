// bench_script_editor: opening a 20,000-line script in the script editor
// (SQL highlighter, name tracking for the completion popup, the whole text
// styled, one frame painted) against a plain Scintilla editor without a lexer
// loading and painting the same text, in one run. Prints the best and median CPU times
// and ours/plain of the best rounds. Run offscreen: QT_QPA_PLATFORM=offscreen.

#include "script/editor/completion.h"
#include "script/editor/sql_syn.h"
#include "script/editor/syn_edit.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace rvs;

namespace {

constexpr int script_lines = 20000;
constexpr int rounds = 11;

// A script of the kind stored objects hold: declarations, assignments,
// selects with aliases, updates, comments, strings with Chinese text.
QString make_script()
{
    QString s;
    s.reserve(script_lines * 40);
    for (int i = 0, lines = 0; lines < script_lines; ++i, lines += 8) {
        const QString n = QString::number(i);
        s += QStringLiteral("-- 第") + n + QStringLiteral("段: 计算库存\n");
        s += QStringLiteral("declare @qty") + n + QStringLiteral(" numeric(18,4), @code") + n + QStringLiteral(" varchar(20)\n");
        s += QStringLiteral("set @qty") + n + QStringLiteral(" = @qty") + n + QStringLiteral(" + 1.25\n");
        s += QStringLiteral("select a.code, a.qty from item a where a.code = @code") + n
            + QStringLiteral(" and a.note <> '备注 ") + n + QStringLiteral("'\n");
        s += QStringLiteral("/* 多行注释\n   second line */\n");
        s += QStringLiteral("update item set qty = qty - @qty") + n + QStringLiteral(" where code = 'A") + n + QStringLiteral("'\n");
        s += QStringLiteral("if @qty") + n + QStringLiteral(" > 0 print '数量为正'\n");
    }
    return s;
}

// CPU time of this thread in milliseconds: other programs on a shared
// machine lengthen the wall time of both sides unevenly.
double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double open_ours(const QString& text)
{
    const double start = cpu_ms();
    TSynSQLSyn syn;
    syn.SetTableNames({QStringLiteral("item")});
    TSynEdit ed;
    ed.resize(800, 600);
    ed.SetHighlighter(&syn);
    ed.SetMarkLineColor(Qt::red);
    TSynCompletionProposal comp;
    comp.SetEditor(&ed); // switches name tracking on
    ed.setText(text);
    ed.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
    (void)ed.grab();
    const double ms = cpu_ms() - start;
    if (comp.ParamList().size() < 1000 || ed.LineCount() < script_lines)
        std::fprintf(stderr, "unexpected: %lld variables, %d lines\n", (long long)comp.ParamList().size(), ed.LineCount());
    return ms;
}

double open_plain(const QString& text)
{
    const double start = cpu_ms();
    QsciScintilla ed;
    ed.resize(800, 600);
    ed.setUtf8(true);
    ed.setText(text);
    (void)ed.grab();
    return cpu_ms() - start;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString text = make_script();
    std::printf("script: %d lines, %lld characters\n", int(text.count(u'\n')), (long long)text.size());
    open_ours(text); // warm-up of fonts and caches for both
    open_plain(text);
    std::vector<double> ours, plain;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(open_ours(text));
        plain.push_back(open_plain(text));
    }
    // The fastest round of each is the least disturbed by the rest of the
    // machine; the medians are printed as well.
    const double o = *std::min_element(ours.begin(), ours.end());
    const double p = *std::min_element(plain.begin(), plain.end());
    std::printf("ours (highlighter, name tracking, whole text styled): best %.1f ms, median %.1f ms\n", o, median(ours));
    std::printf("plain editor without lexer:                           best %.1f ms, median %.1f ms\n", p, median(plain));
    std::printf("ours/plain (best): %.2f (target <= 3)\n", o / p);
    return 0;
}
