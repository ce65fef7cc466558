// Bill types with the user's rights, coding rules and the user-logo cache.

#include "shell/session_lists.h"
#include "shell/dataset_helpers.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/login_checks.h"
#include "core/query_params.h"

#include "platform/data/sqlquery.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <QHash>
#include <QRegularExpression>

#include <exception>

namespace {

using shell_data::relation_count;
using shell_data::text_of;

// A table or column name spliced into a statement: a plain identifier only.
bool is_plain_identifier(const QString& name)
{
    // Names cannot be bound as statement parameters, so they are checked here before being spliced
    // in. Empty names, blanks, quotes and dotted names such as "ord.code" are refused. The
    // expression is static so that it is compiled once.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    return re.match(name).hasMatch();
}

// The digits text plus one, exactly (any length); empty when the text is not
// made of digits only.
QString digits_plus_one(const QString& text)
{
    if (text.isEmpty())
        return QString();
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    // Adds by hand from the last digit, as on paper, so long texts cannot overflow an integer.
    // "0099" turns its two nines into zeros, raises the next digit to give "0100", and returns
    // "100". "99" runs off the front with "00" and gets a 1 prepended: "100".
    QString s = text;
    int i = s.size() - 1;
    while (i >= 0) {
        if (s[i] == QLatin1Char('9')) {
            s[i] = QLatin1Char('0');
            --i;
        } else {
            s[i] = QChar(s[i].unicode() + 1);
            break;
        }
    }
    if (i < 0)
        s.prepend(QLatin1Char('1'));
    // The number as IntToStr writes it: no leading zeros.
    int lead = 0;
    while (lead < s.size() - 1 && s[lead] == QLatin1Char('0'))
        ++lead;
    return s.mid(lead);
}

// Cutting of field and variable segments: a length of 0 or less keeps the
// text (less its last -length characters); a start of 0 or less keeps the
// last length characters; otherwise length characters from start (1-based).
QString cut_segment(const QString& text, int start, int length)
{
    // For "ABCDE": length 0 keeps all of it, length -2 gives "ABC", start 0 with length 3 gives
    // "CDE", start 2 with length 3 gives "BCD". The qMax matters because QString::left returns the
    // whole text for a negative count; cutting 5 characters off "ABC" must give an empty text.
    if (length <= 0)
        return length < 0 ? text.left(qMax(0, int(text.size()) + length)) : text;
    if (start <= 0)
        return text.right(length);
    return text.mid(start - 1, length);
}

} // namespace

// --- bill types ----------------------------------------------------------------------

Tbill_property_rec* TSession_lists::find_bill_property(const QString& bill_type) const
{
    return rec_find(bill_types.get(), &Tbill_property_rec::bill_type, bill_type.trimmed());
}

// Trims the type just as find_bill_property does, so both reach the same record, and marks the
// record as reloaded whether it was found or newly added. The result is null when there is no
// list.
Tbill_property_rec* TSession_lists::get_bill_property(const QString& bill_type)
{
    Tbill_property_rec* rec = rec_get(bill_types.get(), &Tbill_property_rec::bill_type, bill_type.trimmed());
    if (rec)
        rec->reloaded = true;
    return rec;
}

void TSession_lists::free_bill_types()
{
    bill_types.reset();
}

