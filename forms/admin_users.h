#pragma once
// The administration forms of the system's own tables:
//
//   TF_user      users (table "01") with their roles ("02"); passwords are
//                edited in plain text and stored enciphered, administrators
//                are protected from managers
//   TF_role      roles ("01") with their members ("02")
//   TF_database  the business databases of a system; a password stored
//                enciphered is edited in plain text
//   TF_sys_log   the operation log, read from the log database
//
// A manager (a user who is not an administrator) assigns only the roles he
// holds and administers only the users he manages.

#include "forms/multi_forms.h"

#include <QString>
#include <QStringList>

// Whether a database number may be stored: letters, digits and "_" only
// (it becomes a file name and a server alias).
bool database_no_valid(const QString& database_no);

// Plain password texts of a row, put back after a refused or failed save so
// that the next save enciphers them once.
struct Tplain_texts {
    QStringList names;
    QStringList values;
};

class TF_user : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_user(QWidget* owner = nullptr);

    QString old_user_no;

    bool record_cancel() override;
    bool record_delete() override;
    bool record_edit() override;
    bool record_insert() override;
    bool record_save(bool show_messages) override;
    void build_data_form() override;

    void dbc_DBeforePost(rv::Dataset& dataset);
    void dbc_DBeforeDelete(rv::Dataset& dataset);
    void dbc_mBeforePost(rv::Dataset& dataset);

private:
    // The tests of a command on the current master row for a manager; shows
    // the refusal.
    bool master_row_allowed(bool check_managed);
};

class TF_role : public TF_two_ext2 {
    Q_OBJECT
public:
    explicit TF_role(QWidget* owner = nullptr);

    void build_data_form() override;
    void dbc_DBeforePost(rv::Dataset& dataset);
    void dbc_DBeforeDelete(rv::Dataset& dataset);
};

class TF_database : public TF_multi_ext3 {
    Q_OBJECT
public:
    explicit TF_database(QWidget* owner = nullptr);

    QString old_database_no;

    bool record_cancel() override;
    bool record_edit() override;
    bool record_insert() override;
    bool record_save(bool show_messages) override;
    void build_data_form() override;

private:
    void show_always_enciphered();
};

class TF_sys_log : public TF_two_ext2 {
    Q_OBJECT
public:
    explicit TF_sys_log(QWidget* owner = nullptr);

    // Rows of the log read at a time: the log is never read whole.
    static constexpr int log_packet_records = 100;

    void open_table(Ttable_property_rec* table) override;
};

// Enciphers the named fields of the dataset's current row with the
// configured key (editing and posting it) and returns their plain texts.
Tplain_texts encipher_fields(rv::Dataset& dataset, const QStringList& names);
// Puts plain texts back into the current row (editing and posting it).
void restore_plain_texts(rv::Dataset& dataset, const Tplain_texts& plain);
// Replaces the named fields of the current row by their deciphered texts,
// leaving the row in editing; a text that is no cipher text stays as it is.
void decipher_fields(rv::Dataset& dataset, const QStringList& names);
// Shows "*" in every grid cell of these fields and hides their typing in the
// edit panel.
void mask_password_fields(TF_dbchild* form, const QString& table_no, const QStringList& names);
