/*
 * Completes SQL in a text editor: it reads the statement around the caret, works out which table's
 * columns fit there, shows a list and replaces the typed word with the chosen item. Key presses of
 * the attached editors pass through filterKey, which drives an open popup or opens one with
 * showFor. showFor runs PrepareProposal first, because that sets the options, ItemList, Title,
 * m_currentString and m_completionStart which the list building and the later insertion read.
 * PrepareProposal in turn asks resolve for the table. Columns are 1-based, and m_completionStart
 * is the first column an insertion replaces.
 */
#include "script/editor/completion.h"

#include "script/editor/sql_syn.h"
#include "script/editor/syn_edit.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

namespace rvs {

namespace {

// A resolution that keeps re-resolving stops here (each run starts further
// back, so a real text never comes near it).
constexpr int MaxNesting = 64;

// Exact comparison, so the caller passes w already in lower case.
bool one_of(const QString& w, std::initializer_list<const char*> words)
{
    for (const char* x : words)
        if (w == QLatin1String(x))
            return true;
    return false;
}

QStringList split_lines(const QString& items)
{
    // \r\n comes first in the alternation so that a Windows line end splits once, not twice.
    // Trailing empty lines are dropped and inner ones kept: "id\r\nname\r\n" gives id and name.
    QStringList out = items.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// One word or delimiter of the editor's text at a time, backwards or forwards.
struct Reader {
    TSynEdit* ed;
    // Columns and lines count from 1. back() can leave col at 0, at the start of a line or on an
    // empty line; the next read is then expected to find nothing, which moves the reader up a
    // line.
    int col;
    int line;
    bool atEnd = false;

    struct Item {
        QString word; // lower case
        QChar delim;  // the delimiter when no word stands at the position
        bool found = false; // something on this line at the position
        int start = 0, end = 0, line = 0;
        bool isDelimiter() const { return found && word.isEmpty(); }
        // A null delimiter counts as blank too, so an item where nothing was found is never
        // mistaken for punctuation.
        bool blankDelimiter() const { return delim.unicode() <= ' '; }
    };

    // The bounds and the delimiter are the editor's record of its latest WordAtPosBounds call, so
    // they must be fetched right after it, before another lookup on the same editor.
    Item read() const
    {
        Item it;
        it.word = ed->WordAtPosBounds(QPoint(col, line)).toLower();
        it.start = ed->WordStartCol();
        it.end = ed->WordEndCol();
        it.line = line;
        // Both bounds at zero mean nothing stands at this column, which back() and forward() take
        // as the signal to change line.
        it.found = !(it.start == 0 && it.end == 0);
        if (it.isDelimiter())
            it.delim = ed->LastNonIdentChar();
        return it;
    }
    void back(const Item& it)
    {
        if (it.found) {
            col = it.start - 1;
            return;
        }
        if (--line < 1) {
            atEnd = true;
            return;
        }
        col = int(ed->LineText(line).size());
    }
    // The mirror of back(): it goes past the item's end, or to column 1 of the next line, and sets
    // atEnd after the last line.
    void forward(const Item& it)
    {
        if (it.found) {
            col = it.end + 1;
            return;
        }
        if (++line > ed->LineCount()) {
            atEnd = true;
            return;
        }
        col = 1;
    }
};

} // namespace

// ---- popup window ----------------------------------------------------------

TSynBaseCompletionProposalForm::TSynBaseCompletionProposalForm(QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint)
{
    // The popup must not take the focus: typing continues in the editor, whose key events
    // filterKey uses to move through and narrow the list.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    m_title = new QLabel(this);
    // Without a filled background, the title colour that showFor puts into the palette would not
    // be painted.
    m_title->setAutoFillBackground(true);
    QFont f = m_title->font();
    f.setBold(true);
    m_title->setFont(f);
    m_list = new QListWidget(this);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_title);
    layout->addWidget(m_list);
    m_menu = new QMenu(this);
    m_checkAll = m_menu->addAction(QStringLiteral("全部获取"));
    m_checkAll->setObjectName(QStringLiteral("p_checkall"));
    m_refresh = m_menu->addAction(QStringLiteral("重新获取"));
    m_refresh->setObjectName(QStringLiteral("p_refreshitem"));
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_menu->popup(m_list->viewport()->mapToGlobal(p)); });
    // A double click inserts the item, while a single press just marks it as deliberately picked,
    // so that Enter will insert it.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { emit itemChosen(); });
    connect(m_list, &QListWidget::itemPressed, this, [this] { emit itemPicked(); });
}

// ---- lists and options -----------------------------------------------------

TSynBaseCompletionProposal::TSynBaseCompletionProposal(QObject* parent)
    : QObject(parent)
{
    // The form is created without a parent widget, so no parent deletes it and the destructor has
    // to.
    m_form = new TSynBaseCompletionProposalForm();
}

TSynBaseCompletionProposal::~TSynBaseCompletionProposal()
{
    delete m_form;
}

int TSynBaseCompletionProposal::ParamCount(const QString& name) const
{
    // Names are looked up in lower case, and an unknown one counts as 0.
    const auto it = m_paramIndex.constFind(name.toLower());
    return it == m_paramIndex.constEnd() ? 0 : m_paramCounts[size_t(*it)];
}

