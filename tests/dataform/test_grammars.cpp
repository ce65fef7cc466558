// The option grammars, select texts and small pure rules of the data form.

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"
#include "dataform/records.h"

#include "core/globals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One row of the grammar table: the text and control class that go in, and the lists that must
// come out. The expected items and options are compared only when lists is true, so on a row with
// lists false they say nothing.
struct FieldDataCase {
    const char* data;
    const char* ctrl_class;
    QStringList items;
    QStringList options;
    bool coded;
    bool lists; // option and item lists exist
};

// Each FieldDataCase runs as a test of its own, so a failing row does not keep the later ones from
// running.
class FieldData : public ::testing::TestWithParam<FieldDataCase> {};

TEST_P(FieldData, ItemsAndOptions)
{
    const FieldDataCase& c = GetParam();
    const Tfield_data d = parse_field_data(QString::fromUtf8(c.data), QString::fromLatin1(c.ctrl_class));
    // These two checks have to be ASSERTs, since the lists are dereferenced below; a missing list
    // must end the case here rather than crash it.
    ASSERT_EQ(d.items != nullptr, c.lists);
    ASSERT_EQ(d.options != nullptr, c.lists);
    if (c.lists) {
        EXPECT_EQ(*d.items, c.items);
        EXPECT_EQ(*d.options, c.options);
    }
    // This flag is checked even when no lists exist.
    EXPECT_EQ(d.items_coded, c.coded);
}

// Traced on the first row: the double semicolon ends the items, so A:甲 and B:乙 become A=甲 and B=乙,
// and what follows is split into the options format=0.00 and select_no=12. Where the class has no
// items, the text goes to the options, and a bare yyyy-mm-dd gets the key format. An empty text
// gives no lists for ct_edit, but two empty ones for ct_blob and ct_vimg.
INSTANTIATE_TEST_SUITE_P(
    Grammar, FieldData,
    ::testing::Values(
        FieldDataCase{"A:甲;B:乙;;format=0.00;select_no=12", "ct_list",
                      {QStringLiteral("A=甲"), QStringLiteral("B=乙")},
                      {QStringLiteral("format=0.00"), QStringLiteral("select_no=12")}, true, true},
        // A radio group keeps code=name pairs but does not show them coded.
        FieldDataCase{"A:甲;B:乙;;", "ct_rgroup", {QStringLiteral("A=甲"), QStringLiteral("B=乙")}, {}, false, true},
        FieldDataCase{"yyyy-mm-dd", "ct_edit", {}, {QStringLiteral("format=yyyy-mm-dd")}, false, true},
        FieldDataCase{"A;B", "ct_list", {QStringLiteral("A"), QStringLiteral("B")}, {}, false, true},
        FieldDataCase{"1;0;=", "ct_check", {}, {QStringLiteral("1"), QStringLiteral("0")}, false, true},
        FieldDataCase{"X:一;Y:二", "ct_list", {QStringLiteral("X=一"), QStringLiteral("Y=二")}, {}, true, true},
        // An option without a value adds nothing; trailing separators are dropped.
        FieldDataCase{"format=;select_no=3;", "ct_edit", {}, {QStringLiteral("select_no=3")}, false, true},
        FieldDataCase{"", "ct_edit", {}, {}, false, false},
        FieldDataCase{"", "ct_blob", {}, {}, false, true},
        FieldDataCase{"", "ct_vimg", {}, {}, false, true}));

TEST(TableData, CommaSeparatedTrimmedItems)
{
    // Blanks are trimmed around each item, and the empty piece between the two commas is dropped
    // instead of becoming an empty entry. So 4 pieces give 3 items.
    EXPECT_EQ(parse_table_data(QStringLiteral(" mastersource=dsr_M , masterfields=DOC_NO,,insert=y ")),
              QStringList({QStringLiteral("mastersource=dsr_M"), QStringLiteral("masterfields=DOC_NO"),
                           QStringLiteral("insert=y")}));
    // A null text gives an empty list, so a caller can loop over the result without a check of its
    // own.
    EXPECT_TRUE(parse_table_data(QString()).isEmpty());
}

