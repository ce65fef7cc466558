// Automatic codes and change numbers of the ERP forms. Master files give a
// new row its code from a coding rule when the common parameters say codes
// of that kind are generated; change forms number each change of a
// document. Both values are drawn inside the save's transaction (the data
// form's draw_form_values), so that the running numbers see every code the
// database holds, a failed save puts the row back as it was, and two saves
// that drew one change number cannot both commit: the change tables keep
// the number in their key.

#include "forms/erp_forms.h"

#include "shell/session_lists.h"

#include "core/dm_data.h"
#include "core/helpers.h"
#include "core/query_params.h"

#include "platform/sys/error.h"
#include "platform/sys/text_codec.h"

#include <QAbstractButton>

namespace {

const QString placeholder = QStringLiteral("自动生成");

QString code_kind(const char* param)
{
    return sys_param_value(QString::fromLatin1(param)).trimmed();
}

// The field can no longer be edited, whatever the rights or edit state say.
void disable_for_good(TF_dbchild* form, const QString& field_no)
{
    TField_property_rec* rec = field_no.isEmpty() ? nullptr : form->get_field_property(QStringLiteral("01"), field_no);
    if (!rec)
        return;
    rec->enabled = false;
    rec->enabled_def = false;
    form->set_field_enabled(rec, 0);
}

void disable_code_field(TF_dbchild* form, const QString& kind, const char* field)
{
    if (kind == QLatin1String("2"))
        disable_for_good(form, QString::fromLatin1(field));
}

// A value drawn at save: a new row may be posted without it, since the
// save fills it before anything is written.
void drawn_at_save(TF_dbchild* form, const char* field)
{
    rv::ClientDataset* ds = form->dbc_m;
    if (!ds)
        return;
    ds->beforePost = [before = ds->beforePost, name = QString::fromLatin1(field)](rv::Dataset& rows) {
        if (before)
            before(rows);
        if (rv::Field* f = rows.findField(name))
            f->setRequired(false);
    };
}

void code_drawn_at_save(TF_dbchild* form, const QString& kind, const char* field)
{
    if (kind == QLatin1String("2"))
        drawn_at_save(form, field);
}

// The item and asset forms: a change number as change forms, else a code.
void change_or_code_drawn(TF_dbchild* form, const QString& kind)
{
    if (form->is_chg_form)
        drawn_at_save(form, "CHG_NUM");
    else
        code_drawn_at_save(form, kind, "mb001");
}

// The master row, when there is one.
rv::ClientDataset* master_rows(TF_dbchild* form)
{
    Ttable_property_rec* t = form->get_table_property(QStringLiteral("01"));
    rv::ClientDataset* ds = t ? t->dataset : nullptr;
    return ds && ds->active() && !ds->isEmpty() ? ds : nullptr;
}

// A new master row being saved: only such a row gets a code.
rv::ClientDataset* new_master_row(TF_dbchild* form)
{
    if (form->edit_state != es_insert)
        return nullptr;
    rv::ClientDataset* ds = master_rows(form);
    return ds && ds->updateStatus() == rv::UpdateStatus::Inserted ? ds : nullptr;
}

struct Tcode_rule {
    const char* rule;
    const char* field;       // written
    const char* count_field; // counted by the running number
    const char* table;
};

// The rule's code into the new master row. Only an empty code (or the
// placeholder) is replaced, unless always.
void write_rule_code(TF_dbchild* form, std::vector<TF_dbchild::Tsave_write>& written, const QString& kind,
                     const Tcode_rule& rule, bool always = false)
{
    if (kind != QLatin1String("2"))
        return;
    rv::ClientDataset* ds = new_master_row(form);
    rv::Field* f = ds ? ds->findField(QString::fromLatin1(rule.field)) : nullptr;
    if (!f)
        return;
    const QString now = f->asString().trimmed();
    if (!always && !now.isEmpty() && now != placeholder)
        return;
    if (!session_lists())
        return;
    QString code;
    session_lists()->build_rule_code(QString::fromLatin1(rule.rule), ds, code, QString::fromLatin1(rule.count_field),
                                     QString::fromLatin1(rule.table));
    form->save_write(written, ds, f, code);
}

// The next change number of the document into a new master row saved from
// its own page: the largest number of the document's changes plus one.
void write_change_number(TF_dbchild* form, std::vector<TF_dbchild::Tsave_write>& written, const char* field,
                         const char* sql)
{
    if (form->edit_state != es_insert || !form->cur_table || form->cur_table->table_no != QLatin1String("01")
        || !Dm_Data)
        return;
    rv::ClientDataset* master = master_rows(form);
    if (!master)
        return;
    rv::ClientDataset& q = Dm_Data->dbs;
    q.close();
    q.setCommandText(QString::fromLatin1(sql));
    for (rv::db::Param& p : q.params()) {
        rv::Field* f = master->findField(p.name);
        p.type = rv::FieldType::String;
        if (f && !f->isNull())
            p.setValue(f->asString());
        else
            p.clear();
    }
    int number = 1;
    try {
        q.open();
        if (!q.isEmpty() && q.fieldCount() > 0)
            number = q.field(0)->asInteger() + 1;
    } catch (...) {
        q.close();
        throw;
    }
    q.close();
    if (rv::Field* f = master->findField(QString::fromLatin1(field)))
        form->save_write(written, master, f, number);
}

// The text cut into what fits in `bytes` bytes of the Chinese code page and
// the rest, by whole characters: a character that would cross the limit
// and all after it go to the rest.
void cut_by_bytes(const QString& text, int bytes, QString& first, QString& rest)
{
    first.clear();
    rest.clear();
    int used = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                                ? 2
                                : 1;
        const QStringView ch = QStringView(text).mid(i, n);
        i += n;
        if (used > bytes) {
            rest += ch;
            continue;
        }
        used += int(rv::gb18030_length(ch.toString()));
        (used <= bytes ? first : rest) += ch;
    }
}

