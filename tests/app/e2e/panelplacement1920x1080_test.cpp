// Every Analysis panel opened on a 1920x1080 screen: each leaves the docked docks'
// controls and the title bars of the panels opened before it in view (see
// panelplacement.h).
#include "tests/app/e2e/panelplacement.h"

namespace {

class PanelPlacementOn1920x1080 : public vx4test::PanelPlacement {};

TEST_F(PanelPlacementOn1920x1080, NoPanelCoversADockedControlOrTheTitleBarOfOneOpenedBefore) {
    openEveryPanelOnEachBoard(QSize(1920, 1080));
}

} // namespace