TEST(CheckValues, TwoOptionLinesOrYN)
{
    // One record goes through the three steps. It starts without options, which gives the default
    // pair Y and N.
    TField_property_rec f;
    EXPECT_EQ(check_values(&f), std::make_pair(QStringLiteral("Y"), QStringLiteral("N")));
    // The list is moved out of the parse result into the record. The text 1;0;= leaves the two
    // options 1 and 0, as in the FieldData rows, and they become the pair in that order.
    f.options = std::move(parse_field_data(QStringLiteral("1;0;="), QStringLiteral("ct_check")).options);
    EXPECT_EQ(check_values(&f), std::make_pair(QStringLiteral("1"), QStringLiteral("0")));
    // Three name=value entries are not taken for a pair of values, so the result falls back to Y
    // and N although options are present.
    f.options = std::move(parse_field_data(QStringLiteral("format=x;a=1;b=2"), QStringLiteral("ct_check")).options);
    EXPECT_EQ(check_values(&f), std::make_pair(QStringLiteral("Y"), QStringLiteral("N")));
}

TEST(CtrlClasses, ControlPrefixes)
{
    // These prefixes are not those of Tctrl_class in every case: ct_rgroup and et_label give dedt_
    // here, while the class table in the next test has dgrp_ and lb_ for them. Neither source can
    // simply replace the other.
    const std::pair<const char*, const char*> cases[] = {
        {"ct_list", "dcmb_"}, {"ct_check", "dck_"}, {"ct_memo", "dmm_"}, {"ct_img", "dimg_"},
        {"ct_blob", "img_"},  {"ct_vimg", "img_"},  {"ct_vblob", "dedt_"}, {"ct_edit", "dedt_"},
        {"ct_rgroup", "dedt_"}, {"et_label", "dedt_"}, {" CT_List ", "dcmb_"}, {"", "dedt_"},
    };
    for (const auto& [code, prefix] : cases)
        EXPECT_EQ(ctrl_type_prefix(QString::fromLatin1(code)), QString::fromLatin1(prefix)) << code;
}

