// The texts of bound fields: dates, coded lists, hidden zeros and fields the
// user may not see, on a table of the business database made here.

#include "fixture.h"

namespace {

using dftest::DataFormTest;

class FieldTexts : public DataFormTest {
protected:
    void SetUp() override
    {
        DataFormTest::SetUp();
        make_table();
        form = open_form(program(QStringLiteral("991")));
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->created);
        ASSERT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        ds = form->dbc_m;
        ASSERT_EQ(ds->recordCount(), 3);
    }
    void make_table()
    {
        erp_exec(QStringLiteral(
            "CREATE TABLE DF_TEXTS (ID INTEGER NOT NULL PRIMARY KEY, D DATE, TS TIMESTAMP, D_FMT DATE, "
            "K VARCHAR(2), K_PLAIN VARCHAR(2), HZ_NUM NUMERIC(15,2), HZ_INT INTEGER, HZ_DBL DOUBLE PRECISION, "
            "SECRET VARCHAR(10), PIC BLOB SUB_TYPE 0)"));
        erp_exec(QStringLiteral("INSERT INTO DF_TEXTS VALUES (1, '2026-01-15', '2026-01-15 10:20:30', '2026-01-15', "
                                "'A', 'A', 0, 0, 0, 'abc', NULL)"));
        erp_exec(QStringLiteral("INSERT INTO DF_TEXTS VALUES (2, NULL, '2026-01-15 00:00:00', NULL, "
                                "'Z', 'B', 1234.5, 7, 0.25, NULL, NULL)"));
        erp_exec(QStringLiteral("INSERT INTO DF_TEXTS VALUES (3, '1899-12-30', '1899-12-30 00:00:00', NULL, "
                                "NULL, NULL, NULL, NULL, NULL, 'x', NULL)"));
        sys_exec(QStringLiteral("INSERT INTO P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, "
                                "TABLE_DESC, QUERY_SQL, ORDER_SQL, COL_NUM, CAN_INSERT, CAN_EDIT) VALUES (5, 991, '01', "
                                "'Y', 'DF_TEXTS', '文字', 'SELECT * FROM DF_TEXTS WHERE 1=1', 'ORDER BY ID', 2, 'Y', 'Y')"));
        int order = 0;
        auto field = [&](const char* no, const char* ctrl, const char* data, const char* hide_zero) {
            ++order;
            sys_exec(QStringLiteral("INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, "
                                    "FIELD_NM, CTRL_CLASS, DATA, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, VISIBLE, "
                                    "ENABLED, SHOW_LABEL, SHOW_COLUMN, HIDE_ZERO) VALUES (5, 991, '01', '%1', %2, '%1', "
                                    "'%3', '%4', 'Y', 'Y', 'Y', '%5', 'Y', 'Y', 'Y', 'Y', '%6')")
                         .arg(QString::fromLatin1(no))
                         .arg(order)
                         .arg(QString::fromLatin1(ctrl), QString::fromUtf8(data),
                              order == 1 ? QStringLiteral("Y") : QStringLiteral("N"), QString::fromLatin1(hide_zero)));
        };
        field("ID", "ct_edit", "", "N");
        field("D", "ct_date", "note=日期", "N");        // options without a format: the date texts
        field("TS", "ct_date", "note=时间", "N");
        field("D_FMT", "ct_date", "format=yyyy/mm/dd", "N"); // a format of its own
        field("K", "ct_list", "A:甲;B:乙;;", "N");
        field("K_PLAIN", "ct_list", "A;B", "N");       // plain items: the value itself
        field("HZ_NUM", "ct_money", "format=#,##0.00", "Y");
        field("HZ_INT", "ct_edit", "", "Y");
        field("HZ_DBL", "ct_edit", "", "Y");
        field("SECRET", "ct_edit", "", "N");
        field("PIC", "ct_blob", "", "N");
        // SECRET and PIC are in a group closed to users without a right row;
        // a group's row names its field in any case.
        sys_exec(QStringLiteral("INSERT INTO P_FGROUP_M (SYS_ID, FGROUP_NO, FGROUP_NM, FGROUP_TYPE) "
                                "VALUES (5, 'G991', '保密', 'N')"));
        for (const char* f : {"SECRET", "pic"})
            sys_exec(QStringLiteral("INSERT INTO P_FGROUP_D (SYS_ID, FGROUP_NO, PROGRAM_NO, TABLE_NO, FIELD_NO) "
                                    "VALUES (5, 'G991', 991, '01', '%1')")
                         .arg(QString::fromLatin1(f)));
    }
    QString text(int row, const char* field)
    {
        ds->first();
        for (int i = 1; i < row; ++i)
            ds->next();
        return ds->fieldByName(QString::fromLatin1(field))->displayText();
    }

