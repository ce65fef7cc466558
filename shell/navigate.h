#pragma once
// TF_navigate, the navigation panel "操作向导" docked into the main window's
// left panel: an outlook bar (a page per model, an item per program group),
// the program list "程式列表", and navigation maps read from Map/ files with
// their back/forward history. The same panel hosts the internal mail: the
// page "邮件管理", the archive tree and the mail pane (navigate_mail.cpp).

#include "shell/main_window.h"
#include "shell/map_index.h"
#include "shell/nav_files.h"

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"

#include <QFile>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <set>
#include <memory>
#include <vector>

class QAbstractItemView;
class QPainter;
class QActionGroup;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTextBrowser;
class QToolBox;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QSplitter;

class Tmail_grid_model;
class Tmail_browser;
struct Tkept_map;

// An item of a navigation map. Items are no widgets of their own: the map
// panel draws them in file order (later ones on top) and hands the mouse to
// the topmost one under it, so a map of any size the reader accepts costs a
// few hundred bytes an item and no window-system work.
class Tmap_control {
public:
    explicit Tmap_control(QWidget* panel) : m_panel(panel) {}
    virtual ~Tmap_control() = default;
    Tmap_control(const Tmap_control&) = delete;
    Tmap_control& operator=(const Tmap_control&) = delete;

    std::function<void(Tmap_control*)> on_mouse_enter, on_mouse_leave, on_click;
    QRect geometry;               // on the panel
    bool enabled = true;
    QString hint;                 // the lower-cased link
    Qt::CursorShape cursor = Qt::ArrowCursor;

    int width() const { return geometry.width(); }
    int height() const { return geometry.height(); }
    QRect rect() const { return QRect(QPoint(0, 0), geometry.size()); }
    QWidget* panel() const { return m_panel; }
    QPalette palette() const { return m_panel ? m_panel->palette() : QPalette(); }
    void update();
    // Draws the item with the painter's origin at its top left corner.
    virtual void paint(QPainter& painter) const = 0;
    // Covers every pixel of its rectangle.
    virtual bool opaque() const = 0;

private:
    QPointer<QWidget> m_panel;
};

// A picture item: shows its picture stretched, or while it has none and
// arrow_on is set, an arrow drawn in the pen colour.
class Timage : public Tmap_control {
public:
    using Tmap_control::Tmap_control;

    int arrow_kind = 0;
    int pen_width = 1;
    int pen_color = 0;
    bool arrow_on = false;
    QPixmap picture;

    void set_arrow_kind(int v);
    void set_pen_width(int v);
    void set_pen_color(int v);
    void set_arrow_on(bool v) { arrow_on = v; }
    // The arrow of the kind as start point, end point and head size; false for
    // a kind that draws nothing.
    static bool arrow_line(int kind, int width, int height, QPoint& start, QPoint& end, int& head);
    // The three points of the head (tip, corner 1, corner 2) for a line from
    // s to e with head size a; false when the line has no head.
    static bool arrow_head(QPoint s, QPoint e, int a, QPoint& tip, QPoint& c1, QPoint& c2);

    void paint(QPainter& painter) const override;
    bool opaque() const override;

private:
    void changed();
};

// A text item; draws a border in its pen unless the pen style is clear (5).
class Tlabel_ : public Tmap_control {
public:
    using Tmap_control::Tmap_control;

    QString text;
    QFont font;
    QColor text_color;
    QColor background;
    bool transparent = true;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    int pen_width = 1;
    int pen_color = 0;
    int pen_style = 0;

    void paint(QPainter& painter) const override;
    bool opaque() const override { return !transparent && background.alpha() == 255; }
};

// One mail archive: a folder with the three store files and its mail list.
struct Tdoc_rec {
    QString name; // lower-cased
    QString path; // with a trailing separator; empty when refused or unset
    rv::ClientDataset* mail_list = nullptr; // the panel's dbc_email or own_list
    std::unique_ptr<rv::ClientDataset> own_list;
    QFile index_file, att_file, data_file;
    QTreeWidgetItem* root_node = nullptr;
    QTreeWidgetItem* type_node = nullptr;
};

// One mail as the mail database delivers it.
struct Tserver_attachment {
    QString att_nm;
    QString data_ext;
    QString att_type;
    QByteArray data;
};
struct Tserver_mail {
    qint32 email_id = 0;
    QString user_nm;
    QString email_title;
    QString email_grade;
    QString has_att;
    QDateTime create_date;
    QByteArray email_data;
    QList<Tserver_attachment> attachments;     // in REC_ID order
    QList<QPair<QString, QString>> recipients;  // USER_TYPE, USER_NM in REC_ID order
};

