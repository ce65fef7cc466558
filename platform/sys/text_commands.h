#pragma once
// Text commands to the main window: the texts and numbers that scripts send
// (status texts, "@show progress1", "@set_progress1_max" followed by a number,
// ...) are direct calls on a sink that the main window registers. With no
// sink registered they are dropped.

#include <QString>

namespace rv {

class TextCommandSink {
public:
    virtual ~TextCommandSink() = default;
    virtual void text(const QString& text) = 0;
    virtual void number(qint64 value) = 0;
};

// Registers the sink (nullptr unregisters). The sink is not owned.
void set_text_command_sink(TextCommandSink* sink);
TextCommandSink* text_command_sink();

void send_text_command(const QString& text);
void send_number_command(qint64 value);

} // namespace rv
