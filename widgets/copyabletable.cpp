#include "widgets/copyabletable.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QTextStream>

namespace {

// One cell and its separator: numbers in C notation are rewritten in the
// stream's locale (6 significant digits), other words are kept as they are.
void writeCell(QTextStream &out, const QTableWidgetItem *item, QChar separator) {
    if (item != nullptr) {
        const QStringList parts = item->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                out << ' ';
            }
            bool isNumber = false;
            // C notation only: a point as decimal separator, no group separators.
            const double number = parts[i].toDouble(&isNumber);
            if (isNumber) {
                out << number;
            } else {
                out << parts[i];
            }
        }
    }
    out << separator;
}

} // namespace

CopyableTable::CopyableTable(QWidget *parent) : QTableWidget(parent) {
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

bool CopyableTable::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier) {
            copySelection();
        }
    }
    // Never consumed: the watched widget still sees the key.
    return QTableWidget::eventFilter(watched, event);
}

void CopyableTable::copySelection() const {
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    if (ranges.isEmpty()) {
        return;
    }
    const QTableWidgetSelectionRange &block = ranges.first();

    QString text;
    QTextStream out(&text);
    // Group separators would make some spreadsheets read a number as text.
    QLocale locale = QLocale::system();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    out.setLocale(locale);
    for (int row = block.topRow(); row <= block.bottomRow(); ++row) {
        for (int column = block.leftColumn(); column < block.rightColumn(); ++column) {
            writeCell(out, item(row, column), QLatin1Char('\t'));
        }
        writeCell(out, item(row, block.rightColumn()), QLatin1Char('\n'));
    }
    out.flush();
    QApplication::clipboard()->setText(text);
}

QSize CopyableTable::sizeHint() const {
    int width = 2;
    if (!verticalHeader()->isHidden()) {
        width += verticalHeader()->width();
    }
    for (int column = 0; column < columnCount(); ++column) {
        width += columnWidth(column);
    }
    return QSize(width, QTableWidget::sizeHint().height());
}
