#pragma once
// The log's detail rows at every width their values go in at, written
// through the data module's log part and read back from the log database:
// one table of cases for the embedded engine and for a server alike.
//
// Sets of detail rows whose longest old and new values stand on each side of
// every width the values go in at, and past them all (a text too long for any,
// one too long even for the engine's text slot), in every pairing; values of
// ASCII, Chinese and four-byte characters, empty ones among long ones, and
// sets whose old values are all empty. Every value is read back from the log
// as it was logged, an empty one empty and never null; and every set went in
// whole at one call: the one-by-one insert, which would redo a set the
// database refused, is made to refuse everything here, so that such a set
// shows as rows missing.

#include "core/dataform_services.h"
#include "core/globals.h"
#include "core/oplog.h"
#include "platform/data/clientdataset.h"
#include "platform/db/connection.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <vector>

namespace testsupport {

// A text of exactly `units` UTF-16 units, all of one kind of character
// (0 ASCII, 1 Chinese, 2 four-byte characters, two units each, an odd unit
// made up by a letter), told apart by seed in its first character.
inline QString text_in_units(int units, int kind, int seed)
{
    QString s;
    for (int i = 0; s.size() < units; ++i) {
        if (kind == 1)
            s += QChar(char16_t(0x4E00 + (seed * 7 + i) % 2000));
        else if (kind == 2 && s.size() + 2 <= units) {
            const char32_t c = char32_t(0x1F600 + (seed + i) % 64);
            s += QString::fromUcs4(&c, 1);
        }
        else
            s += QChar(char16_t(u'a' + (seed + i) % 26));
    }
    return s;
}

// The changes of table "07" (a key and a text) whose log rows fill those
// sets, written as an edit at log level 3 (the master row, then the details)
// in one transaction of the log connection, committed; then every detail row
// the log database holds past those it held before, read back in order over
// the same connection and compared with what was logged. The session globals
// (the level, the user, the system) are the caller's.
inline void log_every_width_and_read_back(TDm_log& log, rv::db::Connection& log_db, Ttable_property_base& table)
{
    rv::ClientDataset ds;
    ds.addFieldDef("REC_ID", rv::FieldType::Integer);
    ds.addFieldDef("TXT", rv::FieldType::String, 40000);
    ds.createDataSet();
    ds.fieldByName("REC_ID")->setProviderFlags(rv::ProviderFlags(rv::ProviderFlag::InUpdate) | rv::ProviderFlag::InWhere
                                               | rv::ProviderFlag::InKey);
    struct Table_reset {
        Ttable_property_base& table;
        ~Table_reset() { table.client_dataset = nullptr; }
    } reset{table};
    table.table_no = "07";
    table.client_dataset = &ds;

    const std::vector<int> lengths{0, 1, 32, 33, 128, 129, 448, 449, 12000};
    // A set is eight rows of two detail rows (the key and the text): its
    // first row has the set's longest values, the others shorter ones down
    // to empty.
    auto length_in_set = [](int longest, int row) { return row == 0 ? longest : longest * (7 - row) / 8; };
    struct Change {
        QString old_value, new_value;
    };
    std::vector<Change> changes;
    int seed = 0;
    for (const int old_longest : lengths)
        for (const int new_longest : lengths) {
            const int kind = int(changes.size() / 8) % 3;
            for (int row = 0; row < 8; ++row) {
                Change c{text_in_units(length_in_set(old_longest, row), kind, ++seed),
                         text_in_units(length_in_set(new_longest, row), kind, ++seed)};
                if (c.old_value.isEmpty() && c.new_value.isEmpty())
                    c.new_value = QStringLiteral("x"); // a change, and so a row of the log
                changes.push_back(c);
            }
        }
    for (int i = 0; i < int(changes.size()); ++i)
        ds.appendRecord({i + 1, changes[size_t(i)].old_value});
    ds.mergeChangeLog();
    ds.first();
    for (const Change& c : changes) {
        ds.edit();
        ds.fieldByName("TXT")->setValue(c.new_value);
        ds.post();
        ds.next();
    }
    QList<std::array<QString, 3>> logged;
    for (int i = 0; i < int(changes.size()); ++i) {
        const QString id = QString::number(i + 1);
        logged.append({"REC_ID", id, id});
        logged.append({"TXT", changes[size_t(i)].old_value, changes[size_t(i)].new_value});
    }
    // Added rows: every old value of their sets empty.
    int next_id = int(changes.size());
    for (const int new_longest : lengths) {
        if (new_longest == 0)
            continue;
        for (int row = 0; row < 8; ++row) {
            const QString id = QString::number(++next_id);
            const QString v = text_in_units(std::max(1, length_in_set(new_longest, row)), next_id % 3, ++seed);
            ds.appendRecord({next_id, v});
            logged.append({"REC_ID", QString(), id});
            logged.append({"TXT", QString(), v});
        }
    }
    ASSERT_EQ(logged.size() % 16, 0) << "the rows must fill their sets";
    log.cmd_logd.setSql(QStringLiteral("INSERT INTO P_SYS_LOGD (LOG_ID) VALUES (NULL)"));

    // The log database may hold rows already (a demo's): those after them are this write's.
    const qlonglong before = log_db.scalar(QStringLiteral("SELECT COALESCE(MAX(LOG_SEQ), 0) FROM P_SYS_LOGD")).toLongLong();
    log_db.startTransaction();
    log.write_sys_logm(3, "101", &table, nullptr, "edit");
    const QString log_id = last_log_id;
    log.write_sys_logd(3, "101", &table, nullptr, "edit");
    log_db.commit();
    ASSERT_FALSE(log_id.isEmpty()) << "the master row was not written";

    rv::db::Statement st(&log_db);
    st.setSql(QStringLiteral("SELECT FIELD_NAME, OLD_VALUE, NEW_VALUE, LOG_ID, TABLE_NO FROM P_SYS_LOGD "
                             "WHERE LOG_SEQ > %1 ORDER BY LOG_SEQ")
                  .arg(before));
    st.execute();
    int n = 0, wrong = 0;
    // a value told by its length and ends, for a message
    auto shown = [](const QString& v) { return QStringLiteral("%1 units %2…%3").arg(v.size()).arg(v.left(3), v.right(3)); };
    while (st.fetch()) {
        ASSERT_LT(n, logged.size());
        const std::array<QString, 3>& e = logged[n];
        for (const int col : {1, 2}) {
            if (st.isNull(col)) {
                if (++wrong <= 5)
                    ADD_FAILURE() << "row " << n << " " << e[0].toStdString() << ": value " << col << " is null";
                continue;
            }
            const QString got = st.value(col).toString();
            if (got != e[size_t(col)] && ++wrong <= 5)
                ADD_FAILURE() << "row " << n << " " << e[0].toStdString() << ": value " << col << " reads "
                              << shown(got).toStdString() << ", logged " << shown(e[size_t(col)]).toStdString();
        }
        EXPECT_EQ(st.value(0).toString(), e[0]) << n;
        EXPECT_EQ(st.value(3).toString(), log_id) << n;
        EXPECT_EQ(st.value(4).toString(), "07") << n;
        ++n;
    }
    EXPECT_EQ(n, logged.size()) << "sets of rows are missing";
    EXPECT_EQ(wrong, 0);
}

} // namespace testsupport
