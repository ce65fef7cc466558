/*
 * Reads the time-clock layouts and runs form actions with their errors caught. card_kinds and
 * read_card_format work through the one dataset Dm_Data->dbs and close it before setting a new
 * command, so a result another caller still had open there is lost. Without a data module they
 * give an empty list or false. The two column arrays run in step: index i names the start and the
 * length of the same part.
 */
#include "forms/card_common.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers_fields.h"

#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "platform/value/value.h"

#include <exception>

const char* const card_begin_columns[7] = {"beg_id_no", "beg_yyyy", "beg_mm", "beg_dd",
                                           "beg_hr", "beg_ms", "beg_machine_no"};
const char* const card_length_columns[7] = {"id_no_len", "yyyy_len", "mm_len", "dd_len",
                                            "hr_len", "ms_len", "machine_no_len"};

std::unique_ptr<rv::IniFile> open_card_format_ini()
{
    // Both folders are joined by plain concatenation, so they must end in a separator.
    const QString folder = ini_path.isEmpty() ? exe_path + QStringLiteral("ini/") : ini_path;
    return std::make_unique<rv::IniFile>(folder + QStringLiteral("carddata_format.ini"));
}

QStringList card_kinds()
{
    QStringList kinds;
    if (!Dm_Data)
        return kinds;
    rv::ClientDataset& dbs = Dm_Data->dbs;
    dbs.close();
    dbs.setCommandText(QStringLiteral("select machine_nm from c_carddata_format order by machine_nm"));
    List_set_stringswithtable(QString(), dbs, kinds, QString());
    return kinds;
}

bool read_card_format(const QString& machine_nm, Tcard_format_row& row)
{
    if (!Dm_Data)
        return false;
    rv::ClientDataset& dbs = Dm_Data->dbs;
    dbs.close();
    // The name is bound, never spliced into the text.
    dbs.setCommandText(QStringLiteral("select * from c_carddata_format where machine_nm=:machine_nm"));
    dbs.params().setValue(QStringLiteral("machine_nm"), machine_nm);
    dbs.open();
    // Runs on each way out, the early false and exceptions included, so the shared dataset is not
    // left open.
    struct Closer {
        rv::ClientDataset& ds;
        ~Closer() { ds.close(); }
    } closer{dbs};
    if (dbs.recordCount() != 1)
        return false;
    auto number = [&dbs](const char* name) {
        rv::Field* f = dbs.fieldByName(QString::fromLatin1(name));
        return f->isNull() ? 0 : f->asInteger();
    };
    row.data_type = number("data_type");
    row.beg_line = number("beg_line");
    for (int i = 0; i < 7; ++i) {
        row.begins[i] = number(card_begin_columns[i]);
        row.lengths[i] = number(card_length_columns[i]);
    }
    return true;
}

// An Abort ends the action without a message. Exceptions that do not derive from std::exception
// pass through to the caller.
void guarded_call(const std::function<void()>& action)
{
    try {
        action();
    } catch (const rv::Abort&) {
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
}
