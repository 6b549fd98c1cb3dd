#ifndef VX4_APP_WIDGETS_MESSAGEDIALOG_H
#define VX4_APP_WIDGETS_MESSAGEDIALOG_H

#include <QDialog>
#include <QString>

class QVBoxLayout;

// The plain informative window: an optional logo on top, centred lines of
// plain text and a centred OK button. Use: construct, addText() per line,
// addButtons(), centerOn(main window), exec().
class MessageDialog : public QDialog {
    Q_OBJECT

public:
    MessageDialog(QString title, bool showLogo, QWidget *parent = nullptr);

    void addText(QString text);
    void addButtons();
    // Takes the size of the size hint and centres over reference; nothing
    // without a reference.
    void centerOn(QWidget *reference);

public slots:
    // Bound to the OK button: closes the dialog.
    virtual bool onAccepted();

protected:
    QVBoxLayout *layout_;
};

#endif