void TSynBaseCompletionProposal::ClearParamList()
{
    m_paramNames.clear();
    m_paramCounts.clear();
    m_paramIndex.clear();
}

// Counts how often a name occurs in the text. m_paramIndex maps the lower-case name to a position
// shared by m_paramNames and m_paramCounts, so the three must change together. The spelling met
// first is the one listed: @Id followed by @id gives one entry, @Id, with count 2.
void TSynBaseCompletionProposal::AddParamName(const QString& name, int, TSynSQLSyn*, int count)
{
    if (count <= 0 || name.isEmpty())
        return;
    const QString key = name.toLower();
    const auto it = m_paramIndex.constFind(key);
    if (it != m_paramIndex.constEnd()) {
        m_paramCounts[size_t(*it)] += count;
        return;
    }
    m_paramIndex.insert(key, int(m_paramNames.size()));
    m_paramNames << name;
    m_paramCounts.push_back(count);
}

// Takes occurrences away and drops the name once none are left, so a variable stays on offer while
// it is still used elsewhere in the text.
void TSynBaseCompletionProposal::RemoveParamName(const QString& name, int, TSynSQLSyn*, int count)
{
    const auto it = m_paramIndex.constFind(name.toLower());
    if (it == m_paramIndex.constEnd())
        return;
    const int i = *it;
    m_paramCounts[size_t(i)] -= count;
    if (m_paramCounts[size_t(i)] > 0)
        return;
    m_paramIndex.erase(it);
    m_paramNames.removeAt(i);
    m_paramCounts.erase(m_paramCounts.begin() + i);
    // Removing position i moves the later names down by one, so their stored positions must
    // follow: after removing 1, the name at 3 is found at 2.
    for (auto& index : m_paramIndex)
        if (index > i)
            --index;
}

// EndOfTokenChr applies in every case. Blanks and the editor's own break characters count just
// when the option is on and an editor is given.
bool TSynBaseCompletionProposal::isWordBreak(QChar c, TSynEdit* editor) const
{
    if (EndOfTokenChr.contains(c))
        return true;
    return HasOption(scoConsiderWordBreakChars) && editor
        && (c.unicode() <= ' ' || editor->WordBreakChars.contains(c));
}

// Removes markup of the form \word{...} from an item, so that \color{red}id becomes id. The lists
// keep the marked-up text, and it is stripped for matching and for insertion.
QString TSynBaseCompletionProposal::prettyStripped(const QString& item)
{
    static const QRegularExpression command(QStringLiteral(R"(\\[a-zA-Z]+\{[^}]*\})"));
    QString s = item;
    s.remove(command);
    return s;
}

// ---- context of the caret ----------------------------------------------------

void TSynBaseCompletionProposal::ResolveSqlContext(TSynEdit* editor, int X, int Y, bool givenPosition,
                                                   TtkTokenKind& K, QString& T, QString W, QChar C)
{
    // The parenthesis depth starts at 0 here and is then shared by the nested runs of resolve.
    int depth = 0;
    resolve(editor, X, Y, givenPosition, K, T, W, C, depth, 0);
}

