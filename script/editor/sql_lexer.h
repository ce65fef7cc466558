#pragma once
// Paints an editor through the SQL highlighter: one Scintilla style per
// highlighter attribute (style 0 is the plain text of the editor), the
// highlighter's range state kept as each line's state.

#include <Qsci/qscilexercustom.h>

#include <QFont>
#include <QStringDecoder>

#include <vector>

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
    // Styles the lines from the line of start to the line of end; with a
    // sink, also hands it each identifier and variable with its line and
    // each line's range state at its end.
    struct NameSink {
        virtual ~NameSink() = default;
        virtual void name(QStringView name, int line0) = 0;
        virtual void lineEnd(int line0, int range) = 0;
    };
    void styleLines(int start, int end, NameSink* sink);

    // Styles of the attributes and the plain style from the highlighter and
    // the editor's font and colours.
    void applyAttributes();
    static constexpr int PlainStyle = 0;
    static int styleOfKind(int tokenKind);

private:
    TSynEdit* m_editor;
    TSynSQLSyn* m_highlighter;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    std::vector<QChar> m_buffer; // one line's characters
    QByteArray m_styles;          // styles of the lines not yet handed over
};

} // namespace rvs
