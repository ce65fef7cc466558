#pragma once
// Sample time-clock files for the demo's two clock kinds, each with a few
// lines the import refuses:
//   punch.txt  - fixed columns, two-digit years (kind "文本卡钟");
//   punch.xlsx - one date-time column (kind "表格卡钟"), by libxlsxwriter;
//   punch.xls  - the same sheet, by Python's xlwt.

#include "platform/sys/error.h"

#include <QString>
#include <QStringList>

class ClockSampleError : public rv::Error {
public:
    using rv::Error::Error;
};

// The punches of the samples: card number, date-time text "yyyy-mm-dd hh:mm"
// (a few of them impossible dates), clock number.
struct ClockPunch {
    QString card;
    QString when;
    int clock;
};
QList<ClockPunch> clock_sample_punches();

// Writes the three files into the folder (made when missing) and returns
// their paths. Raises ClockSampleError when one cannot be written.
QStringList write_clock_samples(const QString& folder);
