// The least of the selected-row operations the extension runner needs: the
// per-row run over the grid's selected rows, and the temporary table of
// marked rows (only as far as an extension without sel_data needs it).

#include "dataform/dbchild.h"
#include "dataform/extend_rows.h"

#include "core/helpers.h"
#include "platform/grid/grid_view.h"
#include "platform/sys/messages.h"
#include "shell/main_window.h"

bool run_extend_per_row(TF_dbchild& form, Textend_rec* extension, Ttable_property_rec* table)
{
    if (!table)
        table = form.get_table_property(QStringLiteral("01"));
    rv::GridView* view = table ? TF_dbchild::grid_view(table->grid) : nullptr;
    if (!view || !table->dataset || !extension)
        return false;
    rv::ClientDataset* ds = table->dataset;
    const std::vector<rv::Bookmark> rows = view->selectedBookmarks();
    if (rows.empty()) {
        rv::msg::error(QStringLiteral("未选择记录!"));
        return false;
    }
    struct End {
        rv::ClientDataset* ds;
        ~End()
        {
            ds->enableControls();
            if (F_main)
                F_main->show_progress(false, 0, false, 0);
        }
    } end{ds};
    ds->disableControls();
    if (F_main)
        F_main->show_progress(true, int(rows.size()), false, 0);
    int done = 0;
    for (const rv::Bookmark& row : rows) {
        if (!ds->bookmarkValid(row)) {
            rv::msg::error(QStringLiteral("未找到记录!"));
            return false;
        }
        ds->gotoBookmark(row);
        if (F_main)
            F_main->show_progress(true, ++done, false, 0);
        if (!form.exec_extend_prc(extension))
            return false;
    }
    return true;
}

bool make_temp_table(TF_dbchild& /*form*/, Textend_rec* extension)
{
    if (!extension || list_value(extension->data, QStringLiteral("sel_data")).trimmed().toUpper() != QLatin1String("Y"))
        return true;
    rv::msg::error(QStringLiteral("选择数据的临时表尚不可用"));
    return false;
}