    TF_dbchild* form = nullptr;
    rv::ClientDataset* ds = nullptr;
};

TEST_F(FieldTexts, ShownTextsByRow)
{
    struct Case {
        const char* field;
        const char* row1;
        const char* row2;
        const char* row3;
    };
    const Case cases[] = {
        // Dates: no time part, date only; with one, date and time; null and zero: empty.
        {"D", "2026-01-15", "", ""},
        {"TS", "2026-01-15 10:20:30", "2026-01-15", ""},
        {"D_FMT", "2026/01/15", "", ""},
        // Coded items: code and name; a code not in the list and null as they are.
        {"K", "A:甲", "Z", ""},
        {"K_PLAIN", "A", "B", ""},
        // Zero hidden; the display format kept for the rest.
        {"HZ_NUM", "", "1,234.50", ""},
        {"HZ_INT", "", "7", ""},
        {"HZ_DBL", "", "0.25", ""},
        // A field of a closed group shows "*", whatever the value.
        {"SECRET", "*", "*", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(text(1, c.field), QString::fromUtf8(c.row1));
        EXPECT_EQ(text(2, c.field), QString::fromUtf8(c.row2));
        EXPECT_EQ(text(3, c.field), QString::fromUtf8(c.row3));
    }
}

TEST_F(FieldTexts, ClosedFieldsAreNotWrittenBackAndBlobsHidden)
{
    rv::Field* secret = ds->fieldByName(QStringLiteral("SECRET"));
    rv::Field* pic = ds->fieldByName(QStringLiteral("PIC"));
    EXPECT_FALSE(secret->providerFlags().testFlag(rv::ProviderFlag::InUpdate));
    EXPECT_TRUE(secret->visible());
    EXPECT_FALSE(pic->visible());
    EXPECT_FALSE(form->get_field_property(QStringLiteral("01"), QStringLiteral("PIC"))->show_column);
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("D"))->providerFlags().testFlag(rv::ProviderFlag::InUpdate));
}

TEST_F(FieldTexts, DateTextsAreParsedOnInput)
{
    ds->first();
    rv::Field* d = ds->fieldByName(QStringLiteral("D"));
    rv::Field* ts = ds->fieldByName(QStringLiteral("TS"));
    // The current table's dataset takes edits only in an editing state.
    set_edit_state(form, es_modify);
    ds->edit();
    d->setText(QStringLiteral("2026/02/03"));
    EXPECT_EQ(d->asDateTime().date(), QDate(2026, 2, 3));
    ts->setText(QStringLiteral("2026-02-03 08:09:10"));
    EXPECT_EQ(ts->asDateTime(), QDateTime(QDate(2026, 2, 3), QTime(8, 9, 10)));
    EXPECT_EQ(ts->displayText(), QStringLiteral("2026-02-03 08:09:10"));
    d->setText(QStringLiteral("  "));
    EXPECT_TRUE(d->isNull());
    // Text that is no date reaches the field, which refuses it.
    EXPECT_THROW(d->setText(QStringLiteral("明天")), std::exception);
    ds->cancel();
    EXPECT_EQ(text(1, "D"), QStringLiteral("2026-01-15"));
}

} // namespace
