/*
 * Loads plug-in libraries from the program's dll folder and talks to them through a list of
 * name=value lines. plugin_load gives a handle, plugin_get_params checks the library's version and
 * lets it fill the list, and plugin_get_result rebuilds the list from text, attaches objects and
 * runs the second step. The library reaches the list through the C functions in host_api. Errors
 * inside a step come back as a "$error" line, whereas a failed load is thrown. Loaded handles are
 * shared by the whole process under a mutex.
 */
#include "dataform/plugin_host.h"

#include "plugin/rv_plugin.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "platform/sys/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <dlfcn.h>

#include <cstring>
#include <exception>

// What the library holds as its list pointer; it borrows the host's lines and owns nothing.
struct rv_plugin_list {
    Tplugin_lines* lines;
};

namespace {

const Tplugin_lines::Line* line_at(const rv_plugin_list* list, int index)
{
    // Turns a null list or an index out of range into null. The -1 of a failed search lands here
    // too, which is how api_get answers null for an unknown name.
    if (!list || !list->lines || index < 0 || index >= int(list->lines->lines.size()))
        return nullptr;
    return &list->lines->lines[size_t(index)];
}

int api_count(const rv_plugin_list* list)
{
    return list && list->lines ? int(list->lines->lines.size()) : 0;
}

const char* api_name(const rv_plugin_list* list, int index)
{
    const Tplugin_lines::Line* l = line_at(list, index);
    // Points into the line's own bytes, so the library may use it only until that line is changed
    // or removed.
    return l ? l->name.constData() : nullptr;
}

const char* api_value(const rv_plugin_list* list, int index)
{
    const Tplugin_lines::Line* l = line_at(list, index);
    return l ? l->value.constData() : nullptr;
}

int api_find(const rv_plugin_list* list, const char* name)
{
    if (!list || !list->lines || !name)
        return -1;
    return list->lines->find(QString::fromUtf8(name));
}

const char* api_get(const rv_plugin_list* list, const char* name)
{
    return api_value(list, api_find(list, name));
}

void api_set(rv_plugin_list* list, const char* name, const char* value)
{
    if (!list || !list->lines || !name)
        return;
    // Replaces the first line of that name or appends one; a null value is stored as empty text.
    list->lines->set_value(QString::fromUtf8(name), QString::fromUtf8(value ? value : ""));
}

void api_add(rv_plugin_list* list, const char* name, const char* value)
{
    if (!list || !list->lines || !name)
        return;
    // Appends without a search, so a name can occur twice; find and get then see the first one,
    // and the others are reached by index.
    list->lines->lines.push_back({QByteArray(name), QByteArray(value ? value : ""), nullptr});
}

void* api_object(const rv_plugin_list* list, int index)
{
    const Tplugin_lines::Line* l = line_at(list, index);
    return l ? l->object : nullptr;
}

// Filled by position, so the order must match the fields of rv_plugin_api.
const rv_plugin_api host_api = {api_count, api_name, api_value, api_find, api_get, api_set, api_add, api_object};

// Runs one step of the library; whatever escapes it becomes the "$error"
// line, so that a fault of the library reads like its own error report.
void run_step(rv_plugin_step step, Tplugin_lines& lines)
{
    // Lives on the stack for this one call, so the library must not keep the list pointer after
    // its step returns.
    rv_plugin_list list{&lines};
    try {
        step(&list, &host_api);
    } catch (const std::exception& e) {
        lines.set_value(QStringLiteral("$error"), rv::error_text(e));
    } catch (...) {
        lines.set_value(QStringLiteral("$error"), QStringLiteral("插件内部错误"));
    }
}

QMutex& loaded_mutex()
{
    static QMutex m;
    return m;
}

QHash<QString, void*>& loaded_libraries()
{
    static QHash<QString, void*> libs;
    // Keyed by absolute path. Nothing takes an entry out, so a library stays loaded once opened
    // and its handle can be given out again.
    return libs;
}

} // namespace

// --- the exchange list ---------------------------------------------------------

QString Tplugin_lines::text() const
{
    QStringList out;
    // Object pointers have no text form and are dropped here; plugin_get_result attaches them
    // anew.
    for (const Line& l : lines)
        out << QString::fromUtf8(l.name) + QLatin1Char('=') + QString::fromUtf8(l.value);
    return out.join(QStringLiteral("\r\n"));
}