// One attachment of the mail on show.
struct Temail_att_rec {
    QString att_nm;
    QString att_key;
    QString att_ext;
    std::unique_ptr<QByteArray> att_data; // read from emaila when first saved
    QString att_type = QStringLiteral("1");
    qint64 data_pos = 0;
    qint64 data_size = 0;
};

class TF_navigate : public QWidget, public Tnavigate_mail_ops {
    Q_OBJECT
public:
    explicit TF_navigate(QWidget* parent = nullptr);
    ~TF_navigate() override;

    // --- components ----------------------------------------------------------
    QSplitter* splitter = nullptr;
    QWidget* pnl_left_part = nullptr;
    QToolBox* ol_list = nullptr;
    QTreeWidget* tree_email = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* bt_mainpage = nullptr;
    QPushButton* btn_bck = nullptr;
    QPushButton* btn_prv = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QScrollArea* pnl_parent_map = nullptr;
    QWidget* pnl_map = nullptr;
    QWidget* pnl_email = nullptr;
    QStandardItemModel* lv_model = nullptr;
    QTreeView* lv_report = nullptr;  // view style 3, "详细资料"
    QListView* lv_icons = nullptr;   // view styles 0 to 2
    QToolButton* bt_view_style = nullptr;
    QMenu* view_style_menu = nullptr;
    QLineEdit* edt_program = nullptr;

    // --- state -----------------------------------------------------------------
    QStringList map_history;
    int history_index = -1;
    QString current_map;
    QString last_group_filter;
    int view_style = 3;

    // --- navigation ---------------------------------------------------------------
    void FormShow();
    void open_program(int program_no);
    void build_outlook();
    void fill_program_list(const QString& filter);
    void load_map(const QString& name);
    // Builds one item on the panel; the image when it made one.
    Timage* create_map_item(const Tmap_item_rec& item, QWidget* panel);
    // The items of the map on show, bottom first.
    std::vector<std::unique_ptr<Tmap_control>> map_items;
    // The topmost item at a point of the panel; nullptr where there is none.
    Tmap_control* map_item_at(QPoint pos) const;
    // Where the items lie; made again when first asked after they changed.
    const Tmap_index& item_index() const;
    void reset_map_position();
    // Maps shown before are kept as built, with their picture, and shown
    // again without reading their file while it is unchanged. What they keep
    // altogether stays within this many bytes (an estimate of their items,
    // pictures and index); a map on show is not counted.
    qint64 kept_maps_budget = 128LL * 1024 * 1024;
    // The maps kept, the most recently left last (their file paths), and
    // what they hold by the estimate.
    QStringList kept_map_paths() const;
    qint64 kept_map_bytes() const;
    void set_view_style(int tag);
    // The file of a map under Map/: exact name first, then any letter case;
    // empty when the name is absolute or leaves the folder, or nothing is found.
    static QString map_file(const QString& name);

    void outlook_item_click(const QString& group_no, const QString& text);
    void page_button_click(int page);
    void bt_mainpageClick();
    void btn_bckClick();
    void btn_prvClick();
    void imgclick(Tmap_control* item);
    void lv_listDblClick();
    void edt_programChange();
    void mouse_enter(Tmap_control* item);
    void mouse_leave(Tmap_control* item);
    // The hover frame's rectangle around an item (on its parent).
    static QRect hover_frame(const Tmap_control* item);
    // The pixels a frame's pen covers: all a frame drawn or erased repaints.
    static QRegion hover_frame_outline(const QRect& frame);
    QList<QRect> hover_frames; // drawn frames (an even count of one rectangle cancels)

    // --- mail: archives ---------------------------------------------------------
    QList<Tdoc_rec*> archive_list;
    Tdoc_rec* current_archive = nullptr;
    Tdoc_rec* receive_archive = nullptr;
    bool store_ready = false;
    // The mail database could not be opened at start: the new-mail check
    // keeps quiet about it and the mail page tells the user when opened.
    bool mail_unavailable = false;
    QTreeWidgetItem* current_type_node = nullptr;
    rv::ClientDataset dbc_email;