// What the grid, the value help and the picture fields learn of each class;
// words are matched without regard to case or surrounding blanks.
TEST(CtrlClasses, WhatEachClassIs)
{
    using rv::EditorKind;
    // An expected class record, with its flags packed into two strings of letters; a letter that
    // is absent means the flag must be false.
    struct Case {
        const char* word;
        CtrlKind kind;
        const char* prefix;
        EditorKind column_editor;
        const char* help;  // v value help, r reference, b button
        const char* blob;  // p picture, d document, x picture box
    };
    // Besides the plain words, the rows hold the same words with blanks, a trailing tab and mixed
    // case, which must give the same class. ct_date has no kind of its own and ends as Edit, as
    // the empty word does.
    const Case cases[] = {
        {"ct_list", CtrlKind::List, "dcmb_", EditorKind::List, "", ""},
        {"ct_rgroup", CtrlKind::RadioGroup, "dgrp_", EditorKind::List, "", ""},
        {"ct_check", CtrlKind::Check, "dck_", EditorKind::Check, "", ""},
        {"ct_memo", CtrlKind::Memo, "dmm_", EditorKind::Button, "", ""},
        {"ct_img", CtrlKind::ImageEditor, "dimg_", EditorKind::Image, "", "p"},
        {"ct_blob", CtrlKind::BlobPicture, "img_", EditorKind::Button, "", "dx"},
        {"ct_vimg", CtrlKind::Picture, "img_", EditorKind::Plain, "", "px"},
        {"ct_vblob", CtrlKind::Document, "dedt_", EditorKind::Plain, "", "d"},
        {"ct_button", CtrlKind::Button, "dedt_", EditorKind::Button, "vrb", ""},
        {"ct_mask", CtrlKind::Mask, "dedt_", EditorKind::Plain, "vr", ""},
        {"ct_money", CtrlKind::Money, "dedt_", EditorKind::Currency, "v", ""},
        {"ct_calc", CtrlKind::Calc, "dedt_", EditorKind::Plain, "", ""},
        {"ct_relate", CtrlKind::Relate, "dedt_", EditorKind::Plain, "", ""},
        {"et_label", CtrlKind::Label, "lb_", EditorKind::Plain, "", ""},
        {" CT_VIMG ", CtrlKind::Picture, "img_", EditorKind::Plain, "", "px"},
        {"Ct_Button", CtrlKind::Button, "dedt_", EditorKind::Button, "vrb", ""},
        {"ct_date", CtrlKind::Edit, "dedt_", EditorKind::Plain, "", ""},
        {"ct_edit", CtrlKind::Edit, "dedt_", EditorKind::Plain, "", ""},
        {"", CtrlKind::Edit, "dedt_", EditorKind::Plain, "", ""},
        {"ct_money\t", CtrlKind::Money, "dedt_", EditorKind::Currency, "v", ""},
        {"CT_LIST", CtrlKind::List, "dcmb_", EditorKind::List, "", ""},
        {" ct_check", CtrlKind::Check, "dck_", EditorKind::Check, "", ""},
        {"ct_edit ", CtrlKind::Edit, "dedt_", EditorKind::Plain, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const Tctrl_class& cls = ctrl_class_of(QString::fromLatin1(c.word));
        // The letter searched for must never be the zero character, because strchr finds the
        // terminator in any string and the flag would look set.
        const auto has = [](const char* flags, char f) { return std::strchr(flags, f) != nullptr; };
        EXPECT_EQ(cls.kind, c.kind);
        EXPECT_EQ(cls.prefix, QString::fromLatin1(c.prefix));
        EXPECT_EQ(cls.column_editor, c.column_editor);
        EXPECT_EQ(cls.value_help, has(c.help, 'v'));
        EXPECT_EQ(cls.help_reference, has(c.help, 'r'));
        EXPECT_EQ(cls.help_button, has(c.help, 'b'));
        EXPECT_EQ(cls.picture, has(c.blob, 'p'));
        EXPECT_EQ(cls.document, has(c.blob, 'd'));
        EXPECT_EQ(cls.picture_box, has(c.blob, 'x'));
        // In these rows blob() is true as soon as one of the three letters p, d or x is given, so
        // ct_vblob with only the document flag counts as well.
        EXPECT_EQ(cls.blob(), c.blob[0] != 0);
        // The word of a kind must lead back to that kind. Edit is left out because ct_date,
        // ct_edit and the empty word all end there, so it has no single word to return to.
        if (c.kind != CtrlKind::Edit) {
            EXPECT_EQ(ctrl_class_of(ctrl_class_word(c.kind)).kind, c.kind);
        }
    }
    // Edit answers with an empty word, which ctrl_class_of reads as Edit again.
    EXPECT_TRUE(ctrl_class_word(CtrlKind::Edit).isEmpty());
}

TEST(LabelCaption, FirstHash13BreaksTheLine)
{
    // The mark is the three characters #13 as written in the text, not a carriage return. Only the
    // first one is replaced, so a second stays visible in the caption.
    EXPECT_EQ(label_caption(QStringLiteral("含税#13单价")), QStringLiteral("含税\n单价"));
    EXPECT_EQ(label_caption(QStringLiteral("a#13b#13c")), QStringLiteral("a\nb#13c"));
    EXPECT_EQ(label_caption(QStringLiteral("单价")), QStringLiteral("单价"));
}

TEST(ScriptText, NoSelectOrTextBeforeIt)
{
    // An empty text is not a script although it holds no SELECT. Otherwise the first word decides:
    // blanks and line ends before SELECT do not count, while a DECLARE before it makes the text a
    // script.
    EXPECT_FALSE(is_script_text(QString()));
    EXPECT_FALSE(is_script_text(QStringLiteral("SELECT * FROM T")));
    EXPECT_FALSE(is_script_text(QStringLiteral("  \r\nSELECT * FROM T")));
    EXPECT_TRUE(is_script_text(QStringLiteral("EXEC P_LIST")));
    EXPECT_TRUE(is_script_text(QStringLiteral("DECLARE @A INT SELECT * FROM T")));
}

TEST(RangeCondition, IncludedAndExcludedRules)
{
    // The flag of each pair is true for an excluded rule. Without rules the result is empty, so no
    // condition arises.
    EXPECT_EQ(range_condition({}), QString());
    // An included rule gives two blanks and its brackets, an excluded one a blank, not and its
    // brackets, with or between them. The blanks are part of the compared text. compose_table_sql
    // puts brackets around rang_sql; without them an or would break out of the chain of and
    // conditions.
    EXPECT_EQ(range_condition({{QStringLiteral("A=1"), false}, {QStringLiteral("B=2"), true}}),
              QStringLiteral("  (A=1) or  not (B=2)"));
    EXPECT_EQ(range_condition({{QStringLiteral("B=2"), true}}), QStringLiteral(" not (B=2)"));
    // A blank rule is skipped before the joining, so no stray or is left in front of the next one.
    EXPECT_EQ(range_condition({{QStringLiteral("  "), false}, {QStringLiteral("C=3"), false}}),
              QStringLiteral("  (C=3)"));
}

TEST(StartupKeys, SqlAndSqlDigitsWithAValue)
{
    // Three of the seven entries count: sql, sql3 and SQL7. Letters or a minus after sql rule an
    // entry out, sql12 has only blanks for a value, and is_color is another key.
    const QStringList data = {QStringLiteral("sql=update a set b=1"), QStringLiteral("sqlx=no"),
                              QStringLiteral("sql3=update c set d=2"), QStringLiteral("sql-1=no"),
                              QStringLiteral("sql12=  "), QStringLiteral("SQL7=x"), QStringLiteral("is_color=Y")};
    const auto keys = startup_statement_keys(data);
    // The size is asserted before the elements are indexed. The keys come in the order of the data
    // and keep their own spelling, so SQL7 is not turned to lower case.
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys[0].first, QStringLiteral("sql"));
    EXPECT_EQ(keys[0].second, QStringLiteral("update a set b=1"));
    EXPECT_EQ(keys[1].first, QStringLiteral("sql3"));
    EXPECT_EQ(keys[2].first, QStringLiteral("SQL7"));
}