const char* const coptc_chg_sql = "select max(CHG_NUM) CHG_NUM from coptc_chg where tc001=:tc001 and tc002=:tc002 ";
const char* const purtc_chg_sql = "select max(CHG_NUM) CHG_NUM from purtc_chg where tc001=:tc001 and tc002=:tc002 ";
const char* const bommc_chg_sql = "select max(chg_num) chg_num from bommc_chg where mc001=:mc001 and mc009=:mc009 ";
const char* const lrpta_chg_sql = "select max(CHG_NUM) CHG_NUM from LRPTA_CHG where ta001=:ta001 and ta002=:ta002 ";
const char* const invmb_chg_sql = "select max(CHG_NUM) CHG_NUM from invmb_chg where mb001=:mb001  ";
const char* const astmb_chg_sql = "select max(CHG_NUM) CHG_NUM from astmb_chg where mb001=:mb001  ";

} // namespace

// --- master files -----------------------------------------------------------------------

void TF_COPMA::init_form()
{
    TF_one_Cxgrid::init_form();
    code_type = code_kind("@cop_code_type");
    disable_code_field(this, code_type, "ma001");
    code_drawn_at_save(this, code_type, "ma001");
}


void TF_COPMA::draw_form_values(std::vector<Tsave_write>& written)
{
    TF_one_Cxgrid::draw_form_values(written);
    write_rule_code(this, written, code_type, {"3", "ma001", "ma001", "copma"});
}

void TF_PURMA::init_form()
{
    TF_one_Cxgrid::init_form();
    code_type = code_kind("@pur_code_type");
    disable_code_field(this, code_type, "ma001");
    code_drawn_at_save(this, code_type, "ma001");
}


void TF_PURMA::draw_form_values(std::vector<Tsave_write>& written)
{
    TF_one_Cxgrid::draw_form_values(written);
    write_rule_code(this, written, code_type, {"4", "ma001", "ma001", "purma"});
}

