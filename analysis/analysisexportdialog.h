#ifndef VX4_ANALYSIS_ANALYSISEXPORTDIALOG_H
#define VX4_ANALYSIS_ANALYSISEXPORTDIALOG_H

#include <QDialog>
#include <QLocale>
#include <QString>

class QButtonGroup;
class QLineEdit;
class QRadioButton;

// Where a panel exports to: folder, file name (letters, digits, underscores
// and blanks) and separator. Folder and name are kept per panel kind (the
// export key), the separator for all panels, in the settings store; "OK"
// stores the fields, "Cancel" restores them.
class AnalysisExportDialog : public QDialog {
    Q_OBJECT

public:
    // `locale` decides the separator before one was chosen: a semicolon
    // where the decimal point is a comma, else a comma.
    explicit AnalysisExportDialog(const QLocale &locale = QLocale::system());

    void setExportKey(const QString &key);
    QString getPath() const;
    QString getName() const;
    QString getSeparator() const;

private slots:
    void onExportPathBrowseBtnClicked();
    void onLoadSettings();
    void onSaveSettings();
    void onAccept();
    void onReject();
    void onNameEdited();

private:
    const QLocale locale_;
    QString exportKey_;
    QLineEdit *pathEdit_;
    QLineEdit *nameEdit_;
    QButtonGroup *separatorGroup_;
    QRadioButton *commaButton_;
    QRadioButton *semicolonButton_;
    QRadioButton *tabButton_;
    class QPushButton *okButton_;
};

// One field of an exported line: as it is, or, when it holds the
// separator, a double quote or a line break, between double quotes with every
// double quote doubled (RFC 4180), so that it reads back as one column.
QString csvField(const QString &text, const QString &separator);

#endif
