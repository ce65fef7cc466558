/*
 * Cuts SQL text, line by line, into tokens and gives each a kind by the rules of the chosen
 * dialect. Setting a line reads its first token, and the caller then alternates between reading
 * the token and Next() until GetEol(). A comment or string left open lives on in m_range, which
 * the caller carries from one line to the next. Words are looked up in a hash table filled from
 * the built-in lists, the host's extra words and the database names. SetSQLDialect changes which
 * characters form a word but leaves that table alone, so BuildKeywordTable must follow it.
 */
#include "script/editor/sql_syn.h"

namespace rvs {

namespace {

bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// Folds one unit to one unit, so a word keeps its length. hashOf, find and addWord must all fold
// through this function, or stored words would no longer be found.
ushort lower_of(ushort c)
{
    if (c < 128)
        return (c >= 'A' && c <= 'Z') ? ushort(c + 32) : c;
    return QChar(c).toLower().unicode();
}

} // namespace

TSynSQLSyn::TSynSQLSyn(QObject* parent)
    : QObject(parent)
{
    struct Def {
        const char* name;
        const char* storage;
        bool bold, italic;
    };
    // Row i fills attribute i, so the rows must stay in the order of the attribute numbers that
    // AttributeOfKind returns.
    static const Def defs[AttributeCount] = {
        {"Comment", "Comment", false, true},
        {"Conditional Comment", "ConditionalComment", false, true},
        {"Data Type", "DataType", true, false},
        {"Default Packages", "DefaultPackages", true, false},
        {"Delimited Identifier", "DelimitedIdentifier", false, false},
        {"Exception", "Exception", false, true},
        {"Function", "Function", true, false},
        {"Identifier", "Identifier", false, false},
        {"Reserved Word", "ReservedWord", true, false},
        {"Number", "Number", false, false},
        {"Reserved Word (PL/SQL)", "PLSQL-ReservedWord", true, false},
        {"Space", "Space", false, false},
        {"SQL*Plus Command", "SQLPlus-Command", true, false},
        {"String", "String", false, false},
        {"Symbol", "Symbol", false, false},
        {"Table Name", "TableName", false, false},
        {"Variable", "Variable", false, false},
    };
    for (int i = 0; i < AttributeCount; ++i) {
        m_attributes[i].Name = QString::fromLatin1(defs[i].name);
        m_attributes[i].StorageName = QString::fromLatin1(defs[i].storage);
        m_attributes[i].Bold = defs[i].bold;
        m_attributes[i].Italic = defs[i].italic;
    }
    // The dialect comes first because its word characters decide how the keyword lists are split.
    // The host can't have set OnGetExtraKeywords yet, so its words need another BuildKeywordTable
    // later.
    SetSQLDialect(sqlStandard);
    BuildKeywordTable();
}

TSynSQLSyn::~TSynSQLSyn() = default;

// Several kinds may share an attribute, as functions and procedures do. Kinds without one, such as
// tkNull at a line's end, give -1, which callers must test before using it as an index.
int TSynSQLSyn::AttributeOfKind(TtkTokenKind kind)
{
    switch (kind) {
    case tkComment: return CommentAttri;
    case tkConditionalComment: return ConditionalCommentAttri;
    case tkDatatype: return DataTypeAttri;
    case tkDefaultPackage: return DefaultPackageAttri;
    case tkDelimitedIdentifier: return DelimitedIdentifierAttri;
    case tkException: return ExceptionAttri;
    case tkFunction:
    case tkProcedure: return FunctionAttri;
    case tkIdentifier:
    case tkUnknown: return IdentifierAttri;
    case tkKey: return KeyAttri;
    case tkNumber: return NumberAttri;
    case tkPLSQL: return PLSQLAttri;
    case tkSpace: return SpaceAttri;
    case tkSQLPlus: return SQLPlusAttri;
    case tkString: return StringAttri;
    case tkSymbol: return SymbolAttri;
    case tkTableName: return TableNameAttri;
    case tkVariable: return VariableAttri;
    default: return -1;
    }
}

const TSynHighlighterAttributes* TSynSQLSyn::GetTokenAttribute() const
{
    const int a = AttributeOfKind(m_kind);
    return a < 0 ? nullptr : &m_attributes[a];
}

void TSynSQLSyn::SetSQLDialect(TSQLDialect dialect)
{
    m_dialect = dialect;
    // The set is built from nothing, so no character of the former dialect survives a change.
    m_identChars.fill(false);
    for (char c = '0'; c <= '9'; ++c)
        m_identChars[c] = true;
    for (char c = 'A'; c <= 'Z'; ++c)
        m_identChars[c] = m_identChars[c + 32] = true;
    m_identChars['_'] = true;
    const char* extra = "";
    switch (dialect) {
    case sqlStandard: extra = "-"; break;
    // With $ as a word character, rdb$relation_name is read as one word.
    case sqlInterbase6: extra = "$:"; break;
    case sqlMSSQL7:
    case sqlMSSQL2K: extra = "@#"; break;
    case sqlOracle: extra = "#$"; break;
    case sqlNexus: extra = "#$!^{}~"; break;
    default: break;
    }
    for (const char* p = extra; *p; ++p)
        m_identChars[uchar(*p)] = true;
}

bool TSynSQLSyn::IsIdentChar(QChar c) const { return isIdent(c); }

int TSynSQLSyn::IdentLength(QStringView text, int pos) const
{
    // Counts word characters from pos and gives 0 when there is none. Where - belongs to words, a
    // double one still ends the word so that the comment after it is seen: a-b has length 3, a--b
    // has length 1.
    int i = pos;
    const int n = int(text.size());
    while (i < n && isIdent(text[i])) {
        if (text[i] == u'-' && i + 1 < n && text[i + 1] == u'-')
            break;
        ++i;
    }
    return i - pos;
}

// ---- keyword table -------------------------------------------------------

unsigned TSynSQLSyn::hashOf(QStringView word)
{
    // Letters are folded before hashing, so SELECT and select land in the same bucket. The
    // multiplication is meant to wrap, which unsigned arithmetic allows.
    unsigned h = 2166136261u;
    for (QChar c : word)
        h = (h ^ lower_of(c.unicode())) * 16777619u;
    return h;
}

int TSynSQLSyn::find(QStringView word) const
{
    if (m_buckets.empty() || word.isEmpty())
        return -1;
    // The mask works because the bucket count is a power of two: 1024, then doubled.
    const unsigned mask = unsigned(m_buckets.size() - 1);
    // Open addressing: a taken bucket sends the search to the next one, wrapping at the end. The
    // loop stops because addWord keeps at least half of the buckets empty. Entries can't be
    // removed singly, since a gap would cut off the words stored behind it.
    for (unsigned b = hashOf(word) & mask;; b = (b + 1) & mask) {
        const int e = m_buckets[b];
        if (e < 0)
            return -1;
        const QString& w = m_entries[e].word;
        if (w.size() == word.size()) {
            bool same = true;
            // Stored words are lower case already, so just the searched side is folded.
            for (qsizetype i = 0; i < w.size() && same; ++i)
                same = w[i].unicode() == lower_of(word[i].unicode());
            if (same)
                return e;
        }
    }
}

// A word already in the table keeps its first kind.
void TSynSQLSyn::addWord(QStringView word, TtkTokenKind kind)
{
    if (word.isEmpty() || find(word) >= 0)
        return;
    // Keeps the table at most half full. With 1024 buckets the 512th word still fits, as 512 * 2
    // is not above 1024; the 513th makes it 2048.
    if ((m_entries.size() + 1) * 2 > m_buckets.size()) {
        std::vector<int> grown(m_buckets.empty() ? 1024 : m_buckets.size() * 2, -1);
        const unsigned mask = unsigned(grown.size() - 1);
        // A new size means a new mask, so each word gets its bucket afresh. The buckets hold
        // positions in m_entries, which stay the same.
        for (int e = 0; e < int(m_entries.size()); ++e) {
            unsigned b = hashOf(m_entries[e].word) & mask;
            while (grown[b] >= 0)
                b = (b + 1) & mask;
            grown[b] = e;
        }
        m_buckets.swap(grown);
    }
    QString lower(word.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < word.size(); ++i)
        lower[i] = QChar(lower_of(word[i].unicode()));
    m_entries.push_back({lower, kind});
    // Taken again because the table may just have grown.
    const unsigned mask = unsigned(m_buckets.size() - 1);
    unsigned b = hashOf(lower) & mask;
    while (m_buckets[b] >= 0)
        b = (b + 1) & mask;
    m_buckets[b] = int(m_entries.size() - 1);
}

TtkTokenKind TSynSQLSyn::IdentKind(QStringView text) const
{
    // Judges the leading word and ignores what follows it. Text that starts with no word character
    // gives length 0, which find rejects, and so counts as an identifier.
    const int n = IdentLength(text, 0);
    const int e = find(text.left(n));
    return e < 0 ? tkIdentifier : m_entries[e].kind;
}

bool TSynSQLSyn::IsKeyword(QStringView text) const
{
    // Table and procedure names are in the keyword table too but don't count here. Function names
    // taken from the database do, because they share tkFunction with the built-in functions.
    switch (IdentKind(text)) {
    case tkDatatype:
    case tkDefaultPackage:
    case tkException:
    case tkFunction:
    case tkKey:
    case tkPLSQL: return true;
    default: return false;
    }
}

QString TSynSQLSyn::GetDialectName(TSQLDialect dialect) const
{
    // These names are section names in the settings file, so changing one cuts users off from the
    // words they stored. Some dialects share a section.
    switch (dialect) {
    case sqlStandard: return QStringLiteral("stdsql");
    case sqlInterbase6: return QStringLiteral("firebird");
    case sqlMSSQL7:
    case sqlMySQL:
    case sqlMSSQL2K: return QStringLiteral("mssql");
    case sqlOracle: return QStringLiteral("oracle");
    case sqlSybase: return QStringLiteral("sybase");
    case sqlIngres: return QStringLiteral("ingres");
    case sqlPostgres: return QStringLiteral("postgres");
    case sqlNexus: return QStringLiteral("nexus");
    }
    return QString();
}

QString TSynSQLSyn::GetKeywordKindName(TtkTokenKind kind) const
{
    // The key names within a dialect's section. A kind without a name gets no extra words from
    // read_extra_keywords, which returns at once on an empty name.
    switch (kind) {
    case tkDatatype: return QStringLiteral("Datatype");
    case tkException: return QStringLiteral("Exception");
    case tkFunction: return QStringLiteral("Function");
    case tkProcedure: return QStringLiteral("Procedure");
    case tkKey: return QStringLiteral("Key");
    case tkTableName: return QStringLiteral("TableName");
    default: return QString();
    }
}

QString TSynSQLSyn::GetDialectKeywords(TtkTokenKind kind) const
{
    const char* builtin = builtin_keyword_list(m_dialect, kind);
    QString result = builtin ? QString::fromLatin1(builtin) : QString();
    if (OnGetExtraKeywords) {
        QString extra;
        OnGetExtraKeywords(GetDialectName(m_dialect), GetKeywordKindName(kind), extra);
        // The comma keeps the last built-in word and the first extra one from running together.
        if (!extra.isEmpty())
            result = result.isEmpty() ? extra : result + u',' + extra;
    }
    return result;
}

QStringList TSynSQLSyn::SplitWords(QStringView list) const
{
    QStringList words;
    const int n = int(list.size());
    for (int i = 0; i < n;) {
        // Any character outside the dialect's word set separates, so commas, blanks and line
        // breaks all work; runs of them give no empty words.
        const int len = IdentLength(list, i);
        if (len > 0) {
            words << list.mid(i, len).toString();
            i += len;
        } else {
            ++i;
        }
    }
    return words;
}

void TSynSQLSyn::BuildKeywordTable()
{
    // Both go together, because the buckets refer to entries by position.
    m_entries.clear();
    m_buckets.clear();
    // The order of the kinds is their precedence, since addWord keeps the first kind: a word
    // listed both as a data type and as a function stays a data type. Database names come last and
    // so can't displace a keyword.
    for (int k = tkComment; k <= tkNonReserved; ++k) {
        const QString list = GetDialectKeywords(TtkTokenKind(k));
        const int n = int(list.size());
        for (int i = 0; i < n;) {
            const int len = IdentLength(list, i);
            if (len > 0) {
                addWord(QStringView(list).mid(i, len), TtkTokenKind(k));
                i += len;
            } else {
                ++i;
            }
        }
    }
    // A rebuild would otherwise forget the names of the database until they
    // are assigned again.
    addNames(m_tableNames, tkTableName);
    addNames(m_functionNames, tkFunction);
    addNames(m_procedureNames, tkProcedure);
}

void TSynSQLSyn::addNames(const QStringList& names, TtkTokenKind kind)
{
    // A name is added whole, not split. One with a blank in it is stored but not matched by the
    // scanner, which looks up single words.
    for (const QString& n : names)
        addWord(QStringView(n).trimmed(), kind);
}

void TSynSQLSyn::SetTableNames(const QStringList& names)
{
    // The names are kept for later rebuilds. Assigning a list adds to the table and takes nothing
    // out, so words from an earlier list go away at the next BuildKeywordTable.
    m_tableNames = names;
    addNames(names, tkTableName);
}

void TSynSQLSyn::SetFunctionNames(const QStringList& names)
{
    m_functionNames = names;
    addNames(names, tkFunction);
}

void TSynSQLSyn::SetProcedureNames(const QStringList& names)
{
    m_procedureNames = names;
    addNames(names, tkProcedure);
}

// ---- scanner -------------------------------------------------------------

void TSynSQLSyn::SetLine(const QString& line, int lineNumber)
{
    // Keeps the string alive for the view set next.
    m_line = line;
    SetLineView(m_line, lineNumber);
}

void TSynSQLSyn::SetLineView(QStringView line, int)
{
    // The text is not copied: the caller's characters must stay in place until the last token of
    // the line has been read.
    m_view = line;
    m_p = line.data();
    m_len = int(line.size());
    m_run = 0;
    m_eol = false;
    Next();
}

void TSynSQLSyn::commentToLineEnd(TtkTokenKind kind)
{
    m_kind = kind;
    // The range stays untouched, so the next line starts as ordinary text.
    m_run = m_len;
}

void TSynSQLSyn::continueBlockComment()
{
    // The kind is taken from the range before the loop, which may reset it on finding the end.
    // Without an end the rest of the line is comment and the range stays open for the next line.
    m_kind = m_range == rsConditionalComment ? tkConditionalComment : tkComment;
    while (m_run < m_len) {
        if (m_p[m_run] == u'*' && m_run + 1 < m_len && m_p[m_run + 1] == u'/') {
            m_run += 2;
            m_range = rsUnknown;
            return;
        }
        ++m_run;
    }
}

void TSynSQLSyn::continueString()
{
    m_kind = tkString;
    // Doubled quotes need no case of their own: 'it''s' comes out as the two string tokens 'it'
    // and 's', which look like one. An unclosed string leaves the range set, so it runs on into
    // the next line.
    while (m_run < m_len) {
        const QChar c = m_p[m_run];
        // In this dialect a backslash takes the next character with it, so \' doesn't end the
        // string.
        if (c == u'\\' && m_dialect == sqlMySQL && m_run + 1 < m_len) {
            m_run += 2;
            continue;
        }
        ++m_run;
        if (c == u'\'') {
            m_range = rsUnknown;
            return;
        }
    }
}

void TSynSQLSyn::identOrKeyword()
{
    const QStringView rest = m_view.mid(m_run);
    m_kind = IdentKind(rest);
    // Moves on by at least one character, as a token of no length would keep a caller's loop from
    // ending.
    m_run += qMax(1, IdentLength(rest, 0));
    // A word from the list of comment words turns the rest of its line into a comment.
    if (m_kind == tkComment)
        commentToLineEnd(tkComment);
}

void TSynSQLSyn::Next()
{
    m_tokenPos = m_run;
    // Tested before the range, so an empty line inside a comment or string gives tkNull and leaves
    // the range open.
    if (m_run >= m_len) {
        m_kind = tkNull;
        m_eol = true;
        return;
    }
    // An open range goes before any look at the characters, since quotes and dashes inside it mean
    // nothing.
    if (m_range == rsComment || m_range == rsConditionalComment) {
        continueBlockComment();
        return;
    }
    if (m_range == rsString) {
        continueString();
        return;
    }
    // Gives 0 past the end, which matches none of the characters tested below, so looking ahead
    // needs no length check.
    const auto at = [this](int i) { return i < m_len ? m_p[i].unicode() : ushort(0); };
    const ushort c = m_p[m_run].unicode();
    const ushort c1 = at(m_run + 1);
    const bool mssql = m_dialect == sqlMSSQL7 || m_dialect == sqlMSSQL2K;
    m_kind = tkSymbol;
    switch (c) {
    case '\r':
        m_kind = tkSpace;
        m_run += c1 == '\n' ? 2 : 1;
        return;
    case '\n':
        m_kind = tkSpace;
        ++m_run;
        return;
    case '\'':
        ++m_run;
        // Set before the scan, which clears it again if the closing quote is on this line.
        m_range = rsString;
        continueString();
        return;
    case '"':
        // Unlike strings, a quoted name sets no range and ends with the line at the latest. A
        // doubled quote belongs to the name: "a""b" is one token of six characters.
        m_kind = tkDelimitedIdentifier;
        ++m_run;
        while (m_run < m_len) {
            if (m_p[m_run] == u'"') {
                if (at(m_run + 1) == '"') {
                    m_run += 2;
                    continue;
                }
                ++m_run;
                break;
            }
            ++m_run;
        }
        return;
    case '[':
        ++m_run;
        if (mssql) {
            m_kind = tkDelimitedIdentifier;
            while (m_run < m_len && m_p[m_run] != u']')
                ++m_run;
            if (m_run < m_len)
                ++m_run;
        }
        return;
    case '`':
        ++m_run;
        if (m_dialect == sqlMySQL) {
            m_kind = tkDelimitedIdentifier;
            while (m_run < m_len && m_p[m_run] != u'`')
                ++m_run;
            if (m_run < m_len)
                ++m_run;
        } else {
            m_kind = tkUnknown;
        }
        return;
    case '#':
        if (m_dialect == sqlMySQL) {
            commentToLineEnd(tkComment);
        } else {
            m_kind = tkUnknown;
            ++m_run;
        }
        return;
    case '@':
        // @@ words go through the keyword table here, whereas a single @ with a name is a variable
        // without any lookup.
        if (mssql && c1 == '@') {
            identOrKeyword();
        } else if (m_dialect == sqlMySQL || m_dialect == sqlOracle) {
            ++m_run;
        } else {
            m_kind = tkVariable;
            ++m_run;
            m_run += IdentLength(m_view, m_run);
        }
        return;
    case ':':
        // Outside Oracle and Ingres the colon is a symbol by itself: in the Firebird dialect :id
        // gives the symbol and then the word id, although a colon inside a word belongs to it
        // there.
        ++m_run;
        if (m_dialect == sqlOracle || m_dialect == sqlIngres) {
            m_kind = tkVariable;
            m_run += IdentLength(m_view, m_run);
        }
        return;
    case '-':
        if (c1 == '-')
            commentToLineEnd(tkComment);
        else
            ++m_run;
        return;
    case '/':
        if (c1 == '*') {
            if (m_dialect == sqlMySQL && at(m_run + 2) == '!') {
                m_range = rsConditionalComment;
                m_run += 3;
            } else {
                m_range = rsComment;
                m_run += 2;
            }
            continueBlockComment();
        } else if (c1 == '/' && m_dialect == sqlNexus) {
            commentToLineEnd(tkComment);
        } else {
            m_run += c1 == '=' ? 2 : 1;
        }
        return;
    case '$':
    case '\\':
        m_kind = tkException;
        ++m_run;
        return;
    case '!':
    case '%':
    case '*':
    case '^':
        m_run += c1 == '=' ? 2 : 1;
        return;
    case '&':
        m_run += (c1 == '&' || c1 == '=') ? 2 : 1;
        return;
    case '+':
        m_run += (c1 == '+' || c1 == '=') ? 2 : 1;
        return;
    case '=':
    case '>':
        m_run += (c1 == '=' || c1 == '>') ? 2 : 1;
        return;
    case '|':
        m_run += (c1 == '=' || c1 == '|') ? 2 : 1;
        return;
    case '<':
        // Longest match first: <<= is one symbol of three characters, << one of two.
        ++m_run;
        if (c1 == '=') {
            ++m_run;
        } else if (c1 == '<') {
            ++m_run;
            if (at(m_run) == '=')
                ++m_run;
        }
        return;
    case '(':
    case ')':
    case ',':
    case '.':
    case ';':
    case '?':
    case ']':
    case '{':
    case '}':
    case '~':
        ++m_run;
        return;
    default:
        break;
    }
    if (c < 0x21) {
        m_kind = tkSpace;
        // Line breaks are left out of the run because they have their own cases above.
        while (m_run < m_len && m_p[m_run].unicode() < 0x21 && m_p[m_run] != u'\r' && m_p[m_run] != u'\n')
            ++m_run;
        return;
    }
    // One unit at a time, so a surrogate pair makes two tokens; SqlLexer counts two bytes for each
    // half and still reaches four.
    if (c > 126) {
        m_kind = tkException;
        ++m_run;
        return;
    }
    if (is_digit(QChar(c))) {
        m_kind = tkNumber;
        ++m_run;
        while (m_run < m_len) {
            const QChar d = m_p[m_run];
            // Two dots end the number, so 1..10 gives 1, two dot symbols and 10, while 1.5 stays
            // one token.
            if (d == u'.' && at(m_run + 1) == '.')
                break;
            if (!is_digit(d) && d != u'.' && d != u'-')
                break;
            ++m_run;
        }
        return;
    }
    identOrKeyword();
}

} // namespace rvs

#include "moc_sql_syn.cpp"
