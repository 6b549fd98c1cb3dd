#ifndef VX4_APP_WIDGETS_SUPPORTDIALOG_H
#define VX4_APP_WIDGETS_SUPPORTDIALOG_H

#include "widgets/messagedialog.h"

// "Support": where to write and what to attach to a bug report.
class SupportDialog : public MessageDialog {
public:
    explicit SupportDialog(QWidget *parent = nullptr);
};

#endif