void TSynBaseCompletionProposal::resolve(TSynEdit* ed, int X, int Y, bool given, TtkTokenKind& K, QString& T,
                                         QString W, QChar C, int& depth, int nesting)
{
    // Leaves its answer in T: empty when no table applies, "." when a dot has no usable name
    // before it, otherwise the table or procedure name with its kind in K. The early returns below
    // rely on T having been cleared.
    TSynSQLSyn* hl = ed->Highlighter();
    if (!hl)
        return;
    const auto kindOf = [hl](const QString& w) { return hl->IdentKind(w); };
    // A is the alias or table name being looked for, P the previous word or delimiter read, and R
    // the word at the current position.
    T.clear();
    bool first = true;
    bool pending = false;
    W = W.toLower();
    QString A, P, R;

    // A comma or dot has already ended the word, so the first item read needs no check of whether
    // a new word may start there.
    if (C == u',') {
        P = QStringLiteral(",");
        first = false;
    } else if (C == u'.') {
        P = QStringLiteral(".");
        first = false;
        A = W;
        R = W;
        if (W.startsWith(u'#'))
            W.remove(0, 1);
        K = kindOf(W);
    } else {
        if (!C.isNull())
            W += C;
        if (!W.isEmpty()) {
            // A variable belongs to no table, and neither does a word already known as something
            // other than an identifier, so both end with T empty.
            if (W.startsWith(u'@'))
                return;
            K = kindOf(W);
            if (K != tkIdentifier && K != tkUnknown)
                return;
        }
    }

    Reader rd{ed, X, ed->CaretXY().y()};
    // A nested run gets its own start position and takes the alias handed on in W.
    if (given) {
        rd.line = Y;
        first = false;
        A = W;
    }
    Reader::Item keyword;
    for (;;) {
        // Backwards to a keyword, a procedure, or the table the alias is.
        do {
            if (rd.atEnd)
                break;
            K = tkUnknown;
            const Reader::Item it = rd.read();
            R = it.word;
            if (!R.isEmpty()) {
                K = kindOf(R);
                // A dot was passed while no alias was known, so this word before it is the
                // qualifier: in a.id it sets A to a. The trigger words new and old name no table.
                if (pending) {
                    if (R != QLatin1String("new") && R != QLatin1String("old"))
                        A = R;
                    pending = false;
                }
                // For a word typed without a dot or comma, the item before it decides. Columns fit
                // after a function or a keyword, but not straight after update, join or from,
                // where a table name is being typed.
                if (first) {
                    first = false;
                    if (K != tkFunction && K != tkKey)
                        return;
                    if (one_of(R, {"update", "join", "from"}))
                        return;
                }
                // The item after this one was a dot, so a keyword or procedure stands where a
                // table or alias would. PrepareProposal answers "." with the variables.
                if (P == QLatin1String(".") && (K == tkProcedure || K == tkKey)) {
                    T = QStringLiteral(".");
                    return;
                }
                // These words occur inside a condition and start no clause, so the walk goes on
                // past them to where, on or the like.
                if (K == tkKey && one_of(R, {"and", "or", "not", "in", "exists", "like", "is", "null", "new", "old"}))
                    K = tkUnknown;
            } else if (it.found && !it.blankDelimiter()) {
                if (P == QLatin1String(".")) {
                    T = QStringLiteral(".");
                    return;
                }
                // A semicolon ends the previous statement, and nothing before it may supply the
                // table.
                if (it.delim == u';')
                    return;
                if (it.delim == u'.') {
                    if (A.isEmpty())
                        pending = true;
                    // A dot in column 1 has no name before it on its line.
                    if (it.start == 1) {
                        T = QStringLiteral(".");
                        return;
                    }
                }
                // A quote right before the word means a string literal is being typed.
                if (it.delim == u'\'' && first)
                    return;
                K = tkUnknown;
                first = false;
            }
            // Blanks leave P alone, so a dot is still recognised when spaces separate it from the
            // word before it.
            if (!R.isEmpty())
                P = R;
            else if (it.found && !it.blankDelimiter())
                P = QString(it.delim);
            keyword = it;
            rd.back(it);
        } while (!(K == tkProcedure || K == tkKey || (K == tkTableName && R == A)));

        // Either a procedure was reached, or the name before the dot is itself a known table, as
        // in orders. with no alias; no clause has to be searched.
        if (K == tkProcedure || K == tkTableName) {
            T = R;
            return;
        }
        if (K != tkKey)
            return;
        // A nested run starts just before the from of a statement that was already tried. Walking
        // back it meets that statement's select, which is passed once so that the walk continues
        // into the statement around it. Meeting any other keyword first means there is nothing
        // further out to try.
        if (given) {
            // A run that looks for an enclosing statement passes over the
            // select of its own statement once.
            given = false;
            if (R == QLatin1String("select")) {
                K = tkUnknown;
                continue;
            }
            return;
        }
        break;
    }

    // The clause's keyword chooses where the table stands.
    bool forward = false;
    bool reresolve = false;
    // The search below stops at the first keyword outside parentheses that skip does not list.
    // sought does not steer it: it decides whether an enclosing statement may be tried afterwards.
    QStringList sought;
    QString skip;
    if (R == QLatin1String("select")) {
        forward = true;
        sought = {QStringLiteral("from")};
        reresolve = true;
    } else if (R == QLatin1String("set")) {
        // In update t set the table stands before set, so the search runs backwards to update.
        sought = {QStringLiteral("update")};
    } else if (R == QLatin1String("where")) {
        sought = {QStringLiteral("from"), QStringLiteral("update")};
        // Between where and its from or update may lie joins, their conditions and a set list, so
        // their keywords must not stop the search.
        skip = QStringLiteral(",set,full,join,on,left,right,and,or,not,inner,old,new,");
        reresolve = true;
    } else if (R == QLatin1String("on") || R == QLatin1String("join")) {
        sought = {QStringLiteral("from")};
        skip = QStringLiteral(",full,join,on,left,right,and,or,not,inner,old,new,");
        reresolve = true;
    } else if (R == QLatin1String("into")) {
        sought = {QStringLiteral("insert")};
    } else if (R == QLatin1String("by")) {
        sought = {QStringLiteral("from")};
        skip = QStringLiteral(",set,full,join,on,left,right,and,or,not,inner,where,order,group,by,in,like,exists,is,"
                              "null,new,old,");
    } else {
        return;
    }

    // Tracks nesting in either direction: read backwards, a closed subquery takes depth to -1 and
    // back to 0. While depth is not 0, words belong to another level and are ignored.
    const auto countParens = [&depth](const Reader::Item& it) {
        if (it.delim == u'(')
            ++depth;
        else if (it.delim == u')')
            --depth;
    };
    // Starts beside the clause's keyword, not at the caret. In insert into orders ( the open
    // parenthesis lies behind that start and so does not count.
    Reader search{ed, forward ? keyword.end + 1 : keyword.start - 1, keyword.line};
    Reader::Item found;
    bool foundKeyword = false;
    while (!search.atEnd) {
        const Reader::Item it = search.read();
        if (it.isDelimiter()) {
            if (it.delim == u';')
                return;
            countParens(it);
        } else if (!it.word.isEmpty()) {
            const TtkTokenKind k = depth != 0 ? tkUnknown : kindOf(it.word);
            if (k == tkKey && !skip.contains(it.word)) {
                found = it;
                foundKeyword = true;
                break;
            }
        }
        if (forward)
            search.forward(it);
        else
            search.back(it);
    }
    if (!foundKeyword)
        return;
    bool again = false;
    int againCol = 0, againLine = 0;
    // Remembers where a run for the enclosing statement would start. Backwards that is the column
    // before the keyword, or the end of the previous line when the keyword is in column 1; at the
    // very start of the text nothing is left to try.
    if (reresolve && sought.contains(found.word)) {
        if (forward) {
            again = true;
            againCol = found.start;
            againLine = found.line;
        } else if (found.start > 1) {
            again = true;
            againCol = found.start - 1;
            againLine = found.line;
        } else if (found.line > 1) {
            again = true;
            againLine = found.line - 1;
            againCol = int(ed->LineText(againLine).size());
        }
    }

    // The words after the keyword name the table.
    static const QString scanSkip = QStringLiteral("into,full,join,right,left,on,inner,and,not,or,like,is,null,");
    // Reads on from the keyword. Without an alias the first known table wins. With one, the word
    // before the alias is the table: in from orders a, looking for a, P holds orders when a is
    // reached and T becomes orders.
    Reader scan{ed, found.end + 1, found.line};
    while (!scan.atEnd) {
        const Reader::Item it = scan.read();
        if (it.isDelimiter()) {
            if (it.delim == u';')
                return;
            countParens(it);
        } else if (!it.word.isEmpty() && depth == 0) {
            QString w = it.word;
            if (w.startsWith(u'#'))
                w.remove(0, 1);
            const TtkTokenKind k = kindOf(w);
            if (!A.isEmpty()) {
                if (w == A) {
                    T = k == tkTableName ? w : P;
                    K = tkTableName;
                    return;
                }
            } else if (k == tkTableName) {
                T = w;
                K = tkTableName;
                return;
            }
            // A keyword that cannot be part of a table list, such as where, ends the list.
            if (k == tkKey && !scanSkip.contains(w))
                break;
            P = w;
        }
        scan.forward(it);
    }

    // The alias may belong to an outer statement. In select * from orders a where exists (select 1
    // from items i where a. the inner from offers no a; the nested run passes the inner select,
    // reaches the outer where and from, and finds orders.
    if (T.isEmpty() && again && nesting < MaxNesting) {
        K = tkUnknown;
        resolve(ed, againCol, againLine, true, K, T, A, QChar(), depth, nesting + 1);
    }
}