    Tdoc_rec* add_archive(const QString& name);
    Tdoc_rec* find_archive(const QString& name) const;
    bool open_mail_store(Tdoc_rec* archive);
    bool open_mail_archives();
    void add_archive_nodes(Tdoc_rec* archive, bool without_type_nodes, bool with_settings_node);
    void select_archive(Tdoc_rec* archive);
    void select_type_node(QTreeWidgetItem* node);
    bool load_mail_index(Tdoc_rec* archive);
    // Appends the mail to the receiving archive's three files.
    void store_mail(const QString& type, Temail_index_rec& rec, const Tserver_mail& mail);
    // Reads record n (n = 0: the current row's) into rec and leaves the index
    // file there when its mail number equals id; rec.email_id 0 otherwise.
    // A damaged record raises "邮件文件已损坏:".
    void read_index_record(Temail_index_rec& rec, int n, int id);
    void write_index_record(const Temail_index_rec& rec, int n);
    void record_from_row(Tdoc_rec* archive, Temail_index_rec& rec);
    void mark_read();
    void free_archives();
    static void make_mail_list(rv::ClientDataset& list);

    // --- mail: client ------------------------------------------------------------
    QTableView* Dgrid_M = nullptr;
    Tmail_grid_model* grid_model = nullptr;
    Tmail_browser* edt_email = nullptr;
    QWidget* pnl_user = nullptr;
    QLineEdit* edt_rec_user = nullptr;
    QLineEdit* edt_to_user = nullptr;
    QWidget* pnl_att = nullptr;
    QLabel* lb_att = nullptr;
    QMenu* att_menu = nullptr;
    QTimer time_email;
    Temail_index_rec shown_mail;
    std::vector<std::unique_ptr<Temail_att_rec>> attachment_list;
    bool mail_check_due = false;
    bool mail_page_ready = false;
    int att_x = 0, att_y = 0;
    rv::SqlQuery dbs_users;

    bool init_mail_page();
    void check_new_mail();
    bool receive_mail(const QString& type);
    void show_mail();
    void clear_preview();
    void clear_attachments();
    Temail_att_rec* find_attachment(const QString& key) const;
    Temail_att_rec* add_attachment(const QString& name, const QString& key);
    void clear_attachment_panel();
    void add_attachment_label(const QString& name, const QString& hint);
    void unselect_attachment_labels(QLabel* except);
    void new_mail();
    void reply_mail();
    void delete_mail();
    void collect_mail();
    void grid_cell_click(int row);
    void lb_attClick(QLabel* label);
    void p_save_attClick();

    // Tests replace these: the Shift key, the save dialog (proposed name in,
    // chosen file out, empty: cancelled).
    std::function<bool()> shift_held;
    std::function<bool()> ctrl_held;
    std::function<QString(const QString&)> save_file_dialog;

    // Tnavigate_mail_ops
    void mail_new() override { new_mail(); }
    void mail_reply() override { reply_mail(); }
    void mail_delete() override { delete_mail(); }
    void mail_send_receive(const QString& argument) override { receive_mail(argument); }
    void mail_favourite() override { collect_mail(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void toggle_hover_frame(Tmap_control* item);
    mutable Tmap_index m_item_index;
    // How the file of the map on show was when read, and what its items were
    // built with; none for a map that is not to be kept.
    std::unique_ptr<Tkept_map> m_shown_map;
    std::vector<std::unique_ptr<Tkept_map>> m_kept_maps;
    // Rights of the program links met while building the map on show.
    QHash<QString, bool> m_link_rights;
    // Fonts and links shared by the items of the map being built.
    QHash<QString, QFont> m_label_fonts;
    QHash<QString, QString> m_item_hints;
    void keep_shown_map();
    std::unique_ptr<Tkept_map> take_kept_map(const QString& path);
    bool show_kept_map(std::unique_ptr<Tkept_map> kept);
    void apply_map_header(const Tmap_header_rec& header);
    void build_mail_pane();
    void sync_grid_row();
    bool m_syncing_grid = false;
    void clear_map_items();
    void history_step_back_after_refusal();
    void set_mail_pane_visible(bool on);
    QList<QLabel*> attachment_labels() const;
    QString damaged_text(const QFile& file, qint64 record) const;
    void tree_changing(QTreeWidgetItem* now, QTreeWidgetItem* before);
    void bring_mail_pane_forward(QTreeWidgetItem* node);
    static void add_list_row(rv::ClientDataset& list, const Temail_index_rec& r, int file_id, const QString& read);
    void rewrite_current(const std::function<void(Temail_index_rec&)>& change, const char* field,
                         const QString& value, const QString& not_found);
    void mail_idle();
    QList<Tserver_mail> fetch_pending_mail();
    void fetch_mail_details(Tserver_mail& mail);
    std::set<qint32> stored_mail_ids();
    bool m_tree_guard = false;
    bool m_shown_once = false;
    int m_mail_page = -1;
    int m_page_at_press = -1;
    bool m_filling_outlook = false;
};

// The panel on show; nullptr while there is none.
extern TF_navigate* F_navigate;

// Registers the panel with the main window.
void install_navigate();
