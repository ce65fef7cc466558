// The SQL highlighter: its word lists, the keyword table and the scanner.

#include "script/editor/sql_catalog.h"
#include "script/editor/sql_syn.h"

#include "platform/sys/ini_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace rvs;

namespace {

const char* kind_name(TtkTokenKind k)
{
    // Indexed by the enum's value, so the names must stand in the order of TtkTokenKind, Comment
    // at 0 to Preprocessor at 23. A kind added or moved there must be added or moved here too, or
    // the expected token strings below name the wrong kinds.
    static const char* names[] = {"Comment", "Event", "Include", "Datatype", "DefaultPackage", "Exception",
                                  "Function", "Procedure", "Identifier", "Key", "Null", "Number", "Space",
                                  "PLSQL", "SQLPlus", "String", "Symbol", "TableName", "Unknown", "Variable",
                                  "ConditionalComment", "DelimitedIdentifier", "NonReserved", "Preprocessor"};
    return names[k];
}

// Tokens of the lines as "Kind:text", blank-separated; each line's state
// carries into the next.
std::string tokens(TSynSQLSyn& syn, const QStringList& lines)
{
    std::string out;
    // Starts from the neutral state, so an unclosed comment or string from an earlier call cannot
    // colour the first line.
    syn.ResetRange();
    for (int i = 0; i < lines.size(); ++i) {
        // The next token adds its own leading blank, which gives " | " between lines. An empty
        // line in between would leave a bare " |".
        if (i > 0)
            out += " |";
        // SetLine already scans the first token. That is why the loop reads kind and text before
        // it calls Next, and why an empty line gives no token at all.
        syn.SetLine(lines[i], i);
        while (!syn.GetEol()) {
            // A token's text is written unescaped, so a single blank shows as "Space:" plus that
            // blank plus the separating blank. This explains the two blanks after "Space:" in the
            // expected strings.
            out += (out.empty() ? "" : " ") + std::string(kind_name(syn.GetTokenKind())) + ":"
                + syn.GetToken().toStdString();
            syn.Next();
        }
    }
    return out;
}

} // namespace

