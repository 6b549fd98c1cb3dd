#ifndef VX4_APP_WIDGETS_ERRORMANAGER_H
#define VX4_APP_WIDGETS_ERRORMANAGER_H

#include <QMessageBox>
#include <QString>

// Message and hint shown for a device-library result code; both are empty for
// a code the table does not list.
QString errorMessage(int code);
QString errorHint(int code);

// Shows an error to the user in a modal warning box. Constructing it is the
// whole operation: the constructor returns once the user has closed the box,
// e.g.
//     if (int res = vx4cl::connect(ids)) { ErrorManager error(res); }
// A message reading exactly "NONE" (the text of success) shows nothing.
class ErrorManager : public QMessageBox {
public:
    explicit ErrorManager(int code);
    ErrorManager(QString message, QString hint);
    ~ErrorManager() override;
};

#endif