// Works out the word being completed and where it starts, and sets the options and lists for the
// context. When the key filter opens the list at once, the typed character is not in the text yet,
// so it is taken from m_triggerChar and added here.
QString TSynBaseCompletionProposal::PrepareProposal(TSynEdit* editor)
{
    QString S;
    const QPoint caret = editor->CaretXY();
    const int cx = caret.x();
    const int cy = caret.y();
    const QString L = editor->LineText(cy);
    const QChar C = m_triggerChar;
    int i = cx - 1;
    // The caret stands beyond the end of the line, so there is no word to read.
    if (L.size() < i) {
        m_completionStart = i + 1;
        m_currentString = S;
        return S;
    }
    const auto at = [&L](int col) { return L[col - 1]; };
    // i stops on the last column before the word. With "from ord" and the caret in column 9, it
    // stops at 5, S is "ord" and the word starts in column 6.
    while (i > 0 && at(i).unicode() > ' ' && !isWordBreak(at(i), editor))
        --i;
    S = L.mid(i, cx - 1 - i);
    if (C == u'\'' || (i > 0 && at(i) == u'\'')) {
        // Inside a string literal.
        m_listsAllowed = false;
        m_currentString = S;
        return S;
    }
    m_listsAllowed = true;

    // A starting value for K, since resolve can return without setting it.
    TtkTokenKind K = tkComment;
    QString T;
    // After a comma or dot the scan starts at the character before the caret, so the qualifier
    // itself is read; otherwise it starts before the word, which is passed separately in S.
    ResolveSqlContext(editor, (C == u',' || C == u'.') ? cx - 1 : i, cy, false, K, T, S, C);

    SetOption(scoUseparamList, false);
    bool allVariables = false;
    const QString dot = QStringLiteral(".");
    if (!T.isEmpty() && T != dot) {
        SetOption(scoUsekeyList, false);
        Title = T;
        Title_kind = K;
        // A name for which no items come back is dropped, and the block below then falls back to
        // the keyword lists.
        if (OnGetTableItems) {
            QString items;
            OnGetTableItems(T, K, items);
            if (!items.isEmpty())
                ItemList = split_lines(items);
            else
                T.clear();
        }
    } else if (T.isEmpty() && C == u'.' && !S.isEmpty()) {
        // The title "." (a dot after a keyword or a procedure) stays: it
        // offers the variables.
        SetOption(scoUsekeyList, false);
        // The word before the dot could not be resolved. Setting T keeps the keyword lists from
        // being used, and the empty ItemList makes showFor close the popup.
        ItemList.clear();
        T = S;
    }
    if (T.isEmpty() || T == dot) {
        Title.clear();
        // A dot with no usable name before it offers the variables alone. MatchedItems needs both
        // options for that, so scoUsekeyList is set as well.
        if ((S.isEmpty() && C == u'.') || T == dot) {
            SetOption(scoUseparamList, true);
            allVariables = true;
        }
        SetOption(scoUsekeyList, true);
    }
    const bool trigger = !C.isNull() && TriggerChars.contains(C);
    // An ordinary character extends the word and leaves its start as it was. After a comma a new
    // word begins behind it: with the caret in column 9 the comma takes 9 and the word starts at
    // 10.
    if (!trigger && T != dot) {
        if (C == u',') {
            S.clear();
            i = cx;
        } else if (!C.isNull()) {
            S += C;
        }
    } else {
        if (C == u'.')
            S.clear();
        else if (!C.isNull())
            S += C;
        // Behind a trigger character the insertion starts after it. For variables the dot itself
        // is to be replaced, so the start moves onto it: with ".a" before the caret in column 3
        // and b typed, S is "ab" and the start is column 1.
        if ((C != u'.' && T != dot) || !allVariables)
            i = cx;
        else if (C == u'.')
            i = cx - 1;
        else
            i = cx - int(S.size()) - 1;
    }
    m_completionStart = i + 1;
    m_currentString = S;
    return S;
}