TEST(SqlKeywordLists, EachListSplitsIntoItsWords)
{
    // One row per built-in list: its dialect and kind, the number of words after splitting, and
    // the words at both ends in the order they are stored, which is not sorted.
    struct Case {
        TSQLDialect dialect;
        TtkTokenKind kind;
        int words;
        const char* first;
        const char* last;
    };
    // Two lists hold an entry of two words separated by a blank
    // ("MIDDLENAME MILLISECOND", "LOCAL LOCATION"), which counts twice.
    const std::vector<Case> cases = {
        {sqlStandard, tkKey, 307, "absolute", "open"},
        {sqlInterbase6, tkDatatype, 13, "BLOB", "VARCHAR"},
        {sqlInterbase6, tkFunction, 78, "AVG", "CEILING"},
        {sqlInterbase6, tkKey, 314, "ACTIVE", "UNDO"},
        {sqlInterbase6, tkTableName, 33, "RDB$BACKUP_HISTORY", "RDB$VIEW_RELATIONS"},
        {sqlMSSQL7, tkDatatype, 24, "BINARY", "VARCHAR"},
        {sqlMSSQL7, tkFunction, 139, "@@CONNECTIONS", "YEAR"},
        {sqlMSSQL7, tkKey, 197, "ABSOLUTE", "WRITETEXT"},
        {sqlMySQL, tkDatatype, 299, "ARCHIVE", "utf8_unicode_ci"},
        {sqlMySQL, tkFunction, 194, "ABS", "YEAR_MONTH"},
        {sqlMySQL, tkKey, 305, "ACTION", "WRITE"},
        {sqlMySQL, tkPLSQL, 17, "CLOSE", "WHILE"},
        {sqlOracle, tkComment, 4, "REM", "REMARK"},
        {sqlOracle, tkDatatype, 46, "ANYDATA", "ZONE"},
        {sqlOracle, tkDefaultPackage, 181, "DBMS_ALERT", "UTL_URL"},
        {sqlOracle, tkException, 20, "ACCESS_INTO_NULL", "ZERO_DIVIDE"},
        {sqlOracle, tkFunction, 371, "ABS", "XRANGE"},
        {sqlOracle, tkKey, 617, "ACCESS", "WORKAREA_SIZE_POLICY"},
        {sqlOracle, tkPLSQL, 163, "ABORT", "XOR"},
        {sqlOracle, tkSQLPlus, 184, "APP", "WRAPPED"},
        {sqlSybase, tkKey, 373, "absolute", "zone"},
        {sqlIngres, tkDatatype, 29, "BYTE", "CHAR"},
        {sqlIngres, tkFunction, 106, "_BINTIM", "EXEC"},
        {sqlIngres, tkKey, 315, "ABORT", "WORK"},
        {sqlMSSQL2K, tkDatatype, 30, "bigint", "varchar"},
        {sqlMSSQL2K, tkFunction, 168, "@@CONNECTIONS", "YEAR"},
        {sqlMSSQL2K, tkKey, 171, "ADD", "WRITETEXT"},
        {sqlPostgres, tkDatatype, 58, "smallint", "float8"},
        {sqlPostgres, tkException, 178, "BODY", "INDEX_CORRUPTED"},
        {sqlPostgres, tkFunction, 172, "abs", "user"},
        {sqlPostgres, tkKey, 467, "IF", "ZONE"},
        {sqlNexus, tkDatatype, 42, "CHARACTER", "RECREV"},
        {sqlNexus, tkFunction, 58, "ABS", "USING"},
        {sqlNexus, tkKey, 200, "ABSOLUTE", "FETCH"},
    };
    // Ties the table to the catalog: a list added without a row here fails at once instead of
    // going unchecked.
    ASSERT_EQ(builtin_keyword_list_count(), int(cases.size()));
    TSynSQLSyn syn;
    for (const Case& c : cases) {
        // The dialect alone selects the lists GetDialectKeywords returns, so no rebuild of the
        // keyword table is needed in this test.
        syn.SetSQLDialect(c.dialect);
        const QStringList words = syn.SplitWords(syn.GetDialectKeywords(c.kind));
        const std::string what = std::to_string(c.dialect) + "/" + kind_name(c.kind);
        // Must stop the test, because first() and last() below may not be called on an empty list.
        ASSERT_FALSE(words.isEmpty()) << what;
        EXPECT_EQ(words.size(), c.words) << what;
        EXPECT_EQ(words.first().toStdString(), c.first) << what;
        EXPECT_EQ(words.last().toStdString(), c.last) << what;
    }
    syn.SetSQLDialect(sqlStandard);
    EXPECT_EQ(syn.GetDialectKeywords(tkFunction), QString()) << "a kind without a list";
    syn.SetSQLDialect(sqlInterbase6);
    const QStringList ib = syn.SplitWords(syn.GetDialectKeywords(tkKey));
    // The stored entry "MIDDLENAME MILLISECOND" has no comma inside, so finding both words shows
    // that a blank separates words just as a comma does.
    EXPECT_TRUE(ib.contains(QStringLiteral("MIDDLENAME")) && ib.contains(QStringLiteral("MILLISECOND")));
    EXPECT_TRUE(ib.contains(QStringLiteral("NEXT"))) << "a trailing blank is no part of the word";
}

