/*
 * Asks for the folder, file name and separator of an export and keeps them in QSettings between
 * uses. The widgets hold the current choice: onLoadSettings() fills them from the store, the
 * getters read them, and onSaveSettings() writes them back on OK. setExportKey() selects whose
 * folder and name are shown; until it is called the entries of the unset key are used. csvField()
 * is independent of the dialog and prepares single fields for the code that writes the file.
 */
#include "analysis/analysisexportdialog.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// The key is placed in the middle of the settings name: "Abc" gives
// "Analysis/Online/Settings/AbcExportPath". Changing the pattern would orphan the folders users
// have stored.
QString pathKey(const QString &key) {
    return QStringLiteral("Analysis/Online/Settings/%1ExportPath").arg(key);
}
QString nameKey(const QString &key) {
    return QStringLiteral("Analysis/Online/Settings/%1ExportName").arg(key);
}
const char *separatorKey = "Analysis/Online/Settings/exportSeparator";

} // namespace

AnalysisExportDialog::AnalysisExportDialog(const QLocale &locale) : QDialog(nullptr), locale_(locale) {
    setWindowFlags(Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Export analysis results"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Export path:")), 0, 0);
    pathEdit_ = new QLineEdit;
    // Read-only, so the folder changes through Browse or the stored settings, not by typing.
    pathEdit_->setReadOnly(true);
    grid->addWidget(pathEdit_, 0, 1);
    auto *browse = new QPushButton(QStringLiteral("Browse..."));
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("File name:")), 1, 0);
    nameEdit_ = new QLineEdit;
    // The pattern keeps dots and slashes from being typed, so a name can carry neither an
    // extension nor a folder. It does accept an empty text, which is why onNameEdited() and
    // onAccept() test for that separately.
    nameEdit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[a-zA-Z0-9_ ]*$")), nameEdit_));
    grid->addWidget(nameEdit_, 1, 1);
    layout->addLayout(grid);

    auto *group = new QGroupBox(QStringLiteral("Separator"));
    auto *groupLayout = new QHBoxLayout(group);
    commaButton_ = new QRadioButton(QStringLiteral("comma \",\""));
    semicolonButton_ = new QRadioButton(QStringLiteral("semicolon \";\""));
    tabButton_ = new QRadioButton(QStringLiteral("tab \"\\t\""));
    separatorGroup_ = new QButtonGroup(this);
    separatorGroup_->setExclusive(true);
    for (QRadioButton *button : {commaButton_, semicolonButton_, tabButton_}) {
        separatorGroup_->addButton(button);
        groupLayout->addWidget(button);
    }
    layout->addWidget(group);

    auto *buttons = new QHBoxLayout;
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    buttons->addWidget(spacer);
    okButton_ = new QPushButton(QStringLiteral("OK"));
    okButton_->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(okButton_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &AnalysisExportDialog::onExportPathBrowseBtnClicked);
    connect(okButton_, &QPushButton::clicked, this, &AnalysisExportDialog::onAccept);
    connect(cancel, &QPushButton::clicked, this, &AnalysisExportDialog::onReject);
    connect(nameEdit_, &QLineEdit::textChanged, this, &AnalysisExportDialog::onNameEdited);
    // Has to come last: setting the name emits textChanged, and onNameEdited() then uses
    // okButton_.
    onLoadSettings();
}

void AnalysisExportDialog::setExportKey(const QString &key) {
    exportKey_ = key;
    // Reloading replaces whatever stands in the fields, including edits not yet confirmed with OK.
    onLoadSettings();
}

QString AnalysisExportDialog::getPath() const {
    return pathEdit_->text();
}

QString AnalysisExportDialog::getName() const {
    return nameEdit_->text();
}

QString AnalysisExportDialog::getSeparator() const {
    if (commaButton_->isChecked()) {
        return QStringLiteral(",");
    }
    if (semicolonButton_->isChecked()) {
        return QStringLiteral(";");
    }
    return QStringLiteral("\t");
}

void AnalysisExportDialog::onExportPathBrowseBtnClicked() {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select directory"),
                                                             pathEdit_->text(), QFileDialog::ShowDirsOnly);
    // The folder is empty when the user cancels the selection; the previous one then stays.
    if (!folder.isEmpty()) {
        pathEdit_->setText(folder + QStringLiteral("/"));
    }
}

void AnalysisExportDialog::onLoadSettings() {
    QSettings settings;
    pathEdit_->setText(
        settings.value(pathKey(exportKey_), QDir::homePath() + QStringLiteral("/Vexa4/Analysis/")).toString());
    nameEdit_->setText(settings.value(nameKey(exportKey_), QStringLiteral("file")).toString());
    // The default 3 is none of the stored codes 0 to 2, so "never chosen" falls through to the
    // locale. Where 1.5 is written as 1,5 a comma separator would split the number, hence the
    // semicolon there.
    switch (settings.value(separatorKey, 3).toInt()) {
    case 0:
        commaButton_->setChecked(true);
        break;
    case 1:
        semicolonButton_->setChecked(true);
        break;
    case 2:
        tabButton_->setChecked(true);
        break;
    default:
        if (locale_.decimalPoint() == QLatin1Char(',')) {
            semicolonButton_->setChecked(true);
        } else {
            commaButton_->setChecked(true);
        }
    }
}

void AnalysisExportDialog::onSaveSettings() {
    QSettings settings;
    settings.setValue(pathKey(exportKey_), pathEdit_->text());
    settings.setValue(nameKey(exportKey_), nameEdit_->text());
    // The codes must stay in step with the switch in onLoadSettings().
    settings.setValue(separatorKey, commaButton_->isChecked() ? 0 : semicolonButton_->isChecked() ? 1 : 2);
}

void AnalysisExportDialog::onAccept() {
    if (nameEdit_->text().isEmpty()) {
        return; // no file named ".csv"
    }
    onSaveSettings();
    accept();
}

void AnalysisExportDialog::onReject() {
    // The dialog object is reused, so the fields are put back now; otherwise the next opening
    // would show the discarded edits.
    onLoadSettings();
    reject();
}

void AnalysisExportDialog::onNameEdited() {
    okButton_->setEnabled(!nameEdit_->text().isEmpty());
}

QString csvField(const QString &text, const QString &separator) {
    // The empty separator is tested first because every string contains the empty string, and each
    // field would be quoted.
    const bool plain = (separator.isEmpty() || !text.contains(separator)) && !text.contains(QLatin1Char('"')) &&
                       !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
    if (plain) {
        return text;
    }
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too. The text 5" pipe becomes "5"" pipe", and a;b with a semicolon separator becomes "a;b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
