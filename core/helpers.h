#pragma once
// Text and name=value list helpers used everywhere. Name=value lists are
// QStringLists of "name=value" lines; names are compared without regard to
// case and setting a value to the empty text removes the entry.
//
// The parameter helpers are in helpers_params.h, the keyboard and control
// helpers in helpers_ui.h, the field and dataset helpers in helpers_fields.h.

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// ---------------------------------------------------------------------------
// Name=value lists

// Index of the first line whose name (the text before its first "=") equals
// name without regard to case; -1 when none. Lines without "=" have no name.
int list_index_of_name(const QStringList& list, const QString& name);
bool list_has_name(const QStringList& list, const QString& name);
// The value of the first line of that name; empty when there is none.
QString list_value(const QStringList& list, const QString& name);
// Replaces the value of the first line of that name, or appends
// "name=value"; an empty value removes that line instead.
void list_set_value(QStringList& list, const QString& name, const QString& value);
// Name and value of line i; a line without "=" has an empty name and value.
QString list_name_at(const QStringList& list, int i);
QString list_value_at(const QStringList& list, int i);

// ---------------------------------------------------------------------------
// Range-bound placeholders of range parameters: the lowest text stands for an
// open lower bound, the highest for an open upper bound. The highest is
// U+FFFF so that it sorts after every Chinese text in a UTF-8 database.
QString range_low_text();
QString range_high_text();
bool is_range_low_text(const QString& text);
bool is_range_high_text(const QString& text);

// ---------------------------------------------------------------------------
// Texts

// Splits text at sep into trimmed items. clear_first empties the list first.
// Without a name=value character (QChar(0)) each item is added, even when
// empty; with one, an item holding it sets that name's value in the list and
// other items are added. A trailing empty rest is dropped.
void str_split(const QString& text, QStringList& list, QChar sep, bool clear_first,
               QChar name_value_char = QChar(0));
// Empties the list and cuts text at every occurrence of sep (an empty sep
// gives one item per character). Without trim, empty pieces (and an empty
// rest) become a single blank; with trim, pieces are trimmed and an empty
// rest is dropped.
void str_split_by(const QString& text, QStringList& list, const QString& sep, bool trim);

// n >= 1: the first (last) n characters; n <= 0: the text without its first
// (last) -n characters.
QString str_left(const QString& text, int n);
QString str_right(const QString& text, int n);
// The text after the first "_", at most 256 characters; the whole text when it
// has no "_".
QString str_after_underscore(const QString& text);
// Replaces every occurrence of old_text (case ignored) by new_text.
QString str_replace_all(const QString& old_text, const QString& new_text, const QString& source);
// True when the "%"-separated parts of pattern occur in text in that order.
bool str_like_parts(const QString& pattern, const QString& text);
// 1-based position of pattern in text at or after start (start < 2: from the
// beginning); 0 when absent or when pattern is empty.
int wstr_pos_ex(const QString& pattern, const QString& text, int start);
// The first GB18030 byte of text starts a multi-byte character.
bool is_lead_byte(const QString& text);
// Fixed-width records: line i of list becomes the part of text that starts at
// positions[2i] (1-based) with length positions[2i+1]; an odd last start takes
// the rest of the text. Missing lines are appended.
void str_cut_fixed(const QString& text, QStringList* list, const QList<int>& positions);
