#pragma once
// The completion popup of the script editor. Five lists feed it: fixed
// words, table, procedure and function names, the script's variables (kept
// up to date by the editor's name tracking) and the items of one table (its
// columns, through the host callback). Before it opens, the SQL statement
// around the caret is read word by word to find which table an alias or a
// clause refers to; the popup then offers that table's items, the general
// lists or only the variables.

#include "script/editor/sql_keywords.h"

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QMenu;

namespace rvs {

class TSynEdit;
class TSynSQLSyn;

// Options; the values are the bit positions.
enum TSynCompletionOption {
    scoCaseSensitive,
    scoLimitToMatchedText,
    scoTitleIsCentered,
    scoUsekeyList,
    scoUsePrettyText,
    scoUseBuiltInTimer,
    scoEndCharCompletion,
    scoConsiderWordBreakChars,
    scoCompleteWithTab,
    scoCompleteWithEnter,
    scoUseparamList,
};
using TSynCompletionOptions = unsigned;
constexpr TSynCompletionOptions sco(TSynCompletionOption o) { return 1u << o; }

enum TSynCompletionType { ctCode, ctHint, ctParams };

// The popup window: a title line above the list, and a context menu with
// "全部获取" and "重新获取".
class TSynBaseCompletionProposalForm : public QFrame {
    Q_OBJECT
public:
    explicit TSynBaseCompletionProposalForm(QWidget* parent = nullptr);
    QLabel* TitleLabel() const { return m_title; }
    QListWidget* List() const { return m_list; }
    QMenu* PopupMenu() const { return m_menu; }
    QAction* CheckAllAction() const { return m_checkAll; }
    QAction* RefreshItemAction() const { return m_refresh; }

signals:
    void itemChosen();
    void itemPicked(); // an item clicked

private:
    QLabel* m_title;
    QListWidget* m_list;
    QMenu* m_menu;
    QAction* m_checkAll;
    QAction* m_refresh;
};

class TSynBaseCompletionProposal : public QObject {
    Q_OBJECT
public:
    explicit TSynBaseCompletionProposal(QObject* parent = nullptr);
    ~TSynBaseCompletionProposal() override;

    TSynCompletionType DefaultType = ctCode;
    TSynCompletionOptions Options = sco(scoLimitToMatchedText) | sco(scoEndCharCompletion) | sco(scoCompleteWithTab)
        | sco(scoCompleteWithEnter);
    bool HasOption(TSynCompletionOption o) const { return Options & sco(o); }
    void SetOption(TSynCompletionOption o, bool on) { Options = on ? (Options | sco(o)) : (Options & ~sco(o)); }

    QStringList ItemList;
    QStringList KeyList;
    QStringList tableList;
    QStringList procedureList;
    QStringList functionlist;
    // Variables found in the text, with their number of occurrences.
    QStringList ParamList() const { return m_paramNames; }
    int ParamCount(const QString& name) const;
    void ClearParamList();

    int NbLinesInWindow = 8;
    int Width = 260;
    QColor ClSelect, ClSelectedText, ClBackground, ClTitleBackground;
    QString EndOfTokenChr = QStringLiteral("()[]. ");
    QString TriggerChars = QStringLiteral(".");
    QString Title;
    TtkTokenKind Title_kind = tkComment;

    // The host's items of a resolved table: one item a line. The items text
    // comes in empty, or "rest=yes" when the items are to be read anew.
    std::function<void(const QString& title, TtkTokenKind kind, QString& items)> OnGetTableItems;

    virtual void AddParamName(const QString& name, int lineIndex, TSynSQLSyn* highlighter, int count);
    virtual void RemoveParamName(const QString& name, int lineIndex, TSynSQLSyn* highlighter, int count);

