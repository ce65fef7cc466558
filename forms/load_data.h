#pragma once
// Tload_data: the worker that imports time-clock files into C_tempcarddata.
//
// It touches no widget. It hands each file's text and path, the progress and
// each error line to the user-interface thread through its signals, and asks
// that thread to show a message through message_requested, waiting until
// message_shown() (or until it is told to end). The stop text, set from the
// user-interface thread, is read before every line; a set stop text ends the
// import after the current line.
//
// The rows go in through an attachment of the worker's own to the business
// database, made with the settings of the connection it was given and the
// session's user number, in one transaction per file committed at the file's
// end (also when the import stops or an insert fails there).

#include "platform/db/connection.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

// The layout of one kind of clock as the import reads it.
struct Tcard_layout {
    int data_type = 1; // 1 text, 2 spreadsheet
    int beg_line = 1;  // at least 1
    // Text: the seven start/length pairs (card number, year, month, day,
    // hour, minute, clock number). Spreadsheet: the seven column numbers in
    // the first seven places.
    QList<int> cut = QList<int>(14, 1);
};

// The values of one punch as they are inserted.
struct Tcard_row {
    QString yymmdd;
    QString id_no;
    QString cardtime;
    QString machine_no;
};

// One line of a text file, cut by the layout. Blank lines are passed over;
// a line whose date or time does not read gives its error line.
enum class Tcard_line { Blank, Row, BadDate, BadTime };
// fields: the seven fields of the previous line, which a blank line keeps.
// error: the error line, led by "<file_no>><line_no>".
Tcard_line card_text_line(const QString& line, const QList<int>& cut, const QString& year_prefix, int file_no,
                          int line_no, QStringList& fields, Tcard_row& row, QString& error);

// year "-" month "-" day read as a date: blanks before each number and at
// the end are passed over; a year of one or two digits is one of this
// century.
bool card_date_valid(const QString& text);
// hour ":" minute read as a time of day: blanks around the numbers, an
// optional seconds part; false for anything else.
bool card_time_valid(const QString& text);

// A file's text: UTF-8 when the bytes are valid UTF-8, else GB18030.
QString card_file_text(const QByteArray& bytes);
// Its lines, as a text list reads them (no empty last line after a final
// line break; "\r\n" and "\n" both end a line).
QStringList card_file_lines(const QString& text);

class Tload_data : public QThread {
    Q_OBJECT
public:
    // The insert statement, exactly as the import runs it.
    static const QString insert_sql;

    // layout and files are copied. year_prefix: read (and written back) by
    // the user-interface thread before the worker starts; empty when the
    // year's length is not 2. The worker's attachment takes the settings of
    // `business` now.
    Tload_data(const Tcard_layout& layout, const QStringList& files, const QString& year_prefix,
               const QString& user_no, const rv::db::Connection& business, QObject* parent = nullptr);
    ~Tload_data() override;

    // Thread-safe.
    void set_stop_text(const QString& text);
    QString stop_text() const;
    // Ends the worker at the next line and releases a message wait; no
    // further message is asked for. The owner calls it, then wait().
    void request_end();
    bool end_requested() const { return m_end.load(); }
    // The user-interface thread has shown the message asked for.
    void message_shown();

    // Rows inserted by this worker, for the owner's tests and benchmarks.
    int rows_inserted() const { return m_rows.load(); }
    // The most error lines one run hands over; the others are counted, and
    // the count is the run's last error line.
    static constexpr int max_error_lines = 300;

signals:
    void file_begun(int file_no, const QString& path, const QString& text, int line_count);
    void progress(int position);
    void error_line(const QString& line);
    void message_requested(const QString& text, bool is_error);

protected:
    void run() override;

private:
    bool stopping() const;
    // Asks the user-interface thread to show the text and waits for it.
    void ask(const QString& text, bool is_error);
    void import_text(rv::db::Connection& db, rv::db::Statement& insert);
    void import_sheets(rv::db::Connection& db, rv::db::Statement& insert);
    bool insert_row(rv::db::Statement& insert, const Tcard_row& row, QString& error);
    void report_error(const QString& line);
    int m_errors_listed = 0;
    qint64 m_errors_left_out = 0;

    Tcard_layout m_layout;
    QStringList m_files;
    QString m_year_prefix;
    QString m_user_no;
    std::unique_ptr<rv::db::Connection> m_db;

    mutable QMutex m_mutex;
    QWaitCondition m_shown;
    bool m_waiting = false;
    QString m_stop_text;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_end{false};
    std::atomic<int> m_rows{0};
};