TEST(ProgramVars, AtLinesSubstituted)
{
    // The entry @KIND=my_kind ties the mark @KIND to the variable my_kind. @none has no value and
    // x=1 no leading mark, and neither changes the text.
    const QStringList data = {QStringLiteral("@KIND=my_kind"), QStringLiteral("@none"), QStringLiteral("x=1")};
    // The lookup gets the name to the right of the equals sign and returns 'A' with its quotes.
    // That text goes into the statement as it is, so a variable has to bring its own quotes. Both
    // @kind and @KIND are replaced.
    auto var = [](const QString& name) { return name == QLatin1String("my_kind") ? QStringLiteral("'A'") : QString(); };
    EXPECT_EQ(expand_program_vars(QStringLiteral("select * from t where k=@kind and j=@KIND"), data, var),
              QStringLiteral("select * from t where k='A' and j='A'"));
    EXPECT_EQ(expand_program_vars(QStringLiteral("no vars"), data, var), QStringLiteral("no vars"));
}

// --- select texts ---------------------------------------------------------------

std::unique_ptr<Ttable_property_rec> table_with(const QString& query)
{
    // The caller owns the record. The tests below keep the pointer in a local variable and work
    // through a reference to it, so the owner has to outlive that reference.
    auto t = std::make_unique<Ttable_property_rec>();
    t->table_no = QStringLiteral("01");
    t->table_name = QStringLiteral("T_ORDER");
    t->query_sql = query;
    return t;
}

