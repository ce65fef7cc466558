#pragma once
// Paints an editor through the SQL highlighter: one Scintilla style per
// highlighter attribute (style 0 is the plain text of the editor), the
// highlighter's range state kept as each line's state.

#include <Qsci/qscilexercustom.h>

#include <QFont>

namespace rvs {

class TSynEdit;
class TSynSQLSyn;

class SqlLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    SqlLexer(TSynEdit* editor, TSynSQLSyn* highlighter);

    const char* language() const override { return "SQL"; }
    QString description(int style) const override;
    void styleText(int start, int end) override;

    // Styles of the attributes and the plain style from the highlighter and
    // the editor's font and colours.
    void applyAttributes();
    static constexpr int PlainStyle = 0;
    static int styleOfKind(int tokenKind);

private:
    TSynEdit* m_editor;
    TSynSQLSyn* m_highlighter;
};

} // namespace rvs
