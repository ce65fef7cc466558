#pragma once
// The host side of the plug-in libraries (plugin/rv_plugin.h): loading a
// library of the installation's dll/ folder and running its two steps over
// an exchange list of name=value lines.

#include <QString>
#include <QStringList>

#include <vector>

// The exchange list: lines in order, each with the object attached to it.
struct Tplugin_lines {
    struct Line {
        QByteArray name;  // UTF-8
        QByteArray value; // UTF-8
        void* object = nullptr;
    };
    std::vector<Line> lines;

    // name=value lines, CR LF between them (objects are not part of it).
    QString text() const;
    // Replaces the lines by those of a text; objects are dropped.
    void set_text(const QString& text);
    int find(const QString& name) const;
    QString value(const QString& name) const;
    void set_value(const QString& name, const QString& value);
};

// A library name is a plain file name: letters, digits, "_", "-" and ".",
// and not "." or "..".
bool plugin_name_valid(const QString& name);

// Opens dll/<name> of the installation folder by its absolute path and keeps
// it loaded for the program's run. Raises with a message naming the library
// (an invalid name, or the loader's text).
void* plugin_load(const QString& name);

// The version check and get_params: the list's text. Without get_version:
// "$error=no find version"; a different version text: "$error=error version";
// without get_params the text is empty. An exception inside becomes "$error".
QString plugin_get_params(void* handle, Tplugin_lines& lines);

// The list set from the text, every "!" line given its object by attach
// (nullptr when none), then get_result: the list's text afterwards (the text
// unchanged without get_result).
QString plugin_get_result(void* handle, Tplugin_lines& lines, const QString& text,
                          void* (*attach)(const QString& component));

// The Firebird attachment of the data module's connection of that name;
// nullptr for any other name.
void* plugin_connection_object(const QString& component);