// The whole list for the context set by PrepareProposal. Here the variables win over the keyword
// lists, and a table's items come without functionlist.
QStringList TSynBaseCompletionProposal::BuildItemList() const
{
    if (!m_listsAllowed)
        return {};
    if (HasOption(scoUseparamList))
        return m_paramNames;
    if (HasOption(scoUsekeyList))
        return KeyList + tableList + procedureList + functionlist + m_paramNames;
    return ItemList;
}

// The items that begin with the typed text, still carrying their markup. Unlike BuildItemList it
// adds functionlist to a table's items, so functions show up beside columns once the list is
// limited to matches.
QStringList TSynBaseCompletionProposal::MatchedItems(const QString& typed) const
{
    if (!m_listsAllowed)
        return {};
    QStringList source;
    if (!HasOption(scoUsekeyList))
        source = ItemList + functionlist;
    else if (HasOption(scoUseparamList))
        source = m_paramNames;
    else
        source = KeyList + tableList + procedureList + functionlist + m_paramNames;
    const Qt::CaseSensitivity cs = HasOption(scoCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QStringList out;
    for (const QString& item : source) {
        const QString text = HasOption(scoUsePrettyText) ? prettyStripped(item) : item;
        if (text.startsWith(typed, cs))
            out << item;
    }
    return out;
}

// ---- the popup ---------------------------------------------------------------

bool TSynBaseCompletionProposal::Active() const { return m_form->isVisible(); }

QStringList TSynBaseCompletionProposal::ShownItems() const
{
    QStringList out;
    for (int i = 0; i < m_form->List()->count(); ++i)
        out << m_form->List()->item(i)->text();
    return out;
}

int TSynBaseCompletionProposal::Position() const { return m_form->List()->currentRow(); }

// Clamps to the list, so paging past either end lands on the first or last row.
void TSynBaseCompletionProposal::SetPosition(int row)
{
    const int n = m_form->List()->count();
    if (n > 0)
        m_form->List()->setCurrentRow(qBound(0, row, n - 1));
}

// closed() is emitted just when a visible popup goes away, so repeated calls are harmless.
void TSynBaseCompletionProposal::hidePopup()
{
    if (m_form->isVisible()) {
        m_form->hide();
        emit closed();
    }
}

bool TSynBaseCompletionProposal::showFor(TSynEdit* editor)
{
    // Must come first: the list building below reads the options and lists it sets.
    PrepareProposal(editor);
    QStringList shown = BuildItemList();
    // An empty base list is not filtered, so functionlist alone cannot open the popup when the
    // table has no items.
    if (!shown.isEmpty() && HasOption(scoLimitToMatchedText))
        shown = MatchedItems(m_currentString);
    if (shown.isEmpty()) {
        hidePopup();
        return false;
    }
    m_current = editor;
    QListWidget* list = m_form->List();
    list->clear();
    list->addItems(shown);
    int row = 0;
    // The unlimited list shows everything and just selects the first item with the typed prefix,
    // or row 0 if none has it.
    if (!HasOption(scoLimitToMatchedText)) {
        const Qt::CaseSensitivity cs = HasOption(scoCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (int r = 0; r < shown.size(); ++r)
            if (shown[r].startsWith(m_currentString, cs)) {
                row = r;
                break;
            }
    }
    list->setCurrentRow(row);
    QLabel* title = m_form->TitleLabel();
    title->setText(Title);
    title->setVisible(!Title.isEmpty());
    title->setAlignment(HasOption(scoTitleIsCentered) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    if (ClTitleBackground.isValid()) {
        QPalette p = title->palette();
        p.setColor(QPalette::Window, ClTitleBackground);
        title->setPalette(p);
    }
    if (ClBackground.isValid() || ClSelect.isValid() || ClSelectedText.isValid()) {
        QPalette p = list->palette();
        if (ClBackground.isValid())
            p.setColor(QPalette::Base, ClBackground);
        if (ClSelect.isValid())
            p.setColor(QPalette::Highlight, ClSelect);
        if (ClSelectedText.isValid())
            p.setColor(QPalette::HighlightedText, ClSelectedText);
        list->setPalette(p);
    }

    // Under the caret, at the start of the word being completed.
    const int pos = int(editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    const int x = int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, pos));
    const int y = int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, pos));
    const int lineHeight = int(editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0));
    // Falls back to the font height when the list reports no row height.
    const int rowHeight = list->sizeHintForRow(0) > 0 ? list->sizeHintForRow(0) : list->fontMetrics().height() + 2;
    const int height = rowHeight * NbLinesInWindow + (title->isVisible() ? title->sizeHint().height() : 0) + 4;
    m_form->resize(Width, height);
    m_form->move(editor->viewport()->mapToGlobal(QPoint(x, y + lineHeight)));
    m_form->show();
    return true;
}

