/*
 * Builds a simple dialog from top to bottom: each call appends to one vertical layout, so the
 * order of calls is the order on screen. Centring comes last, because it measures the finished
 * content.
 */
#include "widgets/messagedialog.h"

#include "resources/resources.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

MessageDialog::MessageDialog(QString title, bool showLogo, QWidget *parent) : QDialog(parent) {
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(title);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(6, 6, 6, 6);
    layout_->setSpacing(6);
    if (showLogo) {
        // The image path below points into the compiled-in resources, which have to be registered
        // before the pixmap is loaded.
        vx4::initResources();
        auto *logo = new QLabel(this);
        logo->setPixmap(QPixmap(":/imgs/logo_with_name.png").scaledToWidth(381, Qt::SmoothTransformation));
        layout_->addWidget(logo);
        layout_->addSpacing(30);
    }
}

void MessageDialog::addText(QString text) {
    // Lines may carry identifiers or device answers: never read as rich text.
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout_->addWidget(label);
}

void MessageDialog::addButtons() {
    layout_->addSpacing(20);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    // onAccepted() is virtual, so an override in a derived dialog is what the OK button runs.
    connect(buttons, &QDialogButtonBox::accepted, this, &MessageDialog::onAccepted);
    layout_->addWidget(buttons);
}

void MessageDialog::centerOn(QWidget *reference) {
    if (reference == nullptr) {
        return;
    }
    const QSize hint = sizeHint();
    resize(hint);
    const QRect area = reference->geometry();
    // Half of the spare space goes on each side: a 400 pixel wide dialog over a window at x 100
    // and 800 wide lands at x 300. A dialog larger than the reference gets a negative offset and
    // overhangs it evenly.
    move(area.x() + (area.width() - hint.width()) / 2, area.y() + (area.height() - hint.height()) / 2);
}

bool MessageDialog::onAccepted() {
    return close();
}