// Collects the user's rights from the system database first, then walks the bill types of the
// business database and joins the two in memory by type. Records are updated in place or added,
// not removed, so a type that has vanished from the view keeps its record. Without the table CMSMQ
// nothing is touched.
void TSession_lists::load_bill_types()
{
    if (!Dm_Data || !bill_types)
        return;
    rv::ClientDataset& erp = Dm_Data->dbs;
    if (relation_count(erp, QStringLiteral("SELECT count(*) from RDB$RELATIONS where RDB$RELATION_NAME='CMSMQ' "))
        == 0)
        return;

    struct Rights {
        bool query, edit, check, uncheck;
    };
    QHash<QString, Rights> rights; // by trimmed, lower-cased bill type
    rv::ClientDataset& sys = Dm_Data->dbs_sys;
    sys.close();
    sys.setCommandText(QStringLiteral("select b.bill_type, b.can_query,b.can_edit,b.can_check,b.can_uncheck from "
                                      "p_bill_purview b WHERE sys_id=:sys_id AND user_no=:user_no "));
    sys.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
    sys.params().setValue(QStringLiteral("user_no"), cur_user_no);
    sys.open();
    for (sys.first(); !sys.eof(); sys.next()) {
        // Lower-cased here and again at the lookup below, so that "Po" in one database and "PO" in
        // the other still meet.
        const QString key = rv::column_text(sys, QStringLiteral("bill_type")).toLower();
        if (rights.contains(key))
            continue; // the first row of a type counts
        rights.insert(key, {rv::yes_no(rv::column_text(sys, QStringLiteral("can_query")), Qt::CaseInsensitive),
                            rv::yes_no(rv::column_text(sys, QStringLiteral("can_edit")), Qt::CaseInsensitive),
                            rv::yes_no(rv::column_text(sys, QStringLiteral("can_check")), Qt::CaseInsensitive),
                            rv::yes_no(rv::column_text(sys, QStringLiteral("can_uncheck")), Qt::CaseInsensitive)});
    }
    sys.close();

    bool any_serial = false;
    erp.close();
    erp.setCommandText(QStringLiteral("  SELECT a.*   FROM V_CMSMQ a  order by a.bill_class,a.bill_type"));
    erp.open();
    try {
        const bool has_serial = erp.findField(QStringLiteral("is_serial")) != nullptr;
        for (erp.first(); !erp.eof(); erp.next()) {
            Tbill_property_rec* rec = get_bill_property(text_of(erp, QStringLiteral("bill_type")));
            rec->bill_class = text_of(erp, QStringLiteral("bill_class"));
            rec->code_type = text_of(erp, QStringLiteral("code_type"));
            rec->can_edit_price = text_of(erp, QStringLiteral("can_edit_price")).toUpper();
            rec->is_size = rv::yes_no(rv::column_text(erp, QStringLiteral("is_size")), Qt::CaseInsensitive);
            rec->can_print_uncheck = rv::yes_no(rv::column_text(erp, QStringLiteral("can_print_uncheck")), Qt::CaseInsensitive);
            rec->can_uncheck_print = rv::yes_no(rv::column_text(erp, QStringLiteral("can_uncheck_print")), Qt::CaseInsensitive);
            rec->can_print_double = rv::yes_no(rv::column_text(erp, QStringLiteral("can_print_double")), Qt::CaseInsensitive);
            // A type without user_limit is open to everybody, and rows in the rights table do not
            // matter for it. A limited type takes its rights from the user's row, and a user
            // without a row gets none. All four flags are set on each path, so nothing remains
            // from an earlier load or user.
            if (!rv::yes_no(rv::column_text(erp, QStringLiteral("user_limit")), Qt::CaseInsensitive)) {
                rec->can_query = rec->can_edit = rec->can_check = rec->can_uncheck = true;
            } else {
                const auto it = rights.constFind(rec->bill_type.toLower());
                if (it != rights.constEnd()) {
                    rec->can_query = it->query;
                    rec->can_edit = it->edit;
                    rec->can_check = it->check;
                    rec->can_uncheck = it->uncheck;
                } else {
                    rec->can_query = rec->can_edit = rec->can_check = rec->can_uncheck = false;
                }
            }
            rec->has_limit = rv::yes_no(rv::column_text(erp, QStringLiteral("has_limit")), Qt::CaseInsensitive);
            rec->bar_no = rv::column_text(erp, QStringLiteral("bar_no"));
            if (has_serial)
                rec->is_serial = rv::yes_no(rv::column_text(erp, QStringLiteral("is_serial")), Qt::CaseInsensitive);
            // Copies of the session's value at this moment. money_digits has to be set before the
            // bill types are loaded, and a later change does not reach these records by itself.
            rec->amount_digits = money_digits;
            rec->amount_digits2 = money_digits;
            any_serial = any_serial || rec->is_serial;
        }
    } catch (...) {
        erp.close();
        throw;
    }
    erp.close();

    // The CMSNX data is opened only when at least one type uses serial numbers. A failure is shown
    // but not raised, since the bill types themselves are complete by now.
    if (any_serial) {
        try {
            Dm_Data->dbc_cmsnx.close();
            Dm_Data->dbc_cmsnx.open();
        } catch (const std::exception& e) {
            Dm_Data->dbc_cmsnx.close();
            rv::msg::error(QStringLiteral("打开CMSNX出错:") + rv::error_text(e));
        }
    }
}

// --- coding rules --------------------------------------------------------------------

void TSession_lists::free_code_rules()
{
    code_rules.reset();
}