TEST(SelectText, ConditionsInOrderWithAndWithoutParamsAndOrder)
{
    // The query has to end in a WHERE clause such as WHERE 1=1, because conditions are only
    // appended, each with and in front of it.
    auto tp = table_with(QStringLiteral("SELECT * FROM T_ORDER WHERE 1=1"));
    Ttable_property_rec& t = *tp;
    t.param_sql = QStringLiteral("P=:P");
    t.master_where = QStringLiteral("M=1");
    t.params_where = QStringLiteral("Q=2");
    t.rang_sql = QStringLiteral("  (R=3)");
    t.extra_where = QStringLiteral("E=4");
    t.order_sql = QStringLiteral("ORDER BY X");
    // The first flag lets param_sql in and the second the order text. The whole string is
    // compared, so the two blanks before the first condition and the order of the conditions are
    // part of what is fixed here.
    EXPECT_EQ(compose_table_sql(t, true, true).sql,
              QStringLiteral("SELECT * FROM T_ORDER WHERE 1=1  and (P=:P) and (M=1) and (Q=2) and (  (R=3)) "
                             "and (E=4) ORDER BY X"));
    // With both flags false, P=:P and ORDER BY X drop out and the other four conditions keep their
    // order.
    EXPECT_EQ(compose_table_sql(t, false, false).sql,
              QStringLiteral("SELECT * FROM T_ORDER WHERE 1=1 and (M=1) and (Q=2) and (  (R=3)) and (E=4)"));
    // Blank conditions add nothing.
    auto barep = table_with(QStringLiteral("SELECT * FROM T_ORDER WHERE 1=1"));
    Ttable_property_rec& bare = *barep;
    // A condition of blanks is treated like an empty one; otherwise the text would end in an empty
    // pair of brackets, which is not valid SQL.
    bare.master_where = QStringLiteral("  ");
    EXPECT_EQ(compose_table_sql(bare, true, false).sql, QStringLiteral("SELECT * FROM T_ORDER WHERE 1=1"));
}

TEST(SelectText, CrLfBecomesOneBlank)
{
    auto tp = table_with(QStringLiteral("SELECT *\r\nFROM T_ORDER\r\nWHERE 1=1"));
    Ttable_property_rec& t = *tp;
    t.order_sql = QStringLiteral("ORDER\r\nBY X");
    // Each CR LF pair becomes one blank, in the query as well as in the order text. The two blanks
    // before ORDER are part of the expected text when no condition precedes it.
    EXPECT_EQ(compose_table_sql(t, false, true).sql, QStringLiteral("SELECT * FROM T_ORDER WHERE 1=1  ORDER BY X"));
}

TEST(SelectText, OwnRecordsConditionIsBoundOnce)
{
    auto tp = table_with(QStringLiteral("SELECT * FROM T_ORDER WHERE 1=1"));
    Ttable_property_rec& t = *tp;
    t.master_where = QStringLiteral("K=1");
    // The quote and the comment mark in this name would change the statement if it were pasted
    // into the text.
    const QString name = QStringLiteral("O'Brien' or 1=1 --");
    add_creator_where(t, name);
    // The second call must add nothing: a repeated condition would show in master_where, a
    // repeated value in params.
    add_creator_where(t, name);
    // The condition is joined to what master_where already holds, and the column carries the table
    // name, which keeps it unambiguous in a query over several tables.
    EXPECT_EQ(t.master_where, QStringLiteral("K=1 and T_ORDER.CREATOR=:RV_CREATOR_NM"));
    const Tselect_text s = compose_table_sql(t, false, false);
    // The text holds only the parameter's name; the value travels beside it in params, unchanged.
    EXPECT_FALSE(s.sql.contains(QStringLiteral("Brien")));
    ASSERT_EQ(s.params.size(), 1u);
    EXPECT_EQ(s.params[0].first, QStringLiteral("RV_CREATOR_NM"));
    EXPECT_EQ(s.params[0].second.toString(), name);
}

TEST(SelectText, ScriptTableWithCompiledScriptGivesNoText)
{
    auto tp = table_with(QStringLiteral("EXEC P_LIST"));
    Ttable_property_rec& t = *tp;
    t.is_script = true;
    // is_script alone does not stop the text from being composed. Only once script_obj is set as
    // well does sql come back empty, so an empty sql is a valid answer and not a sign of failure.
    EXPECT_FALSE(compose_table_sql(t, true, true).sql.isEmpty());
    t.script_obj = std::make_shared<int>(1);
    EXPECT_TRUE(compose_table_sql(t, true, true).sql.isEmpty());
}