TEST(SqlHighlighter, Scanner)
{
    // The lines are scanned in order as one text, so a row with two lines also tests what the
    // first hands on to the second.
    struct Case {
        TSQLDialect dialect;
        QStringList lines;
        const char* tokens;
    };
    // A full-width comma between two ASCII letters: outside strings and comments it is an
    // Exception token of its own, inside them it is ordinary text.
    const QString cn = QStringLiteral("a，b");
    // Several rows scan like text under different dialects. "@x" is one Variable for MSSQL7 but
    // Symbol and Identifier for MySQL, and ":v" is a Variable for Ingres but splits in the
    // standard dialect. Where "-" belongs to identifiers, "a-b" is one token, yet "a--b" stops
    // after "a" because two dashes open a comment. "1..2" likewise ends its number before the
    // double dot, while "1.5" stays whole.
    const std::vector<Case> cases = {
        {sqlStandard, {"exec end-exec"}, "Identifier:exec Space:  Key:end-exec"},
        {sqlStandard, {"a-b a--b"}, "Identifier:a-b Space:  Identifier:a Comment:--b"},
        {sqlStandard, {"SELECT Select select OPEN"}, "Key:SELECT Space:  Key:Select Space:  Key:select Space:  Key:OPEN"},
        {sqlStandard, {"@qty=@a-1"}, "Variable:@qty Symbol:= Variable:@a-1"},
        {sqlStandard, {"@@rowcount"}, "Variable:@ Variable:@rowcount"},
        {sqlMSSQL7, {"@@error @x@y"}, "Function:@@error Space:  Variable:@x@y"},
        {sqlMSSQL2K, {"@@ROWCOUNT"}, "Function:@@ROWCOUNT"},
        {sqlMySQL, {"@x"}, "Symbol:@ Identifier:x"},
        {sqlOracle, {"rem all of it", ":v @x"}, "Comment:rem all of it | Variable::v Space:  Symbol:@ Identifier:x"},
        {sqlIngres, {":v"}, "Variable::v"},
        {sqlStandard, {":v"}, "Symbol:: Identifier:v"},
        {sqlStandard, {cn, "'" + cn + "' -- " + cn},
         "Identifier:a Exception:， Identifier:b | String:'a，b' Space:  Comment:-- a，b"},
        {sqlStandard, {"x 'one", "two' y"}, "Identifier:x Space:  String:'one | String:two' Space:  Identifier:y"},
        {sqlStandard, {"/* a", "b */c"}, "Comment:/* a | Comment:b */ Identifier:c"},
        {sqlMySQL, {"/*! a */ # b"}, "ConditionalComment:/*! a */ Space:  Comment:# b"},
        {sqlMySQL, {"'a\\'b' `c d`"}, "String:'a\\'b' Space:  DelimitedIdentifier:`c d`"},
        {sqlStandard, {"# ` \\ $"}, "Unknown:# Space:  Unknown:` Space:  Exception:\\ Space:  Exception:$"},
        {sqlNexus, {"a // b"}, "Identifier:a Space:  Comment:// b"},
        {sqlStandard, {"a // b"}, "Identifier:a Space:  Symbol:/ Symbol:/ Space:  Identifier:b"},
        {sqlStandard, {"\"a\"\"b\" [c]"}, "DelimitedIdentifier:\"a\"\"b\" Space:  Symbol:[ Identifier:c Symbol:]"},
        {sqlMSSQL7, {"[c d] #t"}, "DelimitedIdentifier:[c d] Space:  Unknown:# Identifier:t"},
        {sqlStandard, {"1.5 1..2 1-2"}, "Number:1.5 Space:  Number:1 Symbol:. Symbol:. Number:2 Space:  Number:1-2"},
        {sqlStandard, {"<<= <= <> != && || += => >> - ~"},
         "Symbol:<<= Space:  Symbol:<= Space:  Symbol:< Symbol:> Space:  Symbol:!= Space:  Symbol:&& Space:  "
         "Symbol:|| Space:  Symbol:+= Space:  Symbol:=> Space:  Symbol:>> Space:  Symbol:- Space:  Symbol:~"},
        {sqlStandard, {"a\r\nb"}, "Identifier:a Space:\r\n Identifier:b"},
        {sqlPostgres, {"$BODY$"}, "Exception:$ Exception:BODY Exception:$"},
        {sqlInterbase6, {"rdb$fields RDB$Fields x:y"}, "TableName:rdb$fields Space:  TableName:RDB$Fields Space:  Identifier:x:y"},
    };
    for (const Case& c : cases) {
        TSynSQLSyn syn;
        syn.SetSQLDialect(c.dialect);
        // SetSQLDialect leaves the word table as it was. Without this rebuild the words would
        // still be looked up in the table of the default dialect.
        syn.BuildKeywordTable();
        EXPECT_EQ(tokens(syn, c.lines), c.tokens) << c.lines.join(u'|').toStdString();
    }
}

TEST(SqlHighlighter, RangeStateBetweenLines)
{
    TSynSQLSyn syn;
    struct Case {
        const char* line;
        int range;
    };
    const std::vector<Case> cases = {
        {"/* open", TSynSQLSyn::rsComment}, {"still", TSynSQLSyn::rsComment}, {"done */ 'str", TSynSQLSyn::rsString},
        {"ing'", TSynSQLSyn::rsUnknown},
    };
    syn.ResetRange();
    for (const Case& c : cases) {
        // Does not reset the state, which is what carries the comment and the string from row to
        // row.
        syn.SetLine(QString::fromUtf8(c.line));
        // GetRange follows the scan token by token, so it gives the state at the line's end only
        // after the last token.
        while (!syn.GetEol())
            syn.Next();
        EXPECT_EQ(syn.GetRange(), c.range) << c.line;
    }
    TSynSQLSyn mysql;
    mysql.SetSQLDialect(sqlMySQL);
    mysql.SetLine(QStringLiteral("/*! x"));
    EXPECT_EQ(mysql.GetRange(), TSynSQLSyn::rsConditionalComment);
}

