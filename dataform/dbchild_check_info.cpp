// TF_dbchild: who checked the current document, when, with which remark and
// status, and the checker's signature, as report texts and pictures read
// them.

#include "dataform/dbchild.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "platform/report/report_model.h"
#include "shell/records.h"
#include "shell/session_lists.h"

#include <QHash>

namespace {

const QString multilevel_info_sql = QStringLiteral(
    "select ck005,ck006,ck007,ck008 from cmsck where ck001= :check_id and ck002= :bill_type and ck003= :bill_no "
    "and ck004= :rec_id");

const QString user_logo_sql =
    QStringLiteral("select user_logo FROM P_users where user_nm= :user_nm and sys_id= :sys_id ");

// The trimmed text of a bill field of the master row; "*" when the form has
// no such field.
QString key_text(rv::ClientDataset* master, const TField_property_rec* field)
{
    if (!field || !master || !master->active())
        return QStringLiteral("*");
    rv::Field* f = master->findField(field->field_no);
    return f ? f->asString().trimmed() : QStringLiteral("*");
}

// A plain flow's field of that kind: the bound one, else the one of that
// name in the flow's table dataset.
rv::Field* plain_field(const Tcheck_property_rec& flow, int kind)
{
    rv::Field* bound = nullptr;
    QString name;
    switch (kind) {
    case 1:
        bound = flow.user_field;
        name = flow.check_user_field;
        break;
    case 2:
        bound = flow.date_field;
        name = flow.check_date_field;
        break;
    case 3:
        bound = flow.memo_field;
        name = flow.check_memo;
        break;
    case 4:
        bound = flow.status_field;
        name = flow.check_field;
        break;
    default:
        return nullptr;
    }
    if (bound)
        return bound;
    rv::ClientDataset* ds = flow.table ? flow.table->dataset : nullptr;
    if (name.isEmpty() || !ds || !ds->active())
        return nullptr;
    return ds->findField(name);
}

// Which checker's signature a picture view was given, told by the picture
// itself: a picture the view had before is not ours to replace.
struct Tplaced_logo {
    QString user_nm;
    qint64 picture_key = 0;
};
QHash<const rv::report::ReportView*, Tplaced_logo>& placed_logos()
{
    static QHash<const rv::report::ReportView*, Tplaced_logo> placed;
    return placed;
}

// The user's picture, read from the system database on first use and kept
// (also when empty) in the session's logo cache.
const QByteArray* user_logo(const QString& user_nm)
{
    TSession_lists* lists = session_lists();
    Tuser_rec* rec = lists ? lists->get_user_logo(user_nm) : nullptr;
    if (!rec)
        return nullptr;
    if (!rec->logo) {
        rec->logo = std::make_unique<QByteArray>();
        if (Dm_Data) {
            rv::ClientDataset& ds = Dm_Data->dbs_sys;
            ds.close();
            ds.setCommandText(user_logo_sql);
            ds.params().setValue(QStringLiteral("user_nm"), user_nm);
            ds.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
            try {
                ds.open();
                if (ds.recordCount() == 1) {
                    rv::Field* f = ds.fieldByName(QStringLiteral("user_logo"));
                    if (!f->isNull())
                        *rec->logo = f->asBytes();
                }
            } catch (...) {
                ds.close();
                throw;
            }
            ds.close();
        }
    }
    return rec->logo.get();
}

} // namespace

QString TF_dbchild::get_check_info(int kind, const QString& check_id)
{
    Tcheck_property_rec* flow = get_check_property(QStringLiteral("01"), check_id);
    if (!flow || kind < 1 || kind > 4)
        return QString();
    QString text;
    if (flow->is_spec) {
        if (!Dm_Data)
            return QString();
        rv::ClientDataset& q = Dm_Data->dbs1;
        q.close();
        q.setCommandText(multilevel_info_sql);
        rv::db::Params& p = q.params();
        p.setValue(QStringLiteral("check_id"), flow->check_id_num);
        p.setValue(QStringLiteral("bill_type"), key_text(dbc_m, bill_type_field));
        p.setValue(QStringLiteral("bill_no"), key_text(dbc_m, bill_no_field));
        p.setValue(QStringLiteral("rec_id"), key_text(dbc_m, rec_id_bill_field));
        try {
            q.open();
            if (q.recordCount() == 1)
                text = q.fields().at(kind - 1)->asString();
        } catch (...) {
            q.close();
            throw;
        }
        q.close();
    } else if (rv::Field* f = plain_field(*flow, kind)) {
        text = f->asString();
    }
    return text.trimmed();
}

QString TF_dbchild::get_check_user(const QString& check_id)
{
    return get_check_info(1, check_id);
}

QString TF_dbchild::get_check_date(const QString& check_id)
{
    return get_check_info(2, check_id);
}

QString TF_dbchild::get_check_memo(const QString& check_id)
{
    return get_check_info(3, check_id);
}

QString TF_dbchild::get_check_status(const QString& check_id)
{
    const QString status = get_check_info(4, check_id);
    return status == u"D" ? QStringLiteral("Y") : status;
}

void TF_dbchild::show_check_user_logo(const QString& check_id, rv::report::ReportView* view)
{
    if (!view || view->kind() != rv::report::ViewKind::Picture)
        return;
    auto* picture_view = static_cast<rv::report::PictureView*>(view);
    if (get_check_status(check_id) != u"Y") {
        picture_view->picture = QImage();
        placed_logos().remove(view);
        return;
    }
    const QString user_nm = get_check_user(check_id);
    if (user_nm.isEmpty())
        return;
    const QByteArray* logo = user_logo(user_nm);
    if (!logo)
        return;
    if (!picture_view->picture.isNull()) {
        // A signature stays for the next document of the same checker; one
        // of another checker is replaced. Anything else the view shows stays.
        const auto it = placed_logos().constFind(view);
        if (it == placed_logos().constEnd() || it->picture_key != picture_view->picture.cacheKey() ||
            it->user_nm == user_nm)
            return;
    }
    QImage image;
    if (!logo->isEmpty())
        image.loadFromData(*logo, "JPEG");
    picture_view->picture = image;
    if (image.isNull())
        placed_logos().remove(view);
    else
        placed_logos().insert(view, Tplaced_logo{user_nm, image.cacheKey()});
}