TEST(Lookups, FieldNumberWithTablePrefixAndCase)
{
    Tfield_list fields;
    // The same field number is put into two tables, 02 first, so a search that ignored the table
    // would return the wrong record for 01.
    add_field_property(&fields, QStringLiteral("02"), QStringLiteral("QTY"));
    add_field_property(&fields, QStringLiteral("01"), QStringLiteral("QTY"));
    // The part up to the dot is not compared, so T.QTY finds QTY. The checks compare addresses,
    // which shows that the record itself is returned and not an equal one.
    EXPECT_EQ(find_field_property(&fields, QStringLiteral("02"), QStringLiteral("T.QTY")), fields[0].get());
    EXPECT_EQ(find_field_property(&fields, QStringLiteral("01"), QStringLiteral("qty")), fields[1].get());
    EXPECT_EQ(find_field_property(&fields, QStringLiteral("03"), QStringLiteral("QTY")), nullptr);
    // A missing list is answered like a field that is not there.
    EXPECT_EQ(find_field_property(nullptr, QStringLiteral("01"), QStringLiteral("QTY")), nullptr);
    // Find-or-add returns the existing record.
    EXPECT_EQ(add_field_property(&fields, QStringLiteral("02"), QStringLiteral("qty")), fields[0].get());
    // The size is still two: QTY and qty in table 02 are one field.
    EXPECT_EQ(fields.size(), 2u);
    // Numbered fields and names beyond ASCII, looked for in any case.
    for (const char* no : {"F01", "F02", "F1A", "F1b", "金额1", "ÄRA"})
        add_field_property(&fields, QStringLiteral("02"), QString::fromUtf8(no));
    struct Case {
        const char* table;
        const char* looked_for;
        const char* found; // the record's number, "" for none
    };
    // Near misses matter as much as hits: F0 must not match F01 by its beginning, F1C must not
    // match F1A or F1b, and F01 exists in table 02 but not in 01. Folding of case has to reach
    // beyond ASCII, as äRA and ÄRA show.
    const Case cases[] = {
        {"02", "f02", "F02"},   {"02", "F01", "F01"}, {"02", "f1a", "F1A"}, {"02", "F1B", "F1b"},
        {"02", "F03", ""},      {"02", "F1C", ""},    {"02", "金额1", "金额1"}, {"02", "金额2", ""},
        {"02", "äRA", "ÄRA"},   {"02", "T.f01", "F01"}, {"01", "F01", ""},   {"02", "F0", ""},
    };
    for (const Case& c : cases) {
        const TField_property_rec* f =
            find_field_property(&fields, QString::fromLatin1(c.table), QString::fromUtf8(c.looked_for));
        // A null QString equals an empty one, so an empty entry in the found column matches a
        // record that is absent.
        EXPECT_EQ(f ? f->field_no : QString(), QString::fromUtf8(c.found)) << c.table << ' ' << c.looked_for;
    }
    // The function takes the owning pointer itself and leaves it null, which is why a second call
    // finds nothing to free.
    std::unique_ptr<Tfield_list> owned = std::make_unique<Tfield_list>();
    free_field_properties(owned);
    free_field_properties(owned); // twice is harmless
    EXPECT_EQ(owned, nullptr);
}

TEST(Lookups, NewTableRecordDefaults)
{
    Ttable_list tables;
    Ttable_property_rec* t = add_table_property(&tables, QStringLiteral("01"));
    // The three cross and printed rights start out granted, while can_insert starts out refused.
    EXPECT_TRUE(t->can_cross_edit);
    EXPECT_TRUE(t->can_cross_query);
    EXPECT_TRUE(t->can_edit_printed);
    EXPECT_EQ(t->col_num, 1);
    EXPECT_FALSE(t->can_insert);
    // Adding a table number that exists returns the record already there, with the same address.
    EXPECT_EQ(add_table_property(&tables, QStringLiteral("01")), t);
    // The address is only compared and never followed. A value written to dataset must also be
    // seen as client_dataset through the base type, or code that works with the base would hold
    // another dataset.
    t->dataset = reinterpret_cast<rv::ClientDataset*>(0x10);
    EXPECT_EQ(static_cast<Ttable_property_base*>(t)->client_dataset, t->dataset);
    // The made-up address is removed before the list goes away, so nothing can take it for a real
    // dataset during clean-up.
    t->dataset = nullptr;
}

} // namespace
