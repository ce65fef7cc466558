// Tokens of the lexer: operators, signs, literals, groups and positions.

#include "script/internal.h"
#include "script_support.h"

#include <QRegularExpression>

namespace {

// "text/kind" of every token, groups in brackets; or the error text.
std::string tokens_of(const QString& source, std::uint8_t run_mode = 0)
{
    // entry owns the object and o only borrows it; the object's back pointer must be set before
    // lexing.
    rvs::Tfun_rec entry;
    entry.run_mode = run_mode;
    entry.object = std::make_unique<rvs::Tuser_fun>();
    rvs::Tuser_fun* o = entry.object.get();
    o->entry = &entry;
    o->source_text = source;
    // The pair \r\n comes first in the pattern so that no \r stays at the end of a line; a lone \r
    // does not split.
    o->source_lines = source.split(QRegularExpression("\r\n|\n"));
    std::string out;
    try {
        rvs::lex_object(o);
        // A std::function, because the lambda calls itself for the children of a token.
        std::function<void(rvs::Tstatement_rec*)> dump = [&](rvs::Tstatement_rec* t) {
            for (; t; t = t->next) {
                // No space at the start or right after "[", so "(a)" would begin "(/25[a/23".
                if (!out.empty() && out.back() != '[')
                    out += ' ';
                out += t->str_value.toStdString() + "/" + std::to_string(t->kind);
                if (t->child) {
                    out += "[";
                    dump(t->child);
                    out += "]";
                }
            }
        };
        // The first token of the list is skipped; a source of comments alone therefore yields an
        // empty text.
        if (o->tokens)
            dump(o->tokens->next);
    } catch (const rvs::ScriptError& e) {
        out = "!" + e.text().toStdString();
    }
    // Reached after a ScriptError too; the object is destroyed together with entry and must not
    // point back to it by then.
    o->entry = nullptr;
    return out;
}

TEST(ScriptLexer, TokensOperatorsAndLiterals)
{
    EXPECT_EQ(tokens_of("a>=b"), "a/23 >=/5 b/23");
    EXPECT_EQ(tokens_of("a<>b"), "a/23 <>/7 b/23");
    EXPECT_EQ(tokens_of("@a := 1"), "@a/23 :/11 =/8 1/26");
    // Without the space before the colon the variable gets kind 34 instead of 23.
    EXPECT_EQ(tokens_of("@a:=1"), "@a/34 :/11 =/8 1/26");
    EXPECT_EQ(tokens_of("x-1"), "x/23 -/3 1/26");
    EXPECT_EQ(tokens_of("x = -1"), "x/23 =/8 -1/26");
    // A sign before a name becomes a multiplication by -1; before a number it joins the literal,
    // and after an operand it stays an operator.
    EXPECT_EQ(tokens_of("y = -x"), "y/23 =/8 -1/26 */0 x/23");
    EXPECT_EQ(tokens_of("band command"), "band/23 command/23");
    // "between" is cut out of the middle of a word, while the "and" in "band" is not.
    EXPECT_EQ(tokens_of("xbetweeny"), "x/23 between/18 y/23");
    EXPECT_EQ(tokens_of("isnull (a, b)"), "isnull/28[a/23 ,/29 b/23]");
    // "in" keeps the bracket as a token of its own that holds the list; a call such as isnull
    // takes its arguments as direct children.
    EXPECT_EQ(tokens_of("x in (1, 2)"), "x/23 in/16 (/25[1/26 ,/29 2/26]");
    EXPECT_EQ(tokens_of("values(1)"), "values/31 (/25[1/26]");
    EXPECT_EQ(tokens_of("a not like b"), "a/23 not like/12 b/23");
    EXPECT_EQ(tokens_of("a is not null"), "a/23 is not/14 null/26");
    EXPECT_EQ(tokens_of("select 'It''s' from t"), "select/31 It's/26 from/23 t/23");
    EXPECT_EQ(tokens_of("N'abc'"), "abc/26");
    EXPECT_EQ(tokens_of("1e+5 2.5e-3"), "1e+5/26 2.5e-3/26");
    EXPECT_EQ(tokens_of("-- only\n/* comments */"), "");
    EXPECT_EQ(tokens_of("name[x] db.[tab]"), "name/23 [x]/23 db.[tab]/23");
    EXPECT_EQ(tokens_of("cast(x as int)"), "cast/28[x/23 as/29 int/32]");
    EXPECT_EQ(tokens_of("X'abc'"), "!语法错误,在第1行,第2栏:x");
    EXPECT_EQ(tokens_of("(a"), "!括号不对称!");
    EXPECT_EQ(tokens_of("a)"), "!缺少左括号,在第1行,第2栏");
    EXPECT_EQ(tokens_of("'abc"), "!字符引号不对称,行:1列:1");
    // a literal over two lines keeps the line break unless its first part is blank
    EXPECT_EQ(tokens_of("'ab\ncd'"), "ab\r\ncd/26");
    // The first line holds only blanks after the quote, so they are kept but the break is dropped.
    EXPECT_EQ(tokens_of("'  \ncd'"), "  cd/26");
    // bind parameters of SQL texts: one parameter, both tokens read ":p"
    EXPECT_EQ(tokens_of("where a = :p and b = :p", 1), "where/23 a/23 =/8 :p/23 and/20 b/23 =/8 :p/23");
}

TEST(ScriptLexer, PositionsOfTokens)
{
    rvs::Tfun_rec entry;
    entry.object = std::make_unique<rvs::Tuser_fun>();
    rvs::Tuser_fun* o = entry.object.get();
    o->entry = &entry;
    o->source_text = "set @a = 'x'\n  and (b)";
    // Filled by hand, so it must match source_text line for line.
    o->source_lines = QStringList{"set @a = 'x'", "  and (b)"};
    rvs::lex_object(o);
    std::string pos;
    // Only the top level is walked: b is a child of "(", which leaves six positions for seven
    // tokens.
    for (rvs::Tstatement_rec* t = o->tokens->next; t; t = t->next)
        pos += rvs::token_pos_text(t).toStdString() + " ";
    // words: the column after their last character; operators: their last
    // character; literals and "(": their first
    EXPECT_EQ(pos, "第1行4栏 第1行7栏 第1行8栏 第1行10栏 第2行5栏 第2行7栏 ");
    o->entry = nullptr;
}

} // namespace
