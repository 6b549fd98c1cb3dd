#ifndef VX4_APP_WIDGETS_ABOUTDIALOG_H
#define VX4_APP_WIDGETS_ABOUTDIALOG_H

#include "widgets/messagedialog.h"

// "About Vexa4": logo, version, legal notice, the maker's addresses and Qt.
class AboutDialog : public MessageDialog {
public:
    explicit AboutDialog(QWidget *parent = nullptr);
};

#endif
