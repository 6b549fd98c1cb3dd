// Every Analysis panel opened on a 1280x800 screen: each leaves the docked docks'
// controls and the title bars of the panels opened before it in view (see
// panelplacement.h).
#include "tests/app/e2e/panelplacement.h"

namespace {

class PanelPlacementOn1280x800 : public vx4test::PanelPlacement {};

TEST_F(PanelPlacementOn1280x800, NoPanelCoversADockedControlOrTheTitleBarOfOneOpenedBefore) {
    openEveryPanelOnEachBoard(QSize(1280, 800));
}

} // namespace