void TF_CMSMV::init_form()
{
    TF_one_Cxgrid::init_form();
    code_type = code_kind("@per_code_type");
    disable_code_field(this, code_type, "mv001");
    code_drawn_at_save(this, code_type, "mv001");
}


void TF_CMSMV::draw_form_values(std::vector<Tsave_write>& written)
{
    TF_one_Cxgrid::draw_form_values(written);
    // The field is disabled for this kind: whatever it holds was not typed.
    write_rule_code(this, written, code_type, {"5", "mv001", "mv001", "cmsmv"}, true);
}

void TF_BOMMI::init_form()
{
    TF_multi_ext3::init_form();
    code_type = code_kind("@eng_code_type");
    disable_code_field(this, code_type, "mi001");
    code_drawn_at_save(this, code_type, "mi001");
}


void TF_BOMMI::draw_form_values(std::vector<Tsave_write>& written)
{
    TF_multi_ext3::draw_form_values(written);
    write_rule_code(this, written, code_type, {"6", "mi001", "mi001", "bommi"});
}

void TF_ASTMB::init_form()
{
    TF_multi_ext3::init_form();
    code_type = code_kind("@ast_code_type");
    disable_code_field(this, code_type, "mb001");
    change_or_code_drawn(this, code_type);
}


void TF_ASTMB::draw_form_values(std::vector<Tsave_write>& written)
{
    TF_multi_ext3::draw_form_values(written);
    if (is_chg_form)
        write_change_number(this, written, "CHG_NUM", astmb_chg_sql);
    else
        write_rule_code(this, written, code_type, {"2", "mb001", "mb001", "astmb"});
}

// --- items --------------------------------------------------------------------------------

void TF_INVMB::init_form()
{
    TF_multi_ext3::init_form();
    code_type = code_kind("@inv_code_type");
    gg_type = code_kind("@inv_gg_type");
    color_type = code_kind("@inv_color_type");
    if (program && !program->data.isEmpty()) {
        auto named = [this](const char* key) {
            return list_value(program->data, QString::fromLatin1(key)).trimmed();
        };
        if (gg_type == QLatin1String("1"))
            disable_for_good(this, named("gg_no"));
        else if (gg_type == QLatin1String("2"))
            disable_for_good(this, named("gg_nm"));
        if (color_type == QLatin1String("1"))
            disable_for_good(this, named("color_no"));
        else if (color_type == QLatin1String("2"))
            disable_for_good(this, named("color_nm"));
    }
    disable_code_field(this, code_type, "mb001");
    change_or_code_drawn(this, code_type);
    if (is_chg_form) {
        // A change of an item shows the item's edit panel only.
        Splitter2->hide();
        pnl_bottom->hide();
        pnl_parent->setProperty("rv_align", QStringLiteral("client"));
        arrange();
    }
}


void TF_INVMB::draw_form_values(std::vector<Tsave_write>& written)
{
    TF_multi_ext3::draw_form_values(written);
    if (is_chg_form)
        write_change_number(this, written, "CHG_NUM", invmb_chg_sql);
    else
        write_rule_code(this, written, code_type, {"1", "mb001", "mb001", "invmb"});
}

