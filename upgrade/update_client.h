#pragma once
// The connection of the upgrade dialog to the update server: TLS to the
// configured host and port, the server's certificate checked against the
// configured CA file only (the files and scripts it delivers are run as
// code), and blocking calls by method name.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class QSslSocket;

struct Tupdate_server_settings {
    QString host;
    int port = 3719;
    QString ca_file;     // PEM; relative names are taken from the program folder
    QString install_id;  // the code of a custom upgrade
    int timeout_ms = 30000;
};

// The [UPDATE] section of sys.ini: host, port, ca_file, install_id.
Tupdate_server_settings update_server_settings();

class Tupdate_client {
public:
    Tupdate_client();
    ~Tupdate_client();
    Tupdate_client(const Tupdate_client&) = delete;
    Tupdate_client& operator=(const Tupdate_client&) = delete;

    void set_settings(const Tupdate_server_settings& settings) { m_settings = settings; }
    const Tupdate_server_settings& settings() const { return m_settings; }

    // Raises rv::Error with the reason (unreachable host, no CA file, a
    // certificate that does not check out, ...).
    void open();
    void close();
    bool connected() const;

    // One call: the out-arguments, or rv::Error with the server's error
    // text or the transport's failure (the connection is then closed).
    QList<QVariant> call(const QString& method, const QList<QVariant>& args);

    QString get_list(const QString& code, const QString& sys_id);
    void get_download(const QString& code);
    qint64 get_file(const QString& code, const QString& sys_id, const QString& file_name);
    // The next chunk from position; position and remaining as the server
    // gives them back.
    QByteArray get_data(qint64& position, qint64& remaining);

private:
    [[noreturn]] void fail(const QString& message);
    Tupdate_server_settings m_settings;
    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_buffer;
};
