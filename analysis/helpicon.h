#ifndef VX4_ANALYSIS_HELPICON_H
#define VX4_ANALYSIS_HELPICON_H

#include <QString>

class QLabel;

// A 26 × 26 label with the style's question-mark icon at 24 × 24 that
// explains a panel's parameters in its tooltip.
QLabel *helpIcon(const QString &tooltip);

#endif
