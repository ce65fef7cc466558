#pragma once
// The SQL highlighter: a scanner without widgets that splits one line at a
// time into tokens of the highlighter framework's kinds, keeps the range
// state (open comment or string) between lines, and classifies words through
// a keyword table built per dialect from the built-in lists, the host's
// extra words and the table, function and procedure names it is given. The
// editor paints with it (through its lexer), the completion popup and the
// editor's name tracking classify words with it.

#include "script/editor/sql_keywords.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <vector>

namespace rvs {

// How a token kind is painted. An invalid colour is "none": the editor's
// (or the line's) colour shows through.
struct TSynHighlighterAttributes {
    QString Name;        // friendly name
    QString StorageName; // name under which settings keep it
    bool Bold = false;
    bool Italic = false;
    QColor Foreground;
    QColor Background;
};

class TSynSQLSyn : public QObject {
    Q_OBJECT
public:
    // The attributes in their published order.
    enum Attribute {
        CommentAttri,
        ConditionalCommentAttri,
        DataTypeAttri,
        DefaultPackageAttri,
        DelimitedIdentifierAttri,
        ExceptionAttri,
        FunctionAttri,
        IdentifierAttri,
        KeyAttri,
        NumberAttri,
        PLSQLAttri,
        SpaceAttri,
        SQLPlusAttri,
        StringAttri,
        SymbolAttri,
        TableNameAttri,
        VariableAttri,
        AttributeCount
    };

    // Range states between lines.
    enum Range { rsUnknown = 0, rsComment = 1, rsString = 2, rsConditionalComment = 3 };

    explicit TSynSQLSyn(QObject* parent = nullptr);
    ~TSynSQLSyn() override;

    static QString GetFriendlyLanguageName() { return QStringLiteral("SQL"); }
    static QString DefaultFilter() { return QStringLiteral("SQL Files (*.sql)|*.sql"); }

    TSynHighlighterAttributes& Attri(Attribute a) { return m_attributes[a]; }
    const TSynHighlighterAttributes& Attri(Attribute a) const { return m_attributes[a]; }
    // The attribute a token kind is painted with, -1 for the kinds without one.
    static int AttributeOfKind(TtkTokenKind kind);
    // Tells the painters that colours or styles of the attributes changed.
    void AttributesChanged() { emit changed(); }

    TSQLDialect SQLDialect() const { return m_dialect; }
    // Stores the dialect (and its identifier characters); the keyword table
    // keeps its words until the next BuildKeywordTable.
    void SetSQLDialect(TSQLDialect dialect);

    // Host event: words to add to a kind, asked with the dialect's and the
    // kind's names (section and key of the host's settings).
    std::function<void(const QString& dialectName, const QString& kindName, QString& words)> OnGetExtraKeywords;

    // Names of the connected database: each word not yet in the keyword
    // table joins it as a table, function or procedure name.
    const QStringList& TableNames() const { return m_tableNames; }
    const QStringList& FunctionNames() const { return m_functionNames; }
    const QStringList& ProcedureNames() const { return m_procedureNames; }
    void SetTableNames(const QStringList& names);
    void SetFunctionNames(const QStringList& names);
    void SetProcedureNames(const QStringList& names);

    // Kind of the identifier at the start of text: the keyword table's, else tkIdentifier.
    TtkTokenKind IdentKind(QStringView text) const;
    bool IsKeyword(QStringView text) const;
    bool IsIdentChar(QChar c) const;
    // Characters a host adds to the identifier characters (none by default).
    QString AdditionalIdentChars;
    // Length of the identifier at pos: identifier characters, never across two hyphens.
    int IdentLength(QStringView text, int pos) const;

    QString GetDialectKeywords(TtkTokenKind kind) const;
    virtual QString GetDialectName(TSQLDialect dialect) const;
    virtual QString GetKeywordKindName(TtkTokenKind kind) const;
    // Builds the keyword table anew from the dialect's lists and the host's
    // words, then adds the table, function and procedure names again.
    void BuildKeywordTable();
    // Words of a comma-separated list as the table takes them: each maximal
    // run of the dialect's identifier characters.
    QStringList SplitWords(QStringView list) const;
    int KeywordCount() const { return int(m_entries.size()); }

    // Scanning, one line at a time: SetLine reads the first token; Next the
    // following ones; at the end of the line the kind is tkNull and GetEol true.
    void SetLine(const QString& line, int lineNumber = 0);
    void Next();
    bool GetEol() const { return m_eol; }
    TtkTokenKind GetTokenKind() const { return m_kind; }
    QString GetToken() const { return m_line.mid(m_tokenPos, m_run - m_tokenPos); }
    int GetTokenPos() const { return m_tokenPos; } // 0-based
    int GetTokenLen() const { return m_run - m_tokenPos; }
    const TSynHighlighterAttributes* GetTokenAttribute() const;
    int GetRange() const { return m_range; }
    void SetRange(int range) { m_range = Range(range); }
    void ResetRange() { m_range = rsUnknown; }

signals:
    void changed();

private:
    struct Entry {
        QString word; // lower case
        TtkTokenKind kind;
    };
    void addWord(QStringView word, TtkTokenKind kind);
    void addNames(const QStringList& names, TtkTokenKind kind);
    int find(QStringView word) const; // entry index or -1
    static unsigned hashOf(QStringView word);

    bool isIdent(QChar c) const { return c.unicode() < 128 ? m_identChars[c.unicode()] : AdditionalIdentChars.contains(c); }
    void commentToLineEnd(TtkTokenKind kind);
    void continueBlockComment();
    void continueString();
    void identOrKeyword();

    TSQLDialect m_dialect = sqlStandard;
    std::array<bool, 128> m_identChars{};
    std::array<TSynHighlighterAttributes, AttributeCount> m_attributes;
    QStringList m_tableNames, m_functionNames, m_procedureNames;

    std::vector<Entry> m_entries;
    std::vector<int> m_buckets; // open addressing over m_entries, -1 empty

    QString m_line;
    const QChar* m_p = nullptr;
    int m_len = 0;
    int m_run = 0;
    int m_tokenPos = 0;
    TtkTokenKind m_kind = tkNull;
    Range m_range = rsUnknown;
    bool m_eol = true;
};

} // namespace rvs