// Narrows the open list to the text typed so far without working out the context again. In limited
// mode no match closes the popup; otherwise the list stays whole and the selection moves just when
// a match exists.
void TSynBaseCompletionProposal::rematch(const QString& typed)
{
    m_currentString = typed;
    QListWidget* list = m_form->List();
    if (HasOption(scoLimitToMatchedText)) {
        const QStringList shown = MatchedItems(typed);
        if (shown.isEmpty()) {
            hidePopup();
            return;
        }
        list->clear();
        list->addItems(shown);
        list->setCurrentRow(0);
        return;
    }
    const Qt::CaseSensitivity cs = HasOption(scoCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int r = 0; r < list->count(); ++r)
        if (list->item(r)->text().startsWith(typed, cs)) {
            list->setCurrentRow(r);
            return;
        }
}

// ---- the component serving editors ------------------------------------------

TSynCompletionProposal::TSynCompletionProposal(QObject* parent)
    : TSynBaseCompletionProposal(parent)
{
    m_timer.setSingleShot(true);
    // filterKey sets m_current before starting the timer, since that is the editor the delayed
    // opening works on.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_current)
            showFor(m_current);
    });
    connect(m_form, &TSynBaseCompletionProposalForm::itemChosen, this, [this] { CompleteSelected(true); });
    connect(m_form, &TSynBaseCompletionProposalForm::itemPicked, this, [this] { m_enterCompletes = true; });
    connect(m_form->CheckAllAction(), &QAction::triggered, this, [this] { CompleteWithAll(); });
    connect(m_form->RefreshItemAction(), &QAction::triggered, this, [this] { RefreshItems(); });
}

TSynCompletionProposal::~TSynCompletionProposal()
{
    // The callbacks capture this, so an editor that outlives the component must lose them. Editors
    // already destroyed have become null in the list.
    for (const QPointer<TSynEdit>& e : m_editors)
        if (e) {
            e->removeEventFilter(this);
            e->viewport()->removeEventFilter(this);
            e->OnAddName = nullptr;
            e->OnRemoveName = nullptr;
            e->NameFilter = nullptr;
        }
}

// Decides which names count as variables: a trailing $ in the sqlInterbase6 dialect, a leading @
// in the others, and never the bare sign. Adding and removing both go through it, so the counts
// stay balanced.
bool TSynCompletionProposal::keep(QStringView name, TSynSQLSyn* highlighter) const
{
    if (name.isEmpty() || name == QLatin1String("$") || name == QLatin1String("@"))
        return false;
    if (!highlighter)
        return true;
    if (highlighter->SQLDialect() == sqlInterbase6)
        return name.endsWith(u'$');
    return name.startsWith(u'@');
}

void TSynCompletionProposal::AddParamName(const QString& name, int lineIndex, TSynSQLSyn* highlighter, int count)
{
    if (keep(name, highlighter))
        TSynBaseCompletionProposal::AddParamName(name, lineIndex, highlighter, count);
}

void TSynCompletionProposal::RemoveParamName(const QString& name, int lineIndex, TSynSQLSyn* highlighter, int count)
{
    if (keep(name, highlighter))
        TSynBaseCompletionProposal::RemoveParamName(name, lineIndex, highlighter, count);
}

void TSynCompletionProposal::SetEditor(TSynEdit* editor)
{
    m_editor = editor;
    if (editor)
        AddEditor(editor);
}

