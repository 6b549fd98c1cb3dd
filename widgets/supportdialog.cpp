/*
 * Fills the base dialog with fixed support texts at construction, so the caller only has to run
 * it.
 */
#include "widgets/supportdialog.h"

#include "widgets/appinfo.h"

#include <QDir>
#include <QVBoxLayout>

SupportDialog::SupportDialog(QWidget *parent) : MessageDialog("Support", true, parent) {
    addText("For support or bug reporting please contact the email address");
    addText(vx4::appinfo::supportEmail);
    layout_->addSpacing(10);
    addText("In bug report emails please briefly describe the bug, include");
    addText("the information available in Device Info dialog and attach");
    addText("the last error log in " + QDir::homePath() + "/Vexa4/Logs/");
    addButtons();
    // Comes after all content, as the size is taken from the layout; without a parent it does
    // nothing.
    centerOn(parent);
}
