#ifndef VX4_APP_WIDGETS_COLLAPSIBLESECTION_H
#define VX4_APP_WIDGETS_COLLAPSIBLESECTION_H

#include <QString>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QToolButton;

// A title row with an arrow that folds out a group of numbered buttons
// (normally exclusive radio buttons, one of which is the current choice).
// Buttons are numbered in the order they are added, from 0.
class CollapsibleSection : public QWidget {
    Q_OBJECT

public:
    // orientation 2 (Qt::Vertical) lays the buttons out in a column, any
    // other value in a row.
    CollapsibleSection(QString title, int orientation, QWidget *parent = nullptr);
    ~CollapsibleSection() override;

    void addRadioButton(QString text, bool checked);
    // Takes ownership of btn.
    void addButton(QAbstractButton *btn, bool checked);
    void addStretch();
    int getCurrentIndex() const;
    // Switching exclusivity off also switches the selection in the title off.
    void setExclusive(bool exclusive);
    // Showing the selection in the title also makes the group exclusive.
    void setShowSelection(bool show);
    // Locks the section to one option shown in the title; emits
    // buttonToggled(0, true). The section cannot be unlocked.
    void setFixedOption(QString text);

signals:
    void buttonToggled(int index, bool flag);

public slots:
    void onClickButton(int idx);
    void onCheckButton(int idx, bool checked);
    void onSetEnabled(bool flag);

private slots:
    void onHideShowBtnClick(bool show);
    void onButtonToggled(QAbstractButton *btn, bool checked);

private:
    void insertButton(QAbstractButton *btn);
    QAbstractButton *buttonAt(int idx) const;

    QString title_;
    int orientation_;
    QLabel *titleLabel_;
    QToolButton *expandButton_;
    QGroupBox *groupBox_;
    QBoxLayout *groupLayout_;
    QButtonGroup *buttonGroup_;
    int count_ = 0;
    bool showSelection_ = false;
    bool fixed_ = false;
    int currentIndex_ = 0;
};

#endif