void TSynCompletionProposal::AddEditor(TSynEdit* editor)
{
    if (!editor)
        return;
    bool known = false;
    for (const QPointer<TSynEdit>& e : m_editors)
        known = known || e == editor;
    // Filters and the destroyed handler are installed once per editor; the callbacks and the
    // variable list below are renewed on each call.
    if (!known) {
        m_editors.emplace_back(editor);
        editor->installEventFilter(this);
        editor->viewport()->installEventFilter(this);
        connect(editor, &QObject::destroyed, this, [this, editor] {
            if (m_editor == editor)
                m_editor = nullptr;
        });
    }
    editor->OnAddName = [this](const QString& n, int l, TSynSQLSyn* h, int c) { AddParamName(n, l, h, c); };
    editor->NameFilter = [this](QStringView n, TSynSQLSyn* h) { return keep(n, h); };
    editor->OnRemoveName = [this](const QString& n, int l, TSynSQLSyn* h, int c) { RemoveParamName(n, l, h, c); };
    // The list is emptied and then refilled from this editor, because reporting its names on top
    // of the old counts would count them twice.
    ClearParamList();
    if (editor->TrackNames())
        editor->ReportAllNames();
    else
        editor->SetTrackNames(true);
}

void TSynCompletionProposal::RemoveEditor(TSynEdit* editor)
{
    for (size_t i = 0; i < m_editors.size(); ++i)
        if (m_editors[i] == editor) {
            editor->removeEventFilter(this);
            editor->viewport()->removeEventFilter(this);
            editor->OnAddName = nullptr;
            editor->OnRemoveName = nullptr;
            editor->NameFilter = nullptr;
            m_editors.erase(m_editors.begin() + long(i));
            break;
        }
    if (m_editor == editor)
        m_editor = nullptr;
    // The popup works on m_current, so it must not stay open for an editor that is no longer
    // served.
    if (m_current == editor)
        hidePopup();
}

void TSynCompletionProposal::ActivateCompletion(TSynEdit* editor)
{
    if (!editor || editor->isReadOnly())
        return;
    // The shortcut is no typed character: a key typed earlier must not be
    // taken as part of the word.
    m_triggerChar = QChar();
    // A delayed opening still pending would otherwise follow and rebuild the list just opened.
    m_timer.stop();
    m_enterCompletes = true;
    showFor(editor);
}

void TSynCompletionProposal::openAtOnce(TSynEdit* editor)
{
    // The popup stays on top of other windows, so it is opened just while the application is
    // active.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        showFor(editor);
    else
        hidePopup();
}

// Also drops a delayed opening, but OnCancelled is reported just when a popup was really open.
void TSynCompletionProposal::CancelCompletion()
{
    m_timer.stop();
    if (Active()) {
        hidePopup();
        if (OnCancelled)
            OnCancelled();
    }
}

// Replaces the text from m_completionStart to the caret, or to the end of the word when toWordEnd
// is set: with the caret inside cus|tomer the rest, tomer, goes too.
void TSynCompletionProposal::complete(const QString& value, bool toWordEnd)
{
    TSynEdit* ed = m_current;
    hidePopup();
    if (!ed)
        return;
    const QPoint caret = ed->CaretXY();
    const int caretPos = int(ed->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    // m_completionStart can lie beyond the caret, so it is capped to keep the range from running
    // backwards. Scintilla positions are byte offsets, hence the conversion from columns.
    int from = ed->ColumnLineToPosition(QPoint(qMin(m_completionStart, caret.x()), caret.y()));
    int to = caretPos;
    if (toWordEnd) {
        const QString line = ed->LineText(caret.y());
        int col = caret.x();
        while (col <= line.size() && ed->CheckIdentChar(line[col - 1]))
            ++col;
        to = ed->ColumnLineToPosition(QPoint(col, caret.y()));
    }
    ed->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, to);
    ed->replaceSelectedText(value);
    if (OnCodeCompletion)
        OnCodeCompletion(value);
    if (OnAfterCodeCompletion)
        OnAfterCodeCompletion();
}

void TSynCompletionProposal::CompleteSelected(bool toWordEnd)
{
    QListWidgetItem* item = m_form->List()->currentItem();
    if (!item) {
        hidePopup();
        return;
    }
    const QString value = HasOption(scoUsePrettyText) ? prettyStripped(item->text()) : item->text();
    complete(value, toWordEnd);
}

void TSynCompletionProposal::CompleteWithAll()
{
    TSynEdit* ed = m_current;
    // Makes sense for a table's columns alone, not for the keyword lists.
    if (!ed || HasOption(scoUsekeyList))
        return;
    const QPoint caret = ed->CaretXY();
    const QString line = ed->LineText(caret.y());
    // Looks back over blanks for a dot and takes the word before it as qualifier. The first item
    // needs no prefix since it is already typed: after a. the items id and name are inserted as
    // id,a.name.
    int col = caret.x() - 1;
    while (col >= 1 && (line[col - 1] == u' ' || line[col - 1] == u'\t'))
        --col;
    QString qualifier;
    if (col >= 1 && line[col - 1] == u'.' && col > 1)
        qualifier = ed->WordAtPosBounds(QPoint(col - 1, caret.y()));
    QStringList parts;
    for (int i = 0; i < ItemList.size(); ++i) {
        const QString item = HasOption(scoUsePrettyText) ? prettyStripped(ItemList[i]) : ItemList[i];
        parts << (i > 0 && !qualifier.isEmpty() ? qualifier + u'.' + item : item);
    }
    complete(parts.join(u','), true);
}

