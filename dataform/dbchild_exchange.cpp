// The data exchange file: a form writes all its rows to a binary file of the
// program's own and another installation of the same program reads them back.
//
// The file carries the writer's statement texts, but they are framing only:
// the importing form builds its statements from its own table records and
// binds every value, so a file cannot bring SQL of its own. Every count and
// length is checked against the bytes left before anything is allocated, and
// the whole import runs in one transaction: a damaged file or a failing row
// leaves the database as it was.

#include "dataform/dbchild.h"
#include "dataform/exchange_file.h"

#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "platform/data/datapacket.h"
#include "platform/db/connection.h"
#include "platform/sys/error.h"
#include "platform/sys/file_put.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_codec.h"

#include <QApplication>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>

namespace {

const QByteArray separator_bytes = QByteArrayLiteral("^&^");

QString corrupt_text()
{
    return QStringLiteral("导入的数据格式被损坏!");
}

[[noreturn]] void raise_corrupt()
{
    throw rv::Error(corrupt_text());
}

// Reads the file with every length checked against what is left of it.
class Exchange_reader {
public:
    explicit Exchange_reader(QIODevice& in) : m_in(in), m_size(in.size()) {}
    qint64 left() const { return m_size - m_in.pos(); }
    QByteArray take(qint64 n)
    {
        if (n < 0 || n > left())
            raise_corrupt();
        const QByteArray b = m_in.read(n);
        if (b.size() != n)
            raise_corrupt();
        return b;
    }
    qint64 int64() { return qFromLittleEndian<qint64>(take(8).constData()); }
    double float64()
    {
        const quint64 bits = qFromLittleEndian<quint64>(take(8).constData());
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A length no larger than cap and than the bytes left.
    qint64 length(qint64 cap)
    {
        const qint64 n = int64();
        if (n < 0 || n > cap || n > left())
            raise_corrupt();
        return n;
    }
    void separator()
    {
        if (take(3) != separator_bytes)
            raise_corrupt();
    }

private:
    QIODevice& m_in;
    qint64 m_size;
};

void write_all(QIODevice& out, const QByteArray& bytes)
{
    if (out.write(bytes) != bytes.size())
        throw rv::Error(QStringLiteral("写入文件失败:") + out.errorString());
}

void write_int64(QIODevice& out, qint64 v)
{
    char b[8];
    qToLittleEndian<qint64>(v, b);
    write_all(out, QByteArray(b, 8));
}

void write_float64(QIODevice& out, double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    char b[8];
    qToLittleEndian<quint64>(bits, b);
    write_all(out, QByteArray(b, 8));
}

// A text with its length: int64 L, S, the text, S.
void write_framed_text(QIODevice& out, const QString& text)
{
    const QByteArray bytes = rv::to_gb18030(text);
    write_int64(out, bytes.size());
    write_all(out, separator_bytes);
    write_all(out, bytes);
    write_all(out, separator_bytes);
}

QString read_framed_text(Exchange_reader& in)
{
    const qint64 n = in.length(exchange_max_text);
    in.separator();
    const QString text = rv::from_gb18030(in.take(n));
    in.separator();
    return text;
}

// The two bytes of a table number as the file holds them.
QByteArray table_no_bytes(const QString& table_no)
{
    QByteArray b = table_no.left(2).toLatin1();
    while (b.size() < 2)
        b.append(' ');
    return b;
}

// Days since 30 December 1899, the time of day as the fraction.
double ole_date(const QDateTime& t)
{
    static const QDate base(1899, 12, 30);
    const QDateTime when = t.isValid() ? t : QDateTime::currentDateTime();
    return double(base.daysTo(when.date())) + when.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime from_ole_date(double d)
{
    static const QDate base(1899, 12, 30);
    if (!(d > -700000.0 && d < 3000000.0)) // also refuses NaN
        return QDateTime();
    const qint64 days = qint64(std::floor(d));
    const qint64 ms = qint64(std::llround((d - double(days)) * 86400000.0));
    return QDateTime(base.addDays(days), QTime(0, 0)).addMSecs(ms);
}

// An empty dataset with the data columns of another, to gather rows in.
std::unique_ptr<rv::ClientDataset> empty_copy(rv::Dataset* ds)
{
    auto acc = std::make_unique<rv::ClientDataset>();
    for (const rv::FieldDef& def : ds->fieldDefs())
        acc->addFieldDef(def.name, def.type, def.size, false, def.scale);
    acc->createDataSet();
    acc->setLogChanges(false);
    return acc;
}

void copy_current_row(rv::Dataset* from, rv::ClientDataset& to)
{
    const int n = int(from->fieldDefs().size());
    to.append();
    for (int i = 0; i < n; ++i)
        to.field(i)->setValue(from->field(i)->value());
    to.post();
}

// Puts rows into a form's dataset as rows already stored: no change log, no
// events of the form, no field hooks. Everything is restored afterwards.
void append_stored_rows(rv::ClientDataset* ds, rv::ClientDataset& rows)
{
    struct Saved {
        rv::Dataset::Event beforeInsert, afterInsert, onNewRecord, beforePost, afterPost, beforeScroll, afterScroll;
        std::vector<std::pair<std::function<void(rv::Field&)>, std::function<void(rv::Field&)>>> hooks;
        std::vector<bool> read_only;
        bool ds_read_only = false, log = true;
    } s;
    s.beforeInsert = std::exchange(ds->beforeInsert, nullptr);
    s.afterInsert = std::exchange(ds->afterInsert, nullptr);
    s.onNewRecord = std::exchange(ds->onNewRecord, nullptr);
    s.beforePost = std::exchange(ds->beforePost, nullptr);
    s.afterPost = std::exchange(ds->afterPost, nullptr);
    s.beforeScroll = std::exchange(ds->beforeScroll, nullptr);
    s.afterScroll = std::exchange(ds->afterScroll, nullptr);
    const QList<rv::Field*> fields = ds->fields();
    for (rv::Field* f : fields) {
        s.hooks.emplace_back(std::exchange(f->onValidate, nullptr), std::exchange(f->onChange, nullptr));
        s.read_only.push_back(f->readOnly());
        f->setReadOnly(false);
    }
    s.ds_read_only = ds->readOnly();
    s.log = ds->logChanges();
    ds->setReadOnly(false);
    ds->setLogChanges(false);
    const auto restore = [&] {
        ds->beforeInsert = s.beforeInsert;
        ds->afterInsert = s.afterInsert;
        ds->onNewRecord = s.onNewRecord;
        ds->beforePost = s.beforePost;
        ds->afterPost = s.afterPost;
        ds->beforeScroll = s.beforeScroll;
        ds->afterScroll = s.afterScroll;
        for (int i = 0; i < fields.size(); ++i) {
            fields[i]->onValidate = s.hooks[i].first;
            fields[i]->onChange = s.hooks[i].second;
            fields[i]->setReadOnly(s.read_only[i]);
        }
        ds->setReadOnly(s.ds_read_only);
        ds->setLogChanges(s.log);
    };
    try {
        for (rows.first(); !rows.eof(); rows.next()) {
            ds->append();
            for (rv::Field* from : rows.fields())
                if (rv::Field* to = ds->findField(from->fieldName()))
                    to->setValue(from->value());
            ds->post();
        }
    } catch (...) {
        if (ds->state() != rv::DatasetState::Browse)
            ds->cancel();
        restore();
        throw;
    }
    restore();
}

} // namespace

// --- statement texts -----------------------------------------------------------------------

Texchange_columns exchange_columns(rv::Dataset* dataset, const std::function<QString(const QString&)>& import_edit,
                                   const rv::Field* flag_field)
{
    Texchange_columns c;
    if (!dataset)
        return c;
    for (int i = 0; i < int(dataset->fieldDefs().size()); ++i) {
        rv::Field* f = dataset->field(i);
        const QString name = f->fieldName();
        const bool key = f->providerFlags().testFlag(rv::ProviderFlag::InWhere);
        if (key && f != flag_field)
            c.keys << name;
        if (!f->providerFlags().testFlag(rv::ProviderFlag::InUpdate))
            continue;
        if (import_edit && import_edit(name).trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
            continue;
        c.columns << name;
        if (!key)
            c.sets << name;
    }
    return c;
}

Texchange_texts exchange_texts(const QString& table_name, const Texchange_columns& c)
{
    Texchange_texts t;
    if (c.sets.isEmpty())
        return t;
    QStringList set_list, values, key_list;
    for (const QString& f : c.sets)
        set_list << f + QStringLiteral("=:") + f;
    for (const QString& f : c.columns)
        values << u':' + f;
    for (const QString& f : c.keys)
        key_list << f + QStringLiteral("=:") + f;
    t.update = QStringLiteral(" update ") + table_name + QStringLiteral(" set ") + set_list.join(u',');
    t.where = c.keys.isEmpty() ? QStringLiteral(" where 1=0") : QStringLiteral(" where ") + key_list.join(QStringLiteral(" and "));
    t.insert = QStringLiteral(" insert into ") + table_name + u'(' + c.columns.join(u',') + u')'
               + QStringLiteral(" values(") + values.join(u',') + u')';
    return t;
}

Texchange_statement exchange_statement(const QString& table_name, const Texchange_columns& c, int mode)
{
    Texchange_statement s;
    if (c.sets.isEmpty() || (mode == 1 && c.keys.isEmpty()))
        return s; // nothing to write: an update without keys matches no row
    // Parameters are named by position, so no name from the data reaches the text.
    QStringList all = c.columns;
    for (const QString& k : c.keys)
        if (!all.contains(k, Qt::CaseInsensitive))
            all << k;
    const auto param = [&](const QString& f) {
        return QStringLiteral(":P%1").arg(all.indexOf(f) + 1);
    };
    const QString t = rv::sqlIdentifier(table_name);
    QStringList set_list, cols, values, key_list;
    for (const QString& f : c.sets)
        set_list << rv::sqlIdentifier(f) + u'=' + param(f);
    for (const QString& f : c.columns) {
        cols << rv::sqlIdentifier(f);
        values << param(f);
    }
    for (const QString& f : c.keys)
        key_list << rv::sqlIdentifier(f) + u'=' + param(f);
    const QString insert = QStringLiteral("insert (") + cols.join(u',') + QStringLiteral(") values (")
                           + values.join(u',') + u')';
    if (c.keys.isEmpty()) {
        s.sql = QStringLiteral("insert into ") + t + u' ' + insert.mid(7);
    } else if (mode == 1) {
        s.sql = QStringLiteral("update ") + t + QStringLiteral(" set ") + set_list.join(u',')
                + QStringLiteral(" where ") + key_list.join(QStringLiteral(" and "));
    } else {
        s.sql = QStringLiteral("merge into ") + t + QStringLiteral(" using rdb$database on (")
                + key_list.join(QStringLiteral(" and ")) + u')';
        if (mode == 2)
            s.sql += QStringLiteral(" when matched then update set ") + set_list.join(u',');
        s.sql += QStringLiteral(" when not matched then ") + insert;
    }
    s.fields = all;
    return s;
}

QByteArray exchange_program_field(const QString& program_no)
{
    QByteArray b = program_no.trimmed().toLatin1().left(4);
    while (b.size() < 4)
        b.append(' ');
    return b;
}

std::function<void(TF_dbchild*)>& TF_dbchild::import_dialog()
{
    static std::function<void(TF_dbchild*)> show;
    return show;
}

// --- the form's file -----------------------------------------------------------------------

void TF_dbchild::write_separator()
{
    if (!data_file)
        throw rv::Error(corrupt_text());
    write_all(*data_file, separator_bytes);
}

void TF_dbchild::read_separator()
{
    if (!data_file)
        raise_corrupt();
    Exchange_reader in(*data_file);
    in.separator();
}

void TF_dbchild::close_data_file()
{
    if (data_file)
        data_file->close();
    data_file.reset();
}

bool TF_dbchild::form_is_empty()
{
    if (!table_props)
        return true;
    for (const auto& t : *table_props)
        if (t->dataset && t->dataset->active() && t->dataset->recordCount() > 0)
            return false;
    return true;
}

namespace {

// One table of the form as the export walks it.
struct Export_table {
    Ttable_property_rec* table = nullptr;
    Export_table* master = nullptr;
    std::vector<Export_table*> details;
    std::unique_ptr<rv::ClientDataset> rows;
};

void gather_rows(Export_table& t)
{
    rv::ClientDataset* ds = t.table->dataset;
    for (ds->first(); !ds->eof(); ds->next()) {
        copy_current_row(ds, *t.rows);
        for (Export_table* d : t.details)
            gather_rows(*d);
    }
}

} // namespace

bool TF_dbchild::export_data_file(const QString& file_name)
{
    close_data_file();
    // The file is written under a name of its own beside the target and
    // takes the target's name once whole: a file of that name that was
    // there before stays until then, and stays for good when the export is
    // stopped or fails.
    const QString part = file_name + QStringLiteral(".part");
    data_file = std::make_unique<QFile>(part);
    if (!data_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        data_file.reset();
        rv::msg::error(QStringLiteral("创建文件失败:") + file_name);
        return false;
    }
    // The rows are gathered in a step the user sees and can stop: stopped,
    // the file is not left half written.
    rv::LongStep step(QStringLiteral("正在导出:") + QFileInfo(file_name).fileName());
    // The tables with their masters, in table order.
    std::vector<std::unique_ptr<Export_table>> tables;
    std::vector<std::pair<rv::Dataset*, rv::Bookmark>> positions;
    std::vector<QWidget*> frozen;
    const auto restore = [&] {
        for (auto& [ds, mark] : positions)
            if (ds->active() && ds->bookmarkValid(mark))
                ds->gotoBookmark(mark);
        for (QWidget* w : frozen)
            w->setUpdatesEnabled(true);
    };
    try {
        if (table_props)
            for (const auto& t : *table_props)
                if (t->dataset && t->dataset->active()) {
                    auto e = std::make_unique<Export_table>();
                    e->table = t.get();
                    e->rows = empty_copy(t->dataset);
                    tables.push_back(std::move(e));
                }
        for (auto& e : tables) {
            rv::DataSource* source = e->table->dataset->masterSource();
            if (!source)
                continue;
            for (auto& m : tables)
                if (m->table->data_source == source || (source->dataset() == m->table->dataset))
                    e->master = m.get();
            if (!e->master)
                throw rv::Error(QStringLiteral("未找到父数据!"));
            e->master->details.push_back(e.get());
        }
        qint64 rows_total = 0;
        for (auto& e : tables) {
            e->table->dataset->checkBrowseMode();
            if (!e->master) {
                rows_total += e->table->dataset->recordCount();
                positions.emplace_back(e->table->dataset, e->table->dataset->bookmark());
            }
            if (e->table->grid && e->table->grid->updatesEnabled()) {
                e->table->grid->setUpdatesEnabled(false);
                frozen.push_back(e->table->grid);
            }
        }
        QIODevice& out = *data_file;
        // Header.
        write_int64(out, 1);
        write_all(out, exchange_program_field(program ? program->program_no : QString()));
        write_float64(out, ole_date(session_clock));
        const QByteArray user = rv::to_gb18030(cur_user_nm);
        write_int64(out, user.size());
        write_all(out, user);
        const QByteArray host = rv::to_gb18030(cur_host_ip);
        write_int64(out, host.size());
        write_all(out, host);

        // Table section: the writer's statement texts, in table order.
        write_int64(out, qint64(tables.size()));
        for (auto& e : tables) {
            Ttable_property_rec* t = e->table;
            const Texchange_columns c = exchange_columns(
                t->dataset,
                [&](const QString& f) {
                    TField_property_rec* rec = get_field_property(t->table_no, f);
                    return rec ? rec->can_import_edit : QString();
                },
                t->flag_field);
            const Texchange_texts texts = exchange_texts(t->table_name, c);
            if (!c.sets.isEmpty() && c.keys.isEmpty())
                rv::msg::warning(QStringLiteral("该表未指定关键字段，只能导入时只能以新增方式，表编号:") + t->table_no);
            write_all(out, table_no_bytes(t->table_no));
            write_separator();
            write_framed_text(out, texts.update);
            write_framed_text(out, texts.where);
            write_framed_text(out, texts.insert);
        }

        // Rows: each table without master, depth first through its details.
        qint64 rows_done = 0;
        for (auto& e : tables) {
            if (e->master)
                continue;
            rv::ClientDataset* ds = e->table->dataset;
            for (ds->first(); !ds->eof(); ds->next()) {
                copy_current_row(ds, *e->rows);
                for (Export_table* d : e->details)
                    gather_rows(*d);
                step.tick(++rows_done, rows_total);
            }
        }
        step.refuse_stop();
        const std::function<void(Export_table&)> write_block = [&](Export_table& e) {
            const QByteArray packet = e.rows->saveToBytes(false);
            write_all(out, table_no_bytes(e.table->table_no));
            write_separator();
            write_int64(out, packet.size());
            write_separator();
            write_all(out, packet);
            write_separator();
            for (Export_table* d : e.details)
                write_block(*d);
        };
        for (auto& e : tables)
            if (!e->master && e->rows->recordCount() > 0)
                write_block(*e);
        if (!data_file->flush())
            throw rv::Error(QStringLiteral("写入文件失败:") + data_file->errorString());
        close_data_file();
        if (!rv::put_in_place(part, file_name))
            throw rv::Error((QFile::exists(file_name) ? QStringLiteral("无法替换文件:") : QStringLiteral("写入文件失败:"))
                            + file_name);
    } catch (const std::exception& e) {
        // No half-written file is left to be imported.
        data_file.reset();
        QFile::remove(part);
        restore();
        if (!dynamic_cast<const rv::Abort*>(&e))
            rv::msg::error(rv::error_text(e));
        return false;
    }
    restore();
    return true;
}

bool TF_dbchild::read_data_file_header(const QString& file_name, QString& header, QString& error)
{
    error.clear();
    header.clear();
    close_data_file();
    if (!QFileInfo(file_name).isFile()) {
        error = QStringLiteral("传入的文件不存在:") + file_name;
        return false;
    }
    data_file = std::make_unique<QFile>(file_name);
    if (!data_file->open(QIODevice::ReadOnly)) {
        error = QStringLiteral("打开文件失败:") + file_name + u' ' + data_file->errorString();
        data_file.reset();
        return false;
    }
    try {
        Exchange_reader in(*data_file);
        in.int64(); // the version
        const QByteArray writer = in.take(4);
        if (writer != exchange_program_field(program ? program->program_no : QString())) {
            error = QStringLiteral("数据来源不一致!");
            close_data_file();
            return false;
        }
        const QDateTime when = from_ole_date(in.float64());
        const QString user = rv::from_gb18030(in.take(in.length(exchange_max_text)));
        const QString host = rv::from_gb18030(in.take(in.length(exchange_max_text)));
        header = QStringLiteral("导出时间:") + when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u'\r'
                 + QStringLiteral("导出用户:") + user + u'\r' + QStringLiteral("导出电脑:") + host + u'\r'
                 + QStringLiteral("文件名称:") + file_name;
    } catch (const std::exception& e) {
        error = rv::error_text(e);
        header.clear();
        close_data_file();
        return false;
    }
    return true;
}

bool TF_dbchild::import_data_file(bool show, int mode, Texchange_outcome* outcome)
{
    Texchange_outcome counted;
    if (outcome)
        *outcome = {};
    const auto refuse = [&](const QString& text) {
        close_data_file();
        rv::msg::error(text);
        return false;
    };
    if (!data_file || !data_file->isOpen())
        return refuse(QStringLiteral("没有打开要导入的文件!"));
    if (mode < 0 || mode > 2)
        return refuse(QStringLiteral("[方式]不能为空!"));
    if (!can_import)
        return refuse(QStringLiteral("你没有该模块的导入权限!"));
    if (mode != 1 && !can_insert)
        return refuse(QStringLiteral("你没有该模块的新增权限,不能以该方式导入!"));
    if (mode != 0 && !can_edit)
        return refuse(QStringLiteral("你没有该模块的修改权限,不能以该方式导入!"));
    if (db_read_only)
        return refuse(QStringLiteral("当前数据库为只读模块,不进行相关操作!"));
    if (!Dm_Data)
        return refuse(QStringLiteral("数据库没有连接!"));
    rv::db::Connection& db = Dm_Data->morvi_erp;
    if (db.inTransaction())
        return refuse(QStringLiteral("当前有未完成的事务,不能导入!"));

    // A document checked before the import is changed by no row of the
    // file (as the record cycle refuses it): a row that would stops the
    // import, and nothing of the file stays.
    QStringList links;
    QSet<QString> checked;
    try {
        checked = checked_documents(links);
    } catch (const std::exception& e) {
        return refuse(rv::error_text(e));
    }
    Ttable_property_rec* const header = get_table_property(QStringLiteral("01"));

    // The rows go in in one transaction, in a step the user sees and can
    // stop: stopped, none of them stays.
    rv::LongStep step(QStringLiteral("正在导入:") + QFileInfo(data_file->fileName()).fileName());
    std::vector<QWidget*> frozen;
    if (table_props)
        for (const auto& t : *table_props)
            if (t->grid && t->grid->updatesEnabled()) {
                t->grid->setUpdatesEnabled(false);
                frozen.push_back(t->grid);
            }
    const qint64 file_size = data_file->size();
    const auto restore = [&] {
        for (QWidget* w : frozen)
            w->setUpdatesEnabled(true);
        close_data_file();
        // The last block's rows are of no use once applied.
        dbc_update->close();
    };

    // The statement of each table named in the file, built from this form's records.
    struct Import_table {
        Ttable_property_rec* table = nullptr;
        Texchange_statement statement;
        std::unique_ptr<rv::db::Statement> prepared;
        std::unique_ptr<rv::ClientDataset> shown; // rows for the form (show flag)
    };
    std::map<QString, Import_table> entries;
    const auto form_table = [&](const QByteArray& no) {
        const QString table_no = QString::fromLatin1(no);
        Ttable_property_rec* t = find_table_property(table_props.get(), table_no);
        if (!t || !t->dataset || !t->dataset->active() || table_no_bytes(t->table_no) != no)
            throw rv::Error(QStringLiteral("导入出错，存在无效的表编号:") + table_no.trimmed());
        return t;
    };
    // A table's statement, from this form's records; made for the table of
    // every block, whether or not the file's table section lists it, so no
    // block's rows get past the check of its fields.
    const auto entry_for = [&](Ttable_property_rec* t) -> Import_table& {
        Import_table& e = entries[t->table_no];
        if (e.table)
            return e;
        e.table = t;
        const Texchange_columns c = exchange_columns(
            t->dataset,
            [&](const QString& f) {
                TField_property_rec* rec = get_field_property(t->table_no, f);
                return rec ? rec->can_import_edit : QString();
            },
            t->flag_field);
        // A check is the checker's to give or take back: the file carries
        // no flow's status, checker, date or remark into the table.
        Texchange_columns kept = c;
        for (Tcheck_property_rec* flow : check_flows()) {
            if (flow->table != t || flow->is_spec)
                continue;
            for (const QString& name :
                 {flow->check_field, flow->check_user_field, flow->check_date_field, flow->check_memo}) {
                if (name.isEmpty() || kept.keys.contains(name, Qt::CaseInsensitive))
                    continue;
                kept.columns.removeIf([&](const QString& f) { return f.compare(name, Qt::CaseInsensitive) == 0; });
                kept.sets.removeIf([&](const QString& f) { return f.compare(name, Qt::CaseInsensitive) == 0; });
            }
        }
        e.statement = exchange_statement(t->table_name, kept, mode);
        return e;
    };
    // The rows kept for the form (show) stay until the end, besides the
    // block being applied: together they keep to the bound of one block.
    qint64 shown_bytes = 0;
    qint64 shown_rows = 0;
    try {
        Exchange_reader in(*data_file);
        const qint64 n = in.int64();
        // The smallest entry: number, separator, three empty texts.
        constexpr qint64 min_entry = 2 + 3 + 3 * (8 + 3 + 3);
        if (n < 0 || n > exchange_max_tables || n * min_entry > in.left())
            raise_corrupt();
        for (qint64 i = 0; i < n; ++i) {
            const QByteArray no = in.take(2);
            Ttable_property_rec* t = form_table(no);
            in.separator();
            for (int k = 0; k < 3; ++k)
                read_framed_text(in); // the writer's texts: framing only
            entry_for(t);
        }

        db.startTransaction();
        while (in.left() > 0) {
            // How far through the file: a block's rows move the bar across
            // the bytes the block takes.
            const qint64 block_start = data_file->pos();
            const QByteArray no = in.take(2);
            Ttable_property_rec* t = form_table(no);
            in.separator();
            const qint64 size = in.length(in.left() - 6);
            in.separator();
            const QByteArray packet = in.take(size);
            in.separator();
            Import_table* e = &entry_for(t);
            // The fields and the memory the rows take are known from the
            // packet's head: a packet that lacks a field, or whose rows would
            // not fit, is refused before any row is built.
            rv::DataPacket::Head head;
            try {
                head = rv::DataPacket::headOf(packet);
            } catch (const rv::DataError&) {
                raise_corrupt();
            }
            if (!e->statement.sql.isEmpty() && head.rows > 0)
                for (const QString& f : e->statement.fields)
                    if (std::none_of(head.fields.begin(), head.fields.end(), [&](const rv::PacketField& p) {
                            return p.def.name.compare(f, Qt::CaseInsensitive) == 0;
                        }))
                        throw rv::Error(QStringLiteral("导入的数据缺少栏位:") + f + QStringLiteral(",表编号:")
                                        + t->table_no);
            if (head.builtBytes > rv::DataPacket::maxBuiltBytes)
                throw rv::Error(QStringLiteral("导入的数据过大:表编号 %1 的 %2 条记录需要约 %3 MB 内存,超过上限 %4 MB")
                                    .arg(t->table_no)
                                    .arg(head.rows)
                                    .arg(head.builtBytes >> 20)
                                    .arg(rv::DataPacket::maxBuiltBytes >> 20));
            if (show && shown_bytes + 2 * head.builtBytes > rv::DataPacket::maxBuiltBytes)
                throw rv::Error(QStringLiteral("导入的数据过大:显示数据要留下文件的全部记录,到表编号 %1 为止的 %2 条记录"
                                               "需要约 %3 MB 内存,超过上限 %4 MB,请不勾选[显示数据]再导入")
                                    .arg(t->table_no)
                                    .arg(shown_rows + head.rows)
                                    .arg((shown_bytes + 2 * head.builtBytes) >> 20)
                                    .arg(rv::DataPacket::maxBuiltBytes >> 20));
            counted.rows += head.rows;
            // The block before is applied: its rows go before this one's
            // are built.
            dbc_update->close();
            try {
                dbc_update->loadFromBytes(packet);
            } catch (const rv::DataError&) {
                raise_corrupt();
            }
            if (show && t->dataset) {
                if (!e->shown)
                    e->shown = empty_copy(dbc_update);
                for (dbc_update->first(); !dbc_update->eof(); dbc_update->next())
                    copy_current_row(dbc_update, *e->shown);
                shown_bytes += head.builtBytes;
                shown_rows += head.rows;
            }
            if (!e->statement.sql.isEmpty() && dbc_update->recordCount() > 0) {
                std::vector<rv::Field*> from;
                std::vector<rv::Field*> typed;
                for (const QString& f : e->statement.fields) {
                    rv::Field* src = dbc_update->findField(f);
                    if (!src)
                        throw rv::Error(QStringLiteral("导入的数据缺少栏位:") + f + QStringLiteral(",表编号:")
                                        + t->table_no);
                    from.push_back(src);
                    typed.push_back(t->dataset->findField(f));
                }
                if (!e->prepared) {
                    e->prepared = std::make_unique<rv::db::Statement>(&db);
                    e->prepared->setSql(e->statement.sql);
                    e->prepared->prepare();
                }
                rv::db::Params& params = e->prepared->params();
                // The document of each row: the header's, or a line's by its link.
                std::vector<rv::Field*> document;
                if (!checked.isEmpty() && header && header->dataset
                    && (t == header
                        || (t->dataset->masterSource() && t->dataset->masterSource()->dataset() == header->dataset)))
                    for (const QString& l : links) {
                        rv::Field* f = dbc_update->findField(l);
                        if (!f) {
                            document.clear();
                            break;
                        }
                        document.push_back(f);
                    }
                const qint64 block_end = data_file->pos();
                const qint64 block_rows = dbc_update->recordCount();
                qint64 row = 0;
                for (dbc_update->first(); !dbc_update->eof(); dbc_update->next()) {
                    for (size_t i = 0; i < from.size(); ++i) {
                        const QString name = QStringLiteral("P%1").arg(i + 1);
                        for (rv::db::Param& p : params)
                            if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
                                if (typed[i]) {
                                    p.type = typed[i]->dataType();
                                    p.size = typed[i]->size();
                                    p.scale = typed[i]->scale();
                                }
                                p.setValue(from[i]->value());
                            }
                    }
                    e->prepared->execute();
                    if (!document.empty()) {
                        QStringList values;
                        for (rv::Field* f : document)
                            values << f->asString().trimmed();
                        if (checked.contains(document_key(values)) && e->prepared->rowsAffected() > 0)
                            throw rv::Error(lang_msg(QStringLiteral("record_del_checked")) + u'('
                                            + values.join(u',') + u')');
                    }
                    ++counted.stored;
                    step.tick(block_start + (block_end - block_start) * ++row / block_rows, file_size);
                }
            }
            step.tick(data_file->pos(), file_size);
        }
        for (auto& [no, e] : entries)
            e.prepared.reset();
        step.refuse_stop();
        db.commit();
        if (outcome)
            *outcome = counted;
    } catch (const std::exception& e) {
        for (auto& [no, entry] : entries)
            entry.prepared.reset();
        if (db.inTransaction()) {
            try {
                db.rollback();
            } catch (const std::exception&) {
            }
        }
        restore();
        // Stopped by the user: nothing of the file stayed, nothing to say.
        if (!dynamic_cast<const rv::Abort*>(&e))
            rv::msg::error(rv::error_text(e));
        return false;
    }
    restore();
    if (show) {
        // Only rows now stored are shown; a detail read per master row follows
        // its master from the database.
        try {
            for (auto& [no, e] : entries) {
                rv::ClientDataset* ds = e.table ? e.table->dataset : nullptr;
                if (!e.shown || !ds || (ds->masterSource() && ds->packetRecords() == 0))
                    continue;
                append_stored_rows(ds, *e.shown);
            }
            for (auto& [no, e] : entries)
                if (e.table && e.table->dataset && !e.table->dataset->masterSource())
                    e.table->dataset->first();
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
        }
    }
    return true;
}