    // The statement around (column, line) of the editor: the table an alias
    // or a clause refers to (title) and its kind.
    void ResolveSqlContext(TSynEdit* editor, int X, int Y, bool givenPosition, TtkTokenKind& K, QString& T,
                           QString W, QChar C);
    // Before the list is built: the text typed so far, the completion start,
    // the options that choose the lists and the title with the table's items.
    QString PrepareProposal(TSynEdit* editor);
    // The list shown when the popup opens (before matching).
    QStringList BuildItemList() const;
    // The items that start with the typed text.
    QStringList MatchedItems(const QString& typed) const;

    QString CurrentString() const { return m_currentString; }
    int CompletionStart() const { return m_completionStart; } // column
    bool ListsAllowed() const { return m_listsAllowed; }
    // The last character typed into a served editor.
    QChar TriggerChar() const { return m_triggerChar; }
    void SetTriggerChar(QChar c) { m_triggerChar = c; }

    TSynBaseCompletionProposalForm* Form() const { return m_form; }
    bool Active() const;
    QStringList ShownItems() const;
    int Position() const;          // selected row
    void SetPosition(int row);

signals:
    void closed();

protected:
    bool isWordBreak(QChar c, TSynEdit* editor) const;
    static QString prettyStripped(const QString& item);
    // Shows the popup for the editor with the typed text; false when there is nothing to show.
    bool showFor(TSynEdit* editor);
    void rematch(const QString& typed);
    void hidePopup();

    TSynBaseCompletionProposalForm* m_form = nullptr;
    QPointer<TSynEdit> m_current; // editor the popup serves now
    QString m_currentString;
    int m_completionStart = 1;
    bool m_listsAllowed = true;
    QChar m_triggerChar;
    // Enter takes the selected item only when the list was asked for (the
    // shortcut, a trigger character) or the user moved into it; a list that
    // opened by itself on a typed letter leaves Enter to the editor.
    bool m_enterCompletes = false;

private:
    struct Scan; // one resolution's walk through the text
    void resolve(TSynEdit* editor, int X, int Y, bool given, TtkTokenKind& K, QString& T, QString W, QChar C,
                 int& depth, int nesting);

    QStringList m_paramNames;
    std::vector<int> m_paramCounts;
    QHash<QString, int> m_paramIndex; // lower-case name -> position in m_paramNames
};

class TSynCompletionProposal : public TSynBaseCompletionProposal {
    Q_OBJECT
public:
    explicit TSynCompletionProposal(QObject* parent = nullptr);
    ~TSynCompletionProposal() override;

    QKeySequence ShortCut = QKeySequence(Qt::CTRL | Qt::Key_Space);
    int TimerInterval = 1000;
    std::function<void(const QString& value)> OnCodeCompletion;
    std::function<void()> OnAfterCodeCompletion;
    std::function<void()> OnCancelled;

    // The editor served (also added to the served editors). Serving an
    // editor switches its name tracking on and fills the variables anew.
    TSynEdit* Editor() const { return m_editor; }
    void SetEditor(TSynEdit* editor);
    void AddEditor(TSynEdit* editor);
    void RemoveEditor(TSynEdit* editor);
    int EditorsCount() const { return int(m_editors.size()); }

    void AddParamName(const QString& name, int lineIndex, TSynSQLSyn* highlighter, int count) override;
    void RemoveParamName(const QString& name, int lineIndex, TSynSQLSyn* highlighter, int count) override;

    // Opens the popup for an editor as the shortcut does.
    void ActivateCompletion(TSynEdit* editor);
    // Completes with the selected item; with all items ("全部获取").
    void CompleteSelected(bool toWordEnd = true);
    void CompleteWithAll();
    // Reads the table's items anew ("重新获取").
    void RefreshItems();
    void CancelCompletion();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filterKey(TSynEdit* editor, class QKeyEvent* key);
    void openAtOnce(TSynEdit* editor);
    void complete(const QString& value, bool toWordEnd);
    bool keep(QStringView name, TSynSQLSyn* highlighter) const;

    TSynEdit* m_editor = nullptr;
    std::vector<QPointer<TSynEdit>> m_editors;
    QTimer m_timer;
};

} // namespace rvs
