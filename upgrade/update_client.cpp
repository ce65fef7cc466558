/*
 * Speaks a request and reply protocol over one TLS socket, one blocking call at a time. The
 * settings come from the [UPDATE] section, open() sets up the verified connection, and call()
 * writes a framed request and waits until m_buffer holds a whole reply frame. The named calls pack
 * arguments and unpack out-values. Transport and format failures go through fail(), which drops
 * the socket before raising.
 */
#include "upgrade/update_client.h"

#include "upgrade/update_wire.h"

#include "core/globals.h"
#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

Tupdate_server_settings update_server_settings()
{
    Tupdate_server_settings s;
    // Without a loaded sys_ini the host stays empty, which open() refuses.
    if (!sys_ini)
        return s;
    const QString section = QStringLiteral("UPDATE");
    s.host = sys_ini->readString(section, QStringLiteral("host"), QString()).trimmed();
    s.port = sys_ini->readInteger(section, QStringLiteral("port"), 3719);
    s.ca_file = sys_ini->readString(section, QStringLiteral("ca_file"), QString()).trimmed();
    s.install_id = sys_ini->readString(section, QStringLiteral("install_id"), QString()).trimmed();
    return s;
}

Tupdate_client::Tupdate_client() = default;

Tupdate_client::~Tupdate_client()
{
    close();
}

bool Tupdate_client::connected() const
{
    // The socket reaches ConnectedState before the handshake ends, so encryption is checked too.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->isEncrypted();
}

void Tupdate_client::fail(const QString& message)
{
    close();
    throw rv::Error(message);
}

void Tupdate_client::open()
{
    // A working connection is reused; otherwise the old socket and its leftover bytes go first.
    if (connected())
        return;
    close();
    if (m_settings.host.isEmpty())
        throw rv::Error(QStringLiteral("未设置更新服务器地址"));
    if (m_settings.port <= 0 || m_settings.port > 65535)
        throw rv::Error(QStringLiteral("更新服务器端口无效:") + QString::number(m_settings.port));
    if (!QSslSocket::supportsSsl())
        throw rv::Error(QStringLiteral("本机不支持加密连接"));
    // Stored like the other file names of the installation: either separator.
    QString ca_path = QString(m_settings.ca_file).replace(u'\\', u'/');
    // With exe_path "D:/app", "cert\ca.pem" becomes "D:/app/cert/ca.pem".
    if (!ca_path.isEmpty() && QDir::isRelativePath(ca_path))
        ca_path = QDir(exe_path.isEmpty() ? QDir::currentPath() : exe_path).filePath(ca_path);
    const QList<QSslCertificate> cas = ca_path.isEmpty()
                                           ? QList<QSslCertificate>()
                                           : QSslCertificate::fromPath(ca_path, QSsl::Pem);
    if (cas.isEmpty())
        throw rv::Error(QStringLiteral("无法读取更新服务器的证书文件:") + m_settings.ca_file);

    m_socket = std::make_unique<QSslSocket>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Only the configured authority vouches for the server.
    config.setCaCertificates(cas);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    m_socket->setSslConfiguration(config);
    m_socket->connectToHostEncrypted(m_settings.host, quint16(m_settings.port));
    if (!m_socket->waitForEncrypted(m_settings.timeout_ms)) {
        QString reason = m_socket->errorString();
        const QList<QSslError> errors = m_socket->sslHandshakeErrors();
        // A certificate error says more than the socket's general text; the reason is copied
        // before fail() destroys the socket.
        if (!errors.isEmpty())
            reason = errors.first().errorString();
        fail(reason);
    }
}

void Tupdate_client::close()
{
    if (!m_socket)
        return;
    m_socket->abort();
    m_socket.reset();
    m_buffer.clear();
}

QList<QVariant> Tupdate_client::call(const QString& method, const QList<QVariant>& args)
{
    if (!connected())
        fail(QStringLiteral("未连接更新服务器"));
    update_wire::Request request;
    request.class_id = QString::fromLatin1(update_wire::class_id);
    request.server = QString::fromLatin1(update_wire::server_name);
    request.method = method;
    request.args = args;
    const QByteArray out = update_wire::frame(update_wire::encode_request(request));
    // The limit leaves four bytes of the frame uncounted.
    if (out.size() - 4 > update_wire::max_frame)
        fail(QStringLiteral("请求过大"));
    m_socket->write(out);
    // One wait may send just a part, so the loop runs until the socket's write buffer is empty.
    while (m_socket->bytesToWrite() > 0)
        if (!m_socket->waitForBytesWritten(m_settings.timeout_ms))
            fail(m_socket->errorString());

    QByteArray payload;
    for (;;) {
        const update_wire::Take take = update_wire::take_frame(m_buffer, payload);
        if (take == update_wire::Take::Frame)
            break;
        if (take == update_wire::Take::TooLarge)
            fail(QStringLiteral("更新服务器的回复过大"));
        // The timeout restarts with each arrival, so a long reply may take longer than timeout_ms
        // in all.
        if (!m_socket->waitForReadyRead(m_settings.timeout_ms))
            fail(m_socket->errorString());
        m_buffer.append(m_socket->readAll());
    }
    update_wire::Reply reply;
    QString reason;
    if (!update_wire::decode_reply(payload, reply, reason))
        fail(reason);
    // An error reply was received whole, so the connection stays open for the next call.
    if (!reply.ok)
        throw rv::Error(reply.error);
    return reply.out;
}

namespace {

QVariant out_at(const QList<QVariant>& out, int i)
{
    // A missing out-value turns into an empty string or 0 at the callers.
    return i < out.size() ? out.at(i) : QVariant();
}

} // namespace

QString Tupdate_client::get_list(const QString& code, const QString& sys_id)
{
    return out_at(call(QStringLiteral("get_list"), {code, sys_id}), 0).toString();
}

void Tupdate_client::get_download(const QString& code)
{
    call(QStringLiteral("get_download"), {code});
}

qint64 Tupdate_client::get_file(const QString& code, const QString& sys_id, const QString& file_name)
{
    return out_at(call(QStringLiteral("get_file"), {code, sys_id, file_name}), 0).toLongLong();
}

QByteArray Tupdate_client::get_data(qint64& position, qint64& remaining)
{
    const QList<QVariant> out = call(QStringLiteral("get_data"), {position, remaining});
    const QVariant chunk = out_at(out, 0);
    // A missing chunk counts as empty, another type as a broken reply. The caller's position and
    // remaining are overwritten after this check, so they survive a failed call.
    if (chunk.typeId() != QMetaType::QByteArray && chunk.isValid())
        fail(QStringLiteral("更新服务器的回复已损坏"));
    position = out_at(out, 1).toLongLong();
    remaining = out_at(out, 2).toLongLong();
    return chunk.toByteArray();
}