bool TF_INVMB::open_program_form(Textend_rec* extension)
{
    if (!extension)
        return false;
    if (extension->extend_no.trimmed() != QLatin1String("02"))
        return TF_multi_ext3::open_program_form(extension);
    if (edit_state != es_browse)
        return false;
    set_cur_table(get_table_property(QStringLiteral("01")));
    if (!cur_table)
        return false;
    // The ordinary edit command: rights, checked documents and locks apply.
    if (QAbstractButton* edit = toolbar_button(QStringLiteral("bt_edit")))
        edit->click();
    if (edit_state != es_modify)
        return false;
    Ttable_property_rec* materials = get_table_property(QStringLiteral("04"));
    rv::ClientDataset* rows = materials ? materials->dataset : nullptr;
    if (!rows || !dbc_m)
        return false;
    QString text;
    rows->disableControls();
    try {
        if (rows->active()) {
            const rv::Bookmark was = rows->isEmpty() ? rv::Bookmark() : rows->bookmark();
            for (rows->first(); !rows->eof(); rows->next()) {
                rv::Field* f = rows->findField(QStringLiteral("mat_nm"));
                const QString name = f ? f->asString().trimmed() : QString();
                text = text.isEmpty() ? name : text + u'+' + name;
            }
            if (was.isValid() && rows->bookmarkValid(was))
                rows->gotoBookmark(was);
        }
    } catch (...) {
        rows->enableControls();
        throw;
    }
    rows->enableControls();
    QString first, rest;
    cut_by_bytes(text, 60, first, rest);
    if (dbc_m->state() != rv::DatasetState::Edit && dbc_m->state() != rv::DatasetState::Insert)
        dbc_m->edit();
    if (rv::Field* f = dbc_m->findField(QStringLiteral("mb002")))
        f->setAsString(first);
    if (rv::Field* f = dbc_m->findField(QStringLiteral("mb003")))
        f->setAsString(rest);
    return true;
}

// --- material codes at the audit check ------------------------------------------------

void TF_BOMMR::init_form()
{
    TF_one_Cxgrid::init_form();
    code_type = code_kind("@mat_code_type");
}

bool TF_BOMMR::run_check_begin(Tcheck_property_rec* flow)
{
    rv::Field* status = flow ? flow->status_field : nullptr;
    rv::Field* code = dbc_m && dbc_m->active() && !dbc_m->isEmpty() ? dbc_m->findField(QStringLiteral("mr003")) : nullptr;
    if (code_type == QLatin1String("2") && status && status->asString().trimmed().toUpper() == QLatin1String("Y")
        && code && code->asString().trimmed().isEmpty() && session_lists()) {
        struct Keep_read_only {
            rv::ClientDataset* ds;
            bool was;
            ~Keep_read_only() { ds->setReadOnly(was); }
        } keep{dbc_m, dbc_m->readOnly()};
        dbc_m->setReadOnly(false);
        dbc_m->edit();
        QString made;
        // Counted over the codes themselves: the requests' own numbers say
        // nothing about which codes are given.
        session_lists()->build_rule_code(QStringLiteral("7"), dbc_m, made, QStringLiteral("mr003"),
                                         QStringLiteral("bommr"));
        code->setAsString(made);
        dbc_m->post();
    }
    return TF_one_Cxgrid::run_check_begin(flow);
}

// --- change forms ---------------------------------------------------------------------

void TF_BOMMC_CHG::init_form()
{
    TF_BOMMC::init_form();
    drawn_at_save(this, "chg_num");
}

void TF_BOMMC_CHG::draw_form_values(std::vector<Tsave_write>& written)
{
    TF_BOMMC::draw_form_values(written);
    write_change_number(this, written, "chg_num", bommc_chg_sql);
}

void TF_COPTC_CHG::init_form()
{
    TF_COPTC::init_form();
    drawn_at_save(this, "CHG_NUM");
}

void TF_COPTC_CHG::draw_form_values(std::vector<Tsave_write>& written)
{
    TF_COPTC::draw_form_values(written);
    write_change_number(this, written, "CHG_NUM", coptc_chg_sql);
}

void TF_PURTC_CHG::init_form()
{
    TF_PURTC::init_form();
    drawn_at_save(this, "CHG_NUM");
}

void TF_PURTC_CHG::draw_form_values(std::vector<Tsave_write>& written)
{
    TF_PURTC::draw_form_values(written);
    write_change_number(this, written, "CHG_NUM", purtc_chg_sql);
}

void TF_LRPTA_CHG::init_form()
{
    TF_multi_ext3::init_form();
    drawn_at_save(this, "CHG_NUM");
}

void TF_LRPTA_CHG::draw_form_values(std::vector<Tsave_write>& written)
{
    TF_multi_ext3::draw_form_values(written);
    write_change_number(this, written, "CHG_NUM", lrpta_chg_sql);
}
