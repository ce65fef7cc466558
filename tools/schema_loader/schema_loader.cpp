/*
 * Turns SQL script text into a list of statements, runs them on a connection, and builds a new
 * database from a series of script files. Creating a database reads each file, splits its text
 * completely and then executes the statements in order. The splitter carries its state
 * (terminator, line count, text gathered so far) in locals, so a terminator switched in one script
 * does not reach the next. Failures of the database calls are turned into SchemaError here, with
 * script name and line where a statement is at fault.
 */
#include "tools/schema_loader/schema_loader.h"

#include "platform/db/connection.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariant>

namespace {

QString first_line(const QString& text)
{
    const qsizetype nl = text.indexOf(u'\n');
    return (nl < 0 ? text : text.left(nl)).trimmed();
}

QString script_label(const QString& source_name)
{
    return source_name.isEmpty() ? QStringLiteral("脚本") : QStringLiteral("脚本 ") + source_name;
}

// "SET TERM <new>" (the old terminator was cut off as the statement's end):
// the new terminator, or an empty text when the statement is something else.
QString set_term_target(const QString& statement, bool* is_set_term)
{
    // The statement arrives trimmed and without its old terminator: "SET TERM ^ ;" read under ";"
    // is "SET TERM ^" here and yields "^". The new terminator is optional in the pattern so that a
    // bare "SET TERM" is still recognised and can be reported.
    static const QRegularExpression re(QStringLiteral("^SET\\s+TERM(?:\\s+(\\S+))?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(statement);
    *is_set_term = m.hasMatch();
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

// One pass over the text. Quotes and comments are tested before the terminator, so a terminator
// inside them does not end a statement.
QList<SqlStatement> split_sql_script(const QString& script, const QString& source_name)
{
    QList<SqlStatement> out;
    QString terminator = QStringLiteral(";");
    QString current;
    int line = 1;
    int start_line = 0; // line of the first non-blank character of `current`
    const qsizetype n = script.size();

    // Only builds the error; the caller throws it. The line passed in is where the open construct
    // began, not where the text ran out.
    auto unterminated = [&](const QString& what, int at) {
        return SchemaError(script_label(source_name) + QStringLiteral(" 第") + QString::number(at)
                           + QStringLiteral("行: ") + what + QStringLiteral("没有结束"));
    };
    // Blanks before a statement's first character are dropped, which also makes start_line the
    // line of real text.
    auto add_char = [&](QChar c) {
        if (start_line == 0 && !c.isSpace())
            start_line = line;
        if (start_line != 0)
            current += c;
    };
    // Ends the current statement and resets the state for the next one. Blank text is skipped, so
    // ";;" adds nothing.
    auto finish = [&]() {
        const QString text = current.trimmed();
        const int at = start_line;
        current.clear();
        start_line = 0;
        if (text.isEmpty())
            return;
        bool is_set_term = false;
        const QString target = set_term_target(text, &is_set_term);
        if (is_set_term) {
            // The terminator must never be empty: it would match at every position without moving
            // the scan forward.
            if (target.isEmpty())
                throw SchemaError(script_label(source_name) + QStringLiteral(" 第") + QString::number(at)
                                  + QStringLiteral("行: SET TERM 缺少新的结束符"));
            terminator = target;
            return;
        }
        out.append(SqlStatement{text, at});
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = script.at(i);
        if (c == u'\r') { // CR LF and lone CR end a line like LF
            // The CR of a CR LF pair is skipped and the LF, handled next, counts the line once.
            if (i + 1 < n && script.at(i + 1) == u'\n') {
                ++i;
                continue;
            }
            ++line;
            add_char(u'\n');
            ++i;
            continue;
        }
        if (c == u'\n') {
            add_char(c);
            ++line;
            ++i;
            continue;
        }
        // String literal or quoted name: copied as it is, doubled quotes included.
        if (c == u'\'' || c == u'"') {
            // Kept because a literal may span lines and move the count on.
            const int at = line;
            add_char(c);
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar d = script.at(i);
                if (d == u'\n')
                    ++line;
                add_char(d);
                ++i;
                if (d == c) {
                    // In 'a'';b' the second quote is followed by another, so both are copied and
                    // the scan stays inside the literal; the semicolon there splits nothing.
                    if (i < n && script.at(i) == c) { // doubled quote
                        add_char(c);
                        ++i;
                        continue;
                    }
                    closed = true;
                    break;
                }
            }
            if (!closed)
                throw unterminated(c == u'\'' ? QStringLiteral("字符串") : QStringLiteral("带引号的名称"), at);
            continue;
        }
        // "--" comment: dropped up to the end of the line (the line break stays).
        if (c == u'-' && i + 1 < n && script.at(i + 1) == u'-') {
            while (i < n && script.at(i) != u'\n' && script.at(i) != u'\r')
                ++i;
            continue;
        }
        // Block comment: dropped, its line breaks kept for the line count.
        if (c == u'/' && i + 1 < n && script.at(i + 1) == u'*') {
            const int at = line;
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                throw unterminated(QStringLiteral("注释"), at);
            for (qsizetype k = i; k < end; ++k)
                if (script.at(k) == u'\n')
                    ++line;
            if (start_line != 0)
                current += u' ';
            i = end + 2;
            continue;
        }
        if (QStringView(script).mid(i).startsWith(terminator)) {
            i += terminator.size();
            finish();
            continue;
        }
        add_char(c);
        ++i;
    }
    // Takes in a last statement that has no terminator.
    finish();
    return out;
}

void apply_sql_script(rv::db::Connection& connection, const QString& script,
                      const QString& source_name)
{
    // The whole script is split before anything runs, so a splitting error leaves the database
    // untouched by this script.
    const QList<SqlStatement> statements = split_sql_script(script, source_name);
    for (const SqlStatement& s : statements) {
        try {
            // Outside an explicit transaction each statement commits on its own.
            connection.execute(s.text);
        } catch (const rv::db::DbError& e) {
            throw SchemaError(script_label(source_name) + QStringLiteral(" 第") + QString::number(s.line)
                              + QStringLiteral("行的语句执行失败: ") + first_line(s.text)
                              + QLatin1Char('\n') + e.message());
        }
    }
}

void apply_sql_file(rv::db::Connection& connection, const QString& file_name)
{
    QFile f(file_name);
    if (!f.open(QIODevice::ReadOnly))
        throw SchemaError(QStringLiteral("无法读取脚本文件: ") + file_name);
    const QString text = QString::fromUtf8(f.readAll());
    apply_sql_script(connection, text, QFileInfo(file_name).fileName());
}

void create_schema_database(const QString& database, const QString& user,
                            const QString& password, const QStringList& script_files)
{
    // Only a local database is checked for, and removed, as a file.
    const bool local = rv::db::Connection::isLocalDatabase(database);
    if (local && QFileInfo::exists(database))
        throw SchemaError(QStringLiteral("数据库文件已存在,不覆盖: ") + database);

    try {
        // Hundreds of DDL commits: without synchronous writes the build takes a
        // fraction of the time; they are switched on again once it is done.
        rv::db::Connection::createDatabase(database, user, password, false);
    } catch (const rv::db::DbError& e) {
        throw SchemaError(QStringLiteral("创建数据库失败: ") + database + QLatin1Char('\n') + e.message());
    }

    rv::db::Connection connection;
    connection.setDatabase(database);
    connection.setUser(user);
    connection.setPassword(password);
    try {
        connection.open();
        // The size is read back from the database itself, before any script runs.
        const int page_size = connection.scalar(QStringLiteral("SELECT MON$PAGE_SIZE FROM MON$DATABASE")).toInt();
        if (page_size < schema_min_page_size)
            throw SchemaError(QStringLiteral("数据库页大小为 ") + QString::number(page_size)
                              + QStringLiteral(",至少需要 ") + QString::number(schema_min_page_size)
                              + QStringLiteral(": ") + database);
        for (const QString& file : script_files)
            apply_sql_file(connection, file);
        // Forced writes are switched on between two sessions; the last open and close runs inside
        // the try, so a database that no longer opens counts as a failure.
        connection.close();
        connection.setForcedWrites(true);
        connection.open();
        connection.close();
    } catch (const rv::db::DbError& e) {
        // Closed first, so this connection no longer holds the file when it is removed.
        connection.close();
        if (local)
            QFile::remove(database);
        throw SchemaError(QStringLiteral("打开数据库失败: ") + database + QLatin1Char('\n') + e.message());
    } catch (...) {
        // SchemaError from a script or the page size check comes through here and is passed on
        // unchanged, its script and line intact, after the same cleanup.
        connection.close();
        if (local)
            QFile::remove(database);
        throw;
    }
}