// Errors are swallowed, so a failure while reading leaves a shorter list and does not stop the
// caller. The records are appended without a search for existing ones, because one rule has
// several segments; loading twice into the same list would repeat each segment in the built codes.
void TSession_lists::load_code_rules()
{
    if (!Dm_Data || !code_rules)
        return;
    rv::ClientDataset& ds = Dm_Data->dbs;
    try {
        if (relation_count(ds, QStringLiteral("SELECT count(*) from RDB$RELATIONS where RDB$RELATION_NAME= 'CMSMM' "))
            == 0)
            return;
        // The sort order matters: build_rule_code joins the segments in list order, so mm002
        // decides where each one stands in the code.
        ds.setCommandText(QStringLiteral("select * from cmsmm order by mm001, mm002"));
        ds.open();
        // Columns the table does not have leave their member at the record's default.
        const bool has[5] = {ds.findField(QStringLiteral("mm001")) != nullptr,
                             ds.findField(QStringLiteral("mm003")) != nullptr,
                             ds.findField(QStringLiteral("mm004")) != nullptr,
                             ds.findField(QStringLiteral("mm005")) != nullptr,
                             ds.findField(QStringLiteral("mm006")) != nullptr};
        for (ds.first(); !ds.eof(); ds.next()) {
            auto rec = std::make_unique<Tcode_rec>();
            if (has[0])
                rec->rule = text_of(ds, QStringLiteral("mm001"));
            if (has[1])
                rec->seg_kind = text_of(ds, QStringLiteral("mm003"));
            if (has[2])
                rec->seg_value = text_of(ds, QStringLiteral("mm004"));
            if (has[3])
                rec->seg_start = ds.findField(QStringLiteral("mm005"))->asInteger();
            if (has[4])
                rec->seg_length = ds.findField(QStringLiteral("mm006"))->asInteger();
            code_rules->push_back(std::move(rec));
        }
    } catch (...) {
        // What was read so far stays.
    }
    // Closing is tried apart from the reading, so that it also happens after a read error, and its
    // own failure is ignored.
    try {
        ds.close();
    } catch (...) {
    }
}