TEST(SqlHighlighter, KeywordTableNamesAndHostWords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared before the highlighter, whose event captures it by reference, so it outlives every
    // call of that event.
    rv::IniFile ini(dir.filePath(QStringLiteral("sys.ini")));
    // The section is the dialect's name for the host and the key is the kind's name, so these
    // words reach only the standard dialect, and "ibword" below only Interbase.
    ini.writeString(QStringLiteral("stdsql"), QStringLiteral("Function"), QStringLiteral("myfunc"));
    ini.writeString(QStringLiteral("stdsql"), QStringLiteral("TableName"), QStringLiteral("t_one,T_Two"));
    ini.writeString(QStringLiteral("firebird"), QStringLiteral("Key"), QStringLiteral("ibword"));

    TSynSQLSyn syn;
    EXPECT_EQ(syn.IdentKind(u"MyFunc"), tkIdentifier);
    syn.OnGetExtraKeywords = [&ini](const QString& d, const QString& k, QString& words) {
        read_extra_keywords(ini, d, k, words);
    };
    EXPECT_EQ(syn.IdentKind(u"MyFunc"), tkIdentifier) << "assigning the event does not rebuild";
    syn.BuildKeywordTable();
    struct Case {
        const char16_t* word;
        TtkTokenKind kind;
    };
    // The lookup ignores case, and "myfunc(1)" is found because it ends at the first character
    // that is not part of an identifier. "@x" is a plain identifier here although the scanner
    // calls it a Variable: IdentKind only knows the word table.
    const std::vector<Case> standard = {
        {u"MYFUNC", tkFunction}, {u"myfunc(1)", tkFunction}, {u"t_one", tkTableName}, {u"t_two", tkTableName},
        {u"ibword", tkIdentifier}, {u"select", tkKey}, {u"zone", tkKey}, {u"@x", tkIdentifier},
    };
    for (const Case& c : standard)
        EXPECT_EQ(syn.IdentKind(c.word), c.kind) << QString::fromUtf16(c.word).toStdString();
    EXPECT_TRUE(syn.GetDialectKeywords(tkKey).endsWith(QStringLiteral(",zone,open")));
    // The standard dialect has no function list of its own, so the host's word stands without a
    // leading comma.
    EXPECT_EQ(syn.GetDialectKeywords(tkFunction), QStringLiteral("myfunc")) << "the host's words alone";

    // Names of the database: a word the lists hold keeps its kind.
    syn.SetTableNames({QStringLiteral("select"), QStringLiteral("item")});
    syn.SetProcedureNames({QStringLiteral("p_add")});
    syn.SetFunctionNames({QStringLiteral("f_tax")});
    // "select" was also given as a table name above, but the list's kind wins.
    EXPECT_EQ(syn.IdentKind(u"select"), tkKey);
    EXPECT_EQ(syn.IdentKind(u"ITEM"), tkTableName);
    EXPECT_EQ(syn.IdentKind(u"p_add"), tkProcedure);
    EXPECT_EQ(syn.IdentKind(u"f_tax"), tkFunction);
    EXPECT_TRUE(syn.IsKeyword(u"f_tax"));
    // IsKeyword accepts function names but not table names, although both are in the table.
    EXPECT_FALSE(syn.IsKeyword(u"item"));
    syn.BuildKeywordTable();
    EXPECT_EQ(syn.IdentKind(u"item"), tkTableName) << "a rebuild keeps the names of the database";

    // The dialect changes the identifier characters at once, the table only at the rebuild.
    syn.SetSQLDialect(sqlInterbase6);
    // "$" is already an identifier character, but the table still holds the standard words, so the
    // Interbase table name is not found yet and "myfunc" still is.
    EXPECT_EQ(syn.IdentKind(u"rdb$fields"), tkIdentifier);
    EXPECT_EQ(syn.IdentKind(u"myfunc"), tkFunction);
    syn.BuildKeywordTable();
    EXPECT_EQ(syn.IdentKind(u"rdb$fields"), tkTableName);
    // The rebuild asked the host again, now for "firebird": "ibword" comes in and the words of
    // "stdsql" drop out.
    EXPECT_EQ(syn.IdentKind(u"ibword"), tkKey);
    EXPECT_EQ(syn.IdentKind(u"myfunc"), tkIdentifier);
}