void Tplugin_lines::set_text(const QString& text)
{
    lines.clear();
    // Splitting an empty text would give one empty line instead of none.
    if (text.isEmpty())
        return;
    for (QString line : text.split(QStringLiteral("\r\n"))) {
        // The first "=" separates, so "a=b=c" gives the name "a" and the value "b=c". A line
        // without one becomes a name with an empty value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            lines.push_back({line.toUtf8(), QByteArray(), nullptr});
        else
            lines.push_back({line.left(eq).toUtf8(), line.mid(eq + 1).toUtf8(), nullptr});
    }
}

int Tplugin_lines::find(const QString& name) const
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (QString::fromUtf8(lines[i].name).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QString Tplugin_lines::value(const QString& name) const
{
    const int i = find(name);
    return i < 0 ? QString() : QString::fromUtf8(lines[size_t(i)].value);
}

void Tplugin_lines::set_value(const QString& name, const QString& value)
{
    // A line break inside a value would become a line of its own in the text
    // form, so it travels as a blank.
    QString v = value;
    v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    const int i = find(name);
    if (i < 0)
        lines.push_back({name.toUtf8(), v.toUtf8(), nullptr});
    else
        lines[size_t(i)].value = v.toUtf8();
}

// --- loading ---------------------------------------------------------------------

bool plugin_name_valid(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    // "." and ".." consist of permitted characters but name folders, so the pattern alone would
    // let them through.
    return name != QLatin1String(".") && name != QLatin1String("..") && plain.match(name).hasMatch();
}

void* plugin_load(const QString& name)
{
    if (!plugin_name_valid(name))
        throw rv::Error(QStringLiteral("插件名称无效(只能是dll文件夹中的文件名):") + name);
    const QString path = QFileInfo(QDir(exe_path).filePath(QStringLiteral("dll/") + name)).absoluteFilePath();
    // Held across lookup, dlopen and insert, so two threads asking for the same library do not
    // both load it.
    QMutexLocker lock(&loaded_mutex());
    if (void* h = loaded_libraries().value(path))
        return h;
    // An absolute path: the loader searches no folder for it.
    void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's functions at once, so a missing one fails here and not in
    // the middle of a later step. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // afterwards.
    if (!h) {
        // Fetched once into a variable, because dlerror forgets the message after handing it out.
        const char* why = dlerror();
        throw rv::Error(QStringLiteral("无法加载插件 ") + name + QStringLiteral(": ")
                        + (why ? QString::fromLocal8Bit(why) : QString()));
    }
    loaded_libraries().insert(path, h);
    return h;
}

// --- the two steps ------------------------------------------------------------------

QString plugin_get_params(void* handle, Tplugin_lines& lines)
{
    // Checked before any other call, since a library built for another interface could read the
    // list differently. These failures are returned as text and leave lines unchanged.
    auto version = reinterpret_cast<rv_plugin_get_version>(dlsym(handle, "get_version"));
    if (!version)
        return QStringLiteral("$error=no find version");
    char text[64];
    std::memset(text, 0, sizeof text);
    try {
        // The library is told one byte less than the buffer has, so the zeroed last byte still
        // ends the text for strcmp when all 63 are filled.
        version(text, sizeof text - 1);
    } catch (...) {
        return QStringLiteral("$error=error version");
    }
    if (std::strcmp(text, RV_PLUGIN_VERSION) != 0)
        return QStringLiteral("$error=error version");
    auto params = reinterpret_cast<rv_plugin_step>(dlsym(handle, "get_params"));
    // Emptied before the test below, so a library without get_params yields an empty list as well
    // as an empty text.
    lines.lines.clear();
    if (!params)
        return QString();
    run_step(params, lines);
    return lines.text();
}

QString plugin_get_result(void* handle, Tplugin_lines& lines, const QString& text,
                          void* (*attach)(const QString& component))
{
    lines.set_text(text);
    for (Tplugin_lines::Line& l : lines.lines)
        if (l.name.startsWith('!'))
            l.object = attach ? attach(QString::fromUtf8(l.name.mid(1))) : nullptr;
    auto result = reinterpret_cast<rv_plugin_step>(dlsym(handle, "get_result"));
    if (!result)
        return text;
    run_step(result, lines);
    return lines.text();
}

void* plugin_connection_object(const QString& component)
{
    if (!Dm_Data || component.isEmpty())
        return nullptr;
    for (rv::db::Connection* c : Dm_Data->connections())
        if (c->objectName().compare(component, Qt::CaseInsensitive) == 0)
            return c->connected() ? c->attachmentHandle() : nullptr;
    return nullptr;
}
