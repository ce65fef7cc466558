#pragma once
// A virtual X display of a test's own, for what behaves otherwise under the
// X platform than offscreen (a child test given QT_QPA_PLATFORM=xcb and its
// DISPLAY). The X server picks a free display number itself and tells it, so
// tests running side by side never share one; it ends with the object.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStandardPaths>

namespace testsupport {

class XDisplay {
public:
    // Waits up to bound_ms for the server to tell its display; name() stays
    // empty when it did not (failure() says why).
    explicit XDisplay(int bound_ms = 60000)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_failure = QStringLiteral("Xvfb is not installed");
            return;
        }
        // -displayfd 1: the number of the display it took, on its output,
        // once it accepts connections.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        if (!m_server.waitForStarted(bound_ms)) {
            m_failure = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
            return;
        }
        QElapsedTimer clock;
        clock.start();
        QByteArray told;
        while (!told.contains('\n') && m_server.state() == QProcess::Running && clock.elapsed() < bound_ms)
            if (m_server.waitForReadyRead(1000))
                told += m_server.readAllStandardOutput();
        bool number = false;
        const int display = told.trimmed().toInt(&number);
        if (!told.contains('\n') || !number) {
            m_failure = QStringLiteral("Xvfb told no display within %1 s: %2%3")
                            .arg(bound_ms / 1000)
                            .arg(QString::fromLocal8Bit(told), QString::fromLocal8Bit(m_server.readAllStandardError()));
            return;
        }
        m_name = QStringLiteral(":%1").arg(display);
    }
    ~XDisplay()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    QString name() const { return m_name; }
    QString failure() const { return m_failure; }

private:
    QProcess m_server;
    QString m_name;
    QString m_failure;
};

} // namespace testsupport
