#pragma once
// The frames exchanged with the update server. Every call is one frame from
// the client (the server class identifier, the server object name, the
// method and its arguments) answered by one frame (the out-arguments, or an
// error text). A frame is a 32-bit little-endian payload length and that
// many bytes; a length above max_frame is refused before anything is read.
//
// Values are typed: text (UTF-8), 64-bit integer or bytes. Every length
// inside a payload is checked against what is left of it.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>

namespace update_wire {

inline constexpr qint64 max_frame = 16 * 1024 * 1024;
// Shared by client and server; a request naming another class is refused.
inline constexpr char class_id[] = "{8E3C1F52-7A4B-4D19-B2E6-5C0F9A13D7E4}";
inline constexpr char server_name[] = "rv_register.rv_server";

struct Request {
    QString class_id;
    QString server;
    QString method;
    QList<QVariant> args; // QString, qint64 or QByteArray
};

struct Reply {
    bool ok = true;
    QString error;       // when not ok
    QList<QVariant> out; // when ok
};

QByteArray encode_request(const Request& request);
QByteArray encode_reply(const Reply& reply);
// False with a reason when the payload is not a well-formed request (reply).
bool decode_request(QByteArrayView payload, Request& request, QString& reason);
bool decode_reply(QByteArrayView payload, Reply& reply, QString& reason);

// The payload with its length in front.
QByteArray frame(const QByteArray& payload);

enum class Take { Incomplete, Frame, TooLarge };
// Takes the first whole frame's payload off the front of buffer.
Take take_frame(QByteArray& buffer, QByteArray& payload);

} // namespace update_wire
