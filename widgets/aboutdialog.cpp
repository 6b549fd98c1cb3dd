/*
 * Fills the base dialog with the constants from appinfo, one text per call, then adds the buttons
 * and centres the dialog on its parent.
 */
#include "widgets/aboutdialog.h"

#include "widgets/appinfo.h"

AboutDialog::AboutDialog(QWidget *parent)
    : MessageDialog(QString("About ") + vx4::appinfo::applicationName, true, parent) {
    using namespace vx4::appinfo;
    addText("Version " + QString("%1.%2.%3").arg(versionMajor).arg(versionMinor).arg(versionPatch));
    addText(legalNotice);
    addText(infoEmail);
    addText(webAddress);
    addText(QString("Powered by Qt ") + qtWebAddress);
    addButtons();
    centerOn(parent);
}
