/*
 * Builds a title row above a group box that starts folded and opens with the arrow. Added buttons
 * get consecutive ids in a button group, whose toggle signal leads to onButtonToggled(); there the
 * current index is stored, the section's own signal is emitted and the title may be updated.
 * Index-based slots look their button up through buttonAt() and ignore an index that does not
 * exist.
 */
#include "widgets/collapsiblesection.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

CollapsibleSection::CollapsibleSection(QString title, int orientation, QWidget *parent)
    : QWidget(parent), title_(std::move(title)), orientation_(orientation) {
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QHBoxLayout;
    expandButton_ = new QToolButton(this);
    expandButton_->setStyleSheet("QToolButton {border: none;}");
    expandButton_->setArrowType(Qt::RightArrow);
    expandButton_->setCheckable(true);
    expandButton_->setChecked(false);
    // Titles and choices are device texts: never read as rich text.
    titleLabel_ = new QLabel(title_, this);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Takes up the spare width, which keeps the arrow and title together at the left.
    auto *filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    header->addWidget(expandButton_);
    header->addWidget(titleLabel_);
    header->addWidget(filler);
    outer->addLayout(header);

    groupBox_ = new QGroupBox(this);
    if (orientation_ == Qt::Vertical) {
        groupLayout_ = new QVBoxLayout(groupBox_);
    } else {
        groupLayout_ = new QHBoxLayout(groupBox_);
    }
    groupLayout_->setContentsMargins(3, 3, 3, 3);
    groupLayout_->setSpacing(3);
    groupBox_->hide();
    outer->addWidget(groupBox_);

    buttonGroup_ = new QButtonGroup(this);

    // Connected to clicked, not toggled, so calling setChecked() on the arrow would not fold the
    // section.
    connect(expandButton_, &QToolButton::clicked, this, &CollapsibleSection::onHideShowBtnClick);
    connect(buttonGroup_, qOverload<QAbstractButton *, bool>(&QButtonGroup::buttonToggled), this,
            &CollapsibleSection::onButtonToggled);
}

CollapsibleSection::~CollapsibleSection() = default;

// The count before the increment becomes the id, so ids run from 0 without gaps, as the range
// check in buttonAt() expects. Adding the button to the layout also makes it a child of the group
// box.
void CollapsibleSection::insertButton(QAbstractButton *btn) {
    buttonGroup_->addButton(btn, count_);
    ++count_;
    groupLayout_->addWidget(btn);
}

QAbstractButton *CollapsibleSection::buttonAt(int idx) const {
    return idx >= 0 && idx < count_ ? buttonGroup_->button(idx) : nullptr;
}

void CollapsibleSection::addRadioButton(QString text, bool checked) {
    auto *btn = new QRadioButton(text, groupBox_);
    insertButton(btn);
    // Checked only after insertion, so that the toggle reaches onButtonToggled() with a valid id.
    btn->setChecked(checked);
}

void CollapsibleSection::addButton(QAbstractButton *btn, bool checked) {
    if (btn == nullptr) {
        return;
    }
    insertButton(btn);
    // Setting an unchanged state reports nothing; the owner still expects to
    // hear the button's state once.
    if (btn->isChecked() == checked) {
        onButtonToggled(btn, checked);
    }
    btn->setChecked(checked);
}

void CollapsibleSection::addStretch() {
    if (orientation_ == Qt::Vertical) {
        groupLayout_->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::Fixed, QSizePolicy::Expanding));
    } else {
        groupLayout_->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Fixed));
    }
}

int CollapsibleSection::getCurrentIndex() const {
    return currentIndex_;
}

void CollapsibleSection::setExclusive(bool exclusive) {
    buttonGroup_->setExclusive(exclusive);
    if (!exclusive) {
        // Several buttons may now be checked at once, so there is no single choice to name in the
        // title.
        showSelection_ = false;
    }
}

void CollapsibleSection::setShowSelection(bool show) {
    showSelection_ = show;
    // Hiding the selection leaves the exclusivity as it is.
    if (show) {
        buttonGroup_->setExclusive(true);
    }
}

void CollapsibleSection::setFixedOption(QString text) {
    // Built from title_ and not from the label's text, so a second call replaces the option
    // instead of appending to it.
    titleLabel_->setText(title_ + ": " + text);
    expandButton_->setEnabled(false);
    fixed_ = true;
    emit buttonToggled(0, true);
}

void CollapsibleSection::onClickButton(int idx) {
    QAbstractButton *btn = buttonAt(idx);
    if (btn == nullptr) {
        return;
    }
    btn->click();
    // Outside an exclusive group a click can also uncheck the button, and then the current index
    // stays as it was.
    if (btn->isChecked()) {
        currentIndex_ = idx;
    }
}

void CollapsibleSection::onCheckButton(int idx, bool checked) {
    QAbstractButton *btn = buttonAt(idx);
    if (btn == nullptr) {
        return;
    }
    if (checked) {
        // Stored here as well because setChecked() on an already checked button causes no toggle.
        currentIndex_ = idx;
    }
    btn->setChecked(checked);
}

void CollapsibleSection::onSetEnabled(bool flag) {
    // Keeps a section locked by setFixedOption() from being changed by a general enable or
    // disable.
    if (!fixed_) {
        setEnabled(flag);
    }
}

void CollapsibleSection::onHideShowBtnClick(bool show) {
    groupBox_->setVisible(show);
    expandButton_->setArrowType(show ? Qt::DownArrow : Qt::RightArrow);
}

// In an exclusive group a change of choice arrives as two calls, false for the old button and true
// for the new one; only the latter moves the current index.
void CollapsibleSection::onButtonToggled(QAbstractButton *btn, bool checked) {
    const int index = buttonGroup_->id(btn);
    if (checked) {
        // Stored before the signal, so a slot that calls getCurrentIndex() gets the new choice.
        currentIndex_ = index;
        emit buttonToggled(index, true);
        if (showSelection_) {
            titleLabel_->setText(title_ + ": " + btn->text());
        }
    } else {
        emit buttonToggled(index, false);
    }
}