// Appends one segment after another to code, which is also the prefix for a later sequence
// segment. Take "PO", yyyy, mm and a sequence of length 4 in May 2024: the prefix is "PO202405",
// and with "PO2024050012" as the largest code the result is "PO2024050013". code is cleared first,
// so it must not be the same string as rule, field or table. After an exception it may hold a
// partial code.
void TSession_lists::build_rule_code(const QString& rule, rv::Dataset* dataset, QString& code,
                                     const QString& field, const QString& table)
{
    code.clear();
    if (!code_rules)
        return;
    // The rule name is compared exactly as given, without trimming. A name that matches no segment
    // leaves code empty and raises nothing.
    for (const auto& seg : *code_rules) {
        if (seg->rule != rule)
            continue;
        // Field segments without a dataset and segments of an unknown kind
        // add nothing.
        QString text;
        const QString kind = seg->seg_kind.trimmed();
        if (kind == QLatin1String("1")) {
            text = seg->seg_value.trimmed();
        } else if (kind == QLatin1String("2")) {
            if (dataset) {
                const QString name = seg->seg_value.trimmed();
                const rv::Field* f = dataset->findField(name);
                if (!f)
                    throw rv::DataError(QStringLiteral("编码原则设置错误,字段不存在:") + name);
                text = cut_segment(f->asString().trimmed(), seg->seg_start, seg->seg_length);
            }
        } else if (kind == QLatin1String("3")) {
            const QString what = seg->seg_value.trimmed().toLower();
            // Dates come from session_clock, not from the computer's clock directly. The fixed
            // layout "2024-05-31" puts the year at 0, the month at 5 and the day at 8.
            const QString today = session_clock.toString(QStringLiteral("yyyy-MM-dd"));
            if (what == QLatin1String("yyyy")) {
                text = today.mid(0, 4);
            } else if (what == QLatin1String("mm")) {
                text = today.mid(5, 2);
            } else if (what == QLatin1String("dd")) {
                text = today.mid(8, 2);
            } else if (what == QLatin1String("no")) {
                // Only a sequence segment needs field and table, so they are checked here; a rule
                // without one can be built with both empty.
                if (!is_plain_identifier(field) || !is_plain_identifier(table))
                    throw rv::DataError(QStringLiteral("编码原则设置错误,字段名或表名无效:") + table
                                        + QLatin1Char('.') + field);
                if (!Dm_Data)
                    throw rv::DataError(QStringLiteral("编码原则设置错误,没有连接业务数据库"));
                // Length of the code built so far. It serves both as the prefix length in the
                // query and as the place where the number starts in the largest code, so only
                // segments standing before the sequence separate one number range from another.
                const int n = int(code.size());
                // The rule's rows are taken first, inside the caller's open
                // transaction (the save's): a second user drawing by the
                // same rule waits here until the first one's codes are
                // committed or undone, instead of reading the same largest
                // code. The first one's commit ends that wait with an update
                // conflict; the statement run again in this read-committed
                // transaction sees the committed rows and takes them, so the
                // second user gets the next code instead of an engine error.
                if (Dm_Data->morvi_erp.inTransaction()) {
                    // The update sets MM001 to itself: no data changes, but the rows stay locked
                    // until the transaction ends. Without an open transaction this step is
                    // skipped, as there is none to hold the lock.
                    rv::db::Params lock;
                    lock.add(QStringLiteral("rule")).setValue(rule);
                    for (int tries = 1;; ++tries) {
                        try {
                            Dm_Data->morvi_erp.execute(QStringLiteral("update CMSMM set MM001 = MM001 where MM001 = ?"),
                                                       lock);
                            break;
                        } catch (const rv::db::DbError& e) {
                            // Only a conflict with another transaction is tried again. Any other
                            // error, or a conflict on the tenth try, goes to the caller.
                            if (tries >= 10 || !rv::db::is_concurrent_conflict(e.gdsCode()))
                                throw;
                        }
                    }
                }
                // On the business connection, so the caller's open transaction
                // (the save's) sees its own uncommitted codes.
                rv::SqlQuery q(&Dm_Data->morvi_erp);
                // This is the largest code in text order, which agrees with number order because
                // the numbers are padded to equal width: "0009" sorts before "0010", whereas "9"
                // would sort after "10".
                q.setSql(QStringLiteral("select max(coalesce(") + field + QStringLiteral(",'')) from ") + table
                         + QStringLiteral(" where left(") + field + QLatin1Char(',') + QString::number(n)
                         + QStringLiteral(")= :code_prefix"));
                q.params().setValue(QStringLiteral("code_prefix"), code);
                q.open();
                QString largest = q.fieldCount() > 0 && !q.isEmpty() ? q.field(0)->asString().trimmed() : QString();
                q.close();
                if (!largest.isEmpty())
                    largest = largest.mid(n);
                // No code with this prefix yet, or one that ends right after it: counting starts
                // from 0, so the first number is 1, written "0001" at length 4.
                if (largest.isEmpty())
                    largest = QStringLiteral("0");
                const QString next = digits_plus_one(largest);
                if (next.isEmpty()) {
                    // The rest of the largest code is not purely digits, for example "00A7", so it
                    // cannot be counted on. The number starts at 1 instead.
                    text = QStringLiteral("00000000000000000001");
                } else {
                    // Must come before the cut below. At length 4, "9999" is followed by "10000",
                    // and taking its last four characters would give "0000" and start the range
                    // over without notice.
                    if (seg->seg_length > 0 && next.size() > seg->seg_length)
                        throw rv::DataError(QStringLiteral("编码原则%1的流水号已超出%2位,无法生成新编码!")
                                                .arg(rule.trimmed())
                                                .arg(seg->seg_length));
                    text = QStringLiteral("00000000000000000000") + next;
                }
                // Cuts the zero-padded number to its width: with length 4, twenty zeros followed
                // by "13" become "0013". With a length of 0 or less the padding stays in full,
                // which makes 22 characters for "13".
                if (seg->seg_length > 0)
                    text = text.right(seg->seg_length);
            } else {
                // Any other word names a system parameter, looked up in lower case. An unknown
                // name raises an error showing it as written in the rule, so a misspelt rule does
                // not yield a code with a gap.
                if (!is_sys_param(what))
                    throw rv::DataError(QStringLiteral("编码原则设置错误,变量不存在:") + seg->seg_value.trimmed());
                text = cut_segment(sys_param_value(what).trimmed(), seg->seg_start, seg->seg_length);
            }
        }
        code += text;
    }
}

// --- user logos ------------------------------------------------------------------------

Tuser_rec* TSession_lists::find_user_logo(const QString& user_nm) const
{
    // The name is passed on as given, without the trimming that bill types get, here and in
    // get_user_logo alike.
    return rec_find(user_logos.get(), &Tuser_rec::user_nm, user_nm);
}

Tuser_rec* TSession_lists::get_user_logo(const QString& user_nm)
{
    return rec_get(user_logos.get(), &Tuser_rec::user_nm, user_nm);
}

// Destroys the cached records together with the list, so pointers obtained from find_user_logo or
// get_user_logo must not be used afterwards.
void TSession_lists::free_user_logos()
{
    user_logos.reset();
}