TEST(SqlHighlighter, NamesGivenToTheHost)
{
    TSynSQLSyn syn;
    // MySQL and both MSSQL dialects share the name "mssql", so the host cannot tell them apart and
    // gives them the same extra words.
    const std::vector<std::pair<TSQLDialect, const char*>> dialects = {
        {sqlStandard, "stdsql"}, {sqlInterbase6, "firebird"}, {sqlMSSQL7, "mssql"}, {sqlMySQL, "mssql"},
        {sqlOracle, "oracle"},   {sqlSybase, "sybase"},       {sqlIngres, "ingres"}, {sqlMSSQL2K, "mssql"},
        {sqlPostgres, "postgres"}, {sqlNexus, "nexus"},
    };
    for (const auto& [d, name] : dialects)
        EXPECT_EQ(syn.GetDialectName(d).toStdString(), name);
    std::string kinds;
    for (int k = tkComment; k <= tkPreprocessor; ++k)
        kinds += syn.GetKeywordKindName(TtkTokenKind(k)).toStdString() + ",";
    // Each kind adds its name and a comma, so the position tells the kind: three empty names, then
    // Datatype at 3, and TableName at 17 with six empty names after it.
    EXPECT_EQ(kinds, ",,,Datatype,,Exception,Function,Procedure,,Key,,,,,,,,TableName,,,,,,,");

    // The host is asked once per kind with these names; empty kind names get nothing.
    std::vector<std::string> asked;
    syn.OnGetExtraKeywords = [&asked](const QString& d, const QString& k, QString&) {
        asked.push_back((d + u'/' + k).toStdString());
    };
    syn.BuildKeywordTable();
    // Kinds 0 to 22 are asked for, those with an empty name included, which makes 23 calls;
    // Preprocessor, the last kind, is left out. The calls come in the order of the enum, so a
    // kind's value is also its index in this list.
    EXPECT_EQ(asked.size(), size_t(tkNonReserved + 1));
    EXPECT_EQ(asked[tkFunction], "stdsql/Function");
}

TEST(SqlHighlighter, AttributesOfTheKinds)
{
    TSynSQLSyn syn;
    EXPECT_EQ(syn.Attri(TSynSQLSyn::KeyAttri).StorageName, QStringLiteral("ReservedWord"));
    EXPECT_TRUE(syn.Attri(TSynSQLSyn::KeyAttri).Bold);
    EXPECT_TRUE(syn.Attri(TSynSQLSyn::CommentAttri).Italic);
    EXPECT_EQ(TSynSQLSyn::AttributeOfKind(tkProcedure), TSynSQLSyn::FunctionAttri);
    EXPECT_EQ(TSynSQLSyn::AttributeOfKind(tkUnknown), TSynSQLSyn::IdentifierAttri);
    // These kinds have no attribute; -1 is no valid index for Attri, so a caller has to test for
    // it first.
    for (TtkTokenKind k : {tkEvent, tkInclude, tkNull, tkNonReserved, tkPreprocessor})
        EXPECT_EQ(TSynSQLSyn::AttributeOfKind(k), -1);
    EXPECT_EQ(TSynSQLSyn::GetFriendlyLanguageName(), QStringLiteral("SQL"));
}

// Whatever the text, the tokens of a line follow each other without a gap,
// each at least one character long, and put together give the line back.
TEST(SqlHighlighter, TokensCoverEveryLine)
{
    // Holds the characters that open or close comments, strings and quoted names in some dialect,
    // line breaks, and two characters outside ASCII, so random lines often leave tokens unclosed.
    const QString alphabet = QStringLiteral("ab_Z09 -/*!'\"[]`#@$:.,;()<>=|&+%^~{}?\\\t\r\n中，");
    // A fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 rng(20261213);
    for (int d = sqlStandard; d <= sqlNexus; ++d) {
        TSynSQLSyn syn;
        syn.SetSQLDialect(TSQLDialect(d));
        syn.BuildKeywordTable();
        for (int round = 0; round < 300; ++round) {
            QString line;
            // Lengths run from 0 to 39, so empty lines are tried as well: they must give no token.
            const int len = int(rng() % 40);
            for (int i = 0; i < len; ++i)
                line += alphabet[int(rng() % alphabet.size())];
            // Starts the line in one of the four states 0 to 3, as if a line above had left it so.
            // It must come before SetLine, which scans the first token at once.
            syn.SetRange(int(rng() % 4));
            syn.SetLine(line);
            QString joined;
            int expectedPos = 0;
            while (!syn.GetEol()) {
                ASSERT_EQ(syn.GetTokenPos(), expectedPos) << d << ": " << line.toStdString();
                // An assertion rather than an expectation: a token of length 0 might never
                // advance, and the loop would then not end.
                ASSERT_GT(syn.GetTokenLen(), 0) << d << ": " << line.toStdString();
                joined += syn.GetToken();
                expectedPos += syn.GetTokenLen();
                syn.Next();
            }
            EXPECT_EQ(joined, line) << d;
            // The state left behind must again be one of the four, since the next line starts from
            // it.
            EXPECT_GE(syn.GetRange(), 0);
            EXPECT_LE(syn.GetRange(), 3);
        }
    }
}
