#include "platform/report/designer.h"

namespace rv::report {

Designer::Designer(TRMReport& report, QWidget* parent) : QDialog(parent), m_report(report) {}
Designer::~Designer() = default;

} // namespace rv::report
