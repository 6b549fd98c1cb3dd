#ifndef VX4_APP_WIDGETS_COPYABLETABLE_H
#define VX4_APP_WIDGETS_COPYABLETABLE_H

#include <QTableWidget>

// A result table whose first selected block is copied to the clipboard on
// Ctrl+C as tab-separated lines, numbers written in the system locale so a
// spreadsheet takes them directly. The copy is an event filter: the owner
// installs the table on the widget whose key presses trigger it, e.g.
//     panel->installEventFilter(table);
class CopyableTable : public QTableWidget {
public:
    explicit CopyableTable(QWidget *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;
    // Exactly the room of the columns (and the vertical header when shown).
    QSize sizeHint() const override;

private:
    void copySelection() const;
};

#endif
