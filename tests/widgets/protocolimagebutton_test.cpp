/*
 * Exercises the image button through its public interface: icon size and size hint once an image
 * is set, the settings it has at construction, and the mouseOver signal. Each table row builds a
 * fresh button, so no state carries over between rows. Enter and leave events are sent straight to
 * the widget, so no window is shown.
 */
#include "widgets/protocolimagebutton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPixmap>
#include <QSignalSpy>

#include <vector>

namespace {

TEST(ProtocolImageButton, ImagesWiderThan250AreScaledDown) {
    const struct {
        QSize image;
        QSize icon;
    } cases[] = {
        {{600, 400}, {250, 167}},
        {{200, 100}, {200, 100}},
        {{250, 80}, {250, 80}},
        {{251, 502}, {250, 500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image.width());
        ProtocolImageButton button;
        QPixmap image(c.image);
        image.fill(Qt::darkBlue);
        button.setImage(image);
        EXPECT_EQ(button.iconSize().width(), c.icon.width());
        // The height follows the width's scale, 400 * 250 / 600 = 166.67, so a pixel of rounding
        // either way is accepted while the width must match exactly.
        EXPECT_NEAR(button.iconSize().height(), c.icon.height(), 1);
        EXPECT_EQ(button.sizeHint(), button.iconSize());
    }
}

TEST(ProtocolImageButton, CheckableWithMaximumSizePolicy) {
    ProtocolImageButton button;
    EXPECT_TRUE(button.isCheckable());
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(button.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    // With no image set there is no preferred size yet.
    EXPECT_FALSE(button.sizeHint().isValid());
}

TEST(ProtocolImageButton, ReportsTheMouseOnlyWhenEnabledAndUnchecked) {
    const struct {
        bool enabled;
        bool checked;
        std::vector<bool> emitted;
    } cases[] = {
        {true, false, {true, false}},
        {true, true, {}},
        {false, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.enabled) + std::to_string(c.checked));
        ProtocolImageButton button;
        button.setEnabled(c.enabled);
        button.setChecked(c.checked);
        // Attached after the state is set up, so the spy records nothing but the reaction to the
        // two events.
        QSignalSpy spy(&button, &ProtocolImageButton::mouseOver);
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&button, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        std::vector<bool> emitted;
        for (const QList<QVariant> &args : spy) {
            emitted.push_back(args.at(0).toBool());
        }
        EXPECT_EQ(emitted, c.emitted);
    }
}

} // namespace