void TSynCompletionProposal::RefreshItems()
{
    if (!OnGetTableItems)
        return;
    // The string goes in as a request and comes back as the items: PrepareProposal passes it
    // empty, here it carries rest=yes. Whatever it holds afterwards becomes ItemList.
    QString items = QStringLiteral("rest=yes");
    OnGetTableItems(Title, Title_kind, items);
    ItemList = split_lines(items);
    if (Active())
        rematch(m_currentString);
}

bool TSynCompletionProposal::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* editor = qobject_cast<TSynEdit*>(watched);
        // Returning true swallows the key. The viewport is watched as well, but for mouse presses,
        // so key events count just on the editor itself.
        if (editor)
            return filterKey(editor, static_cast<QKeyEvent*>(event));
    }
    // A click into the text, or the window losing the focus, closes the list.
    if (Active() && m_current
        && ((event->type() == QEvent::MouseButtonPress && watched == m_current->viewport())
            || (event->type() == QEvent::FocusOut && watched == m_current
                && static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason
                && !m_form->PopupMenu()->isVisible())))
        CancelCompletion();
    return TSynBaseCompletionProposal::eventFilter(watched, event);
}

bool TSynCompletionProposal::filterKey(TSynEdit* ed, QKeyEvent* key)
{
    const QString text = key->text();
    // A null ch stands for a key that types no single printable character, such as an arrow or a
    // control code.
    const QChar ch = text.size() == 1 && text[0].unicode() >= ' ' && text[0].unicode() != 0x7f ? text[0] : QChar();
    const bool control = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

    if (Active() && m_current == ed) {
        switch (key->key()) {
        case Qt::Key_Up:
            // Moving through the list counts as a deliberate choice, so Enter then inserts the
            // item. A list that merely opened while typing leaves Enter to break the line.
            m_enterCompletes = true;
            SetPosition(Position() - 1);
            return true;
        case Qt::Key_Down:
            m_enterCompletes = true;
            SetPosition(Position() + 1);
            return true;
        case Qt::Key_PageUp:
            m_enterCompletes = true;
            SetPosition(Position() - NbLinesInWindow);
            return true;
        case Qt::Key_PageDown:
            m_enterCompletes = true;
            SetPosition(Position() + NbLinesInWindow);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (HasOption(scoCompleteWithEnter) && m_enterCompletes) {
                CompleteSelected(true);
                return true;
            }
            hidePopup();
            return false;
        case Qt::Key_Tab:
            if (HasOption(scoCompleteWithTab)) {
                CompleteSelected(true);
                return true;
            }
            hidePopup();
            return false;
        case Qt::Key_Escape:
            CancelCompletion();
            return true;
        case Qt::Key_Backspace: {
            // The deletion is done here, not by the editor, because the text after it is needed at
            // once. With the start in column 6, going back to 6 matches an empty word and keeps
            // the list; going back to 5 closes it.
            ed->SendScintilla(QsciScintillaBase::SCI_DELETEBACK);
            const QPoint caret = ed->CaretXY();
            if (caret.x() < m_completionStart)
                hidePopup();
            else
                rematch(ed->LineText(caret.y()).mid(m_completionStart - 1, caret.x() - m_completionStart));
            return true;
        }
        default:
            break;
        }
        if (ch.isNull() || control) {
            // Pressing a modifier alone keeps the popup, since it may lead to a shifted character.
            if (key->key() != Qt::Key_Shift && key->key() != Qt::Key_Control && key->key() != Qt::Key_Alt)
                hidePopup();
            // falls through to the closed popup's handling (the shortcut)
        } else if (isWordBreak(ch, ed)) {
            // The selected item is inserted up to the caret, leaving the text behind it, and the
            // break character itself is then typed by the editor as usual.
            if (HasOption(scoEndCharCompletion))
                CompleteSelected(false);
            else
                hidePopup();
            // then handled as a key typed with the popup closed: a trigger
            // character opens it again for the new position
        } else {
            m_triggerChar = ch;
            const QByteArray typed = QString(ch).toUtf8();
            // Typed here so that rematch reads the text with the new character in it; returning
            // true keeps the editor from inserting it a second time.
            ed->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, static_cast<unsigned long>(0), typed.constData());
            const QPoint caret = ed->CaretXY();
            rematch(ed->LineText(caret.y()).mid(m_completionStart - 1, caret.x() - m_completionStart));
            return true;
        }
    }

    if (!ShortCut.isEmpty() && QKeySequence(key->keyCombination()) == ShortCut) {
        ActivateCompletion(ed);
        return true;
    }
    if (ch.isNull() || control)
        return false;
    m_triggerChar = ch;
    if (TriggerChars.contains(ch)) {
        m_enterCompletes = true;
        // With the timer option, each further trigger character restarts the wait, so the list
        // opens once typing pauses.
        if (HasOption(scoUseBuiltInTimer)) {
            m_current = ed;
            m_timer.start(TimerInterval);
        } else {
            openAtOnce(ed);
        }
    } else if (!isWordBreak(ch, ed) || ch == u',') {
        m_timer.stop();
        m_enterCompletes = false;
        openAtOnce(ed);
    }
    // The editor still has to insert the character itself.
    return false;
}

} // namespace rvs

#include "moc_completion.cpp"
