/*
 * Supplies script objects, meaning their source text and a change stamp, either from rows of
 * p_object or from scrambled .dll files; current_mode decides which at each request. In file mode
 * a name becomes a path through object_file, and the bytes pass through pack_object_source or
 * unpack_object_source under the key taken at construction. In table mode get_stamp and
 * load_source share one statement that lookup ties to the engine's current connection, while
 * listing and saving run their own commands. An empty result of get_stamp means that the name did
 * not lead to a file or to exactly one row.
 */
#include "script/object_store.h"

#include "script/engine.h"

#include "core/cipher.h"
#include "core/config.h"
#include "core/globals.h"
#include "platform/db/connection.h"
#include "platform/sys/error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <stdexcept>

namespace rvs {

// Deciphers (with the default cipher key) to "rv.objects/2026.12.key#1".
const char* const obj_file_key_default = "2BAF1675D21BB52FBC03455ABCD4296BABF2100F548A3461BC";

namespace {

const QString stamp_sql = QStringLiteral("SELECT flag FROM p_object WHERE  lower(obj_name)= :obj_name");
const QString source_sql = QStringLiteral("SELECT data,flag FROM p_object WHERE  lower(obj_name)= :obj_name");

// Driver and file failures reach the script's caller with their own text.
template <class F>
auto store_call(F f) -> decltype(f())
{
    try {
        return f();
    } catch (const rv::db::DbError& e) {
        fail(e.message());
    } catch (const ScriptError&) {
        // Stands before the runtime_error clause so that a script error raised inside f, such as
        // the one for an absent connection in save_source, passes on unchanged.
        throw;
    } catch (const std::runtime_error& e) {
        fail(rv::error_text(e));
    }
}

// A null or blank flag reads as "0", so a row that exists has a non-empty stamp and differs from
// "not found"; " 7 " gives "7".
QString flag_text(const rv::db::Statement& st, int column)
{
    QString t = st.isNull(column) ? QString() : st.value(column).toString().trimmed();
    return t.isEmpty() ? QStringLiteral("0") : t;
}

} // namespace

QString object_file_key_from(const QString& enciphered)
{
    QString text = enciphered.trimmed().isEmpty() ? QString::fromLatin1(obj_file_key_default) : enciphered.trimmed();
    QByteArray plain;
    if (!str_decrypt_bytes(text, QString(), plain))
        return QString();
    // GB18030 keeps the ASCII range as single bytes, so a plain ASCII key comes out unchanged.
    QStringDecoder dec("GB18030");
    return dec(plain);
}

QString object_file_key()
{
    QString setting;
    // Without an open sys_ini the setting stays empty, and object_file_key_from then takes the
    // same default that readString would have returned.
    if (sys_ini)
        setting = sys_ini->readString(QString::fromLatin1(sys_section), QString::fromLatin1(obj_file_key_name),
                                      QString::fromLatin1(obj_file_key_default));
    return object_file_key_from(setting);
}

bool object_name_is_safe(const QString& name)
{
    // Two dots are refused anywhere in the name: a.b passes, a..b does not.
    return !name.contains('/') && !name.contains('\\') && !name.contains(QStringLiteral("..")) &&
           !name.contains(QChar(0));
}

QByteArray pack_object_source(const QString& source, const QString& key)
{
    Tsecurity_stream s;
    s.key = key;
    s.Write(source.toUtf8());
    return s.Memory();
}

QString unpack_object_source(const QByteArray& bytes, const QString& key)
{
    Tsecurity_stream s;
    s.LoadFromBytes(bytes);
    s.key = key;
    QByteArray plain = s.Read(s.Size());
    // Stateless makes a sequence cut off at the end count as an error too, so such bytes go on to
    // the GB18030 reading.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding takes place in this conversion to QString, so hasError may be asked only
    // afterwards. The GB18030 bytes D6 D0, for example, are no valid UTF-8 pair and set the error.
    QString text = utf8(plain);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030");
    return gb(plain);
}

ObjectStore::ObjectStore() : key(object_file_key()) {}

// Defined here because the header only declares Statement, and unique_ptr needs the full type to
// delete it.
ObjectStore::~ObjectStore() = default;

ObjectStore::Mode ObjectStore::current_mode() const
{
    if (mode)
        return *mode;
    // An empty setting or a lower-case "n" selects the files.
    return cfg_is_dll == QLatin1String("N") ? Mode::table : Mode::files;
}

QString ObjectStore::object_file(const QString& name) const
{
    QString n = name.trimmed().toLower();
    QString sys = sys_id ? *sys_id : cur_sys_id;
    if (n.isEmpty() || !object_name_is_safe(n))
        return QString();
    QString dir = folder ? *folder : dll_path;
    // An unusable system number skips just this folder. With folder "dll/", system "01" and name "
    // Abc ", dll/01/abc.dll is tried first, then dll/abc.dll.
    if (!sys.isEmpty() && object_name_is_safe(sys)) {
        QString f = dir + sys + QStringLiteral("/") + n + QStringLiteral(".dll");
        if (QFileInfo(f).isFile())
            return f;
    }
    QString f = dir + n + QStringLiteral(".dll");
    return QFileInfo(f).isFile() ? f : QString();
}

rv::db::Statement* ObjectStore::lookup(const QString& sql)
{
    Connection* c = engine().cur_connection;
    if (!c)
        return nullptr;
    // The QPointer turns null when its connection is destroyed, so a new connection at the same
    // address is not taken for the old one.
    if (!m_statement || m_connection.data() != c || m_connection.isNull()) {
        m_statement.reset();
        m_statement = std::make_unique<rv::db::Statement>(c);
        m_connection = c;
        m_sql.clear();
    }
    // A lookup that found no row returns without closing, so the statement is closed here before
    // its next use.
    m_statement->close();
    if (m_sql != sql) {
        m_statement->setSql(sql);
        m_sql = sql;
    }
    return m_statement.get();
}

QString ObjectStore::get_stamp(const QString& name)
{
    if (name.isEmpty())
        return QString();
    // Files carry the constant stamp "0", so a changed file does not show in the stamp.
    if (current_mode() == Mode::files)
        return object_file(name).isEmpty() ? QString() : QStringLiteral("0");
    return store_call([&]() -> QString {
        rv::db::Statement* st = lookup(stamp_sql);
        if (!st)
            return QString();
        st->params().setValue(QStringLiteral("obj_name"), name_split(name).name);
        st->execute();
        if (!st->fetch())
            return QString();
        QString stamp = flag_text(*st, 0);
        // lower(obj_name) can match several rows, such as Abc and ABC; a second row makes the name
        // ambiguous and gives no stamp.
        bool more = st->fetch();
        st->close();
        return more ? QString() : stamp;
    });
}

bool ObjectStore::load_source(const QString& name, QString* source, QString* stamp)
{
    source->clear();
    stamp->clear();
    if (name.isEmpty())
        return false;
    if (current_mode() == Mode::files) {
        QString file = object_file(name);
        if (file.isEmpty())
            return false;
        return store_call([&] {
            Tsecurity_stream s;
            s.LoadFromFile(file);
            *source = unpack_object_source(s.Memory(), key);
            return !source->isEmpty();
        });
    }
    return store_call([&] {
        rv::db::Statement* st = lookup(source_sql);
        if (!st)
            return false;
        st->params().setValue(QStringLiteral("obj_name"), name);
        st->execute();
        if (!st->fetch())
            return false;
        // Null data counts as an empty source and still loads, whereas in file mode an empty
        // source is a failure.
        QString data = st->isNull(0) ? QString() : st->value(0).toString();
        // trimmed like the stamp check reads it, so that a padded flag does
        // not look changed at every call
        QString flag = flag_text(*st, 1);
        bool more = st->fetch();
        st->close();
        if (more)
            return false;
        *source = data;
        *stamp = flag;
        return true;
    });
}

QStringList ObjectStore::object_names()
{
    QStringList names;
    if (current_mode() == Mode::files) {
        const QString dir = folder ? *folder : dll_path;
        const QString sys = sys_id ? *sys_id : cur_sys_id;
        QStringList dirs{dir};
        if (!sys.isEmpty() && object_name_is_safe(sys))
            dirs << dir + sys + QStringLiteral("/");
        for (const QString& d : dirs)
            for (const QFileInfo& fi : QDir(d).entryInfoList({QStringLiteral("*.dll")}, QDir::Files))
                names << fi.completeBaseName().toLower();
    } else {
        store_call([&] {
            Connection* c = engine().cur_connection;
            if (!c)
                return;
            // A statement of its own leaves the text and parameters cached by lookup untouched.
            rv::db::Statement st(c);
            st.setSql(QStringLiteral("SELECT obj_name FROM p_object"));
            st.execute();
            while (st.fetch())
                if (!st.isNull(0))
                    names << st.value(0).toString().trimmed().toLower();
            st.close();
        });
    }
    names.removeAll(QString());
    names.sort();
    // An object present in both the system's folder and the common one is listed once.
    names.removeDuplicates();
    return names;
}

QString ObjectStore::save_source(const QString& name0, const QString& source)
{
    const QString name = name_split(name0).name.trimmed().toLower();
    if (name.isEmpty() || !object_name_is_safe(name))
        fail(QStringLiteral("对象名称无效:") + name0);
    if (current_mode() == Mode::files) {
        // Saving goes to the file that loading would pick, so a system's own copy is overwritten
        // before the common one.
        QString file = object_file(name);
        if (file.isEmpty()) {
            const QString dir = folder ? *folder : dll_path;
            QDir().mkpath(dir);
            file = dir + name + QStringLiteral(".dll");
        }
        QSaveFile out(file);
        // The old file stays in place until commit succeeds; leaving earlier discards the
        // temporary one.
        if (!out.open(QIODevice::WriteOnly) || out.write(pack_object_source(source, key)) < 0 || !out.commit())
            fail(QStringLiteral("保存对象文件失败:") + file + QStringLiteral(" ") + out.errorString());
        return QStringLiteral("0");
    }
    return store_call([&]() -> QString {
        Connection* c = engine().cur_connection;
        if (!c)
            fail(QStringLiteral("数据库未连接,不能保存对象!"));
        // Seventeen digits down to the millisecond, so saves in different milliseconds get
        // different stamps.
        const QString flag = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        rv::db::Params p;
        p.add(QStringLiteral("data")).setValue(source);
        p.add(QStringLiteral("flag")).setValue(flag);
        p.add(QStringLiteral("obj_name")).setValue(name);
        const int rows =
            c->execute(QStringLiteral("UPDATE p_object SET data = :data, flag = :flag WHERE lower(obj_name) = :obj_name"), p);
        // No row updated means the name is new; the parameters are bound by name, so the same set
        // serves both statements.
        if (rows == 0)
            c->execute(QStringLiteral("INSERT INTO p_object (obj_name, data, flag) VALUES (:obj_name, :data, :flag)"), p);
        return flag;
    });
}

ObjectStore& object_store()
{
    // Built at the first call, so the configuration must be open by then for its key to be used.
    static ObjectStore store;
    return store;
}

} // namespace rvs
