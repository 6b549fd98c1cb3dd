#ifndef VX4_WIDGETS_SPLITTERHANDLES_H
#define VX4_WIDGETS_SPLITTERHANDLES_H

class QSplitter;

namespace vx4 {

// The handles of `splitter` show the program's splitter-handle image
// (":/imgs/splitter handle.png", centred; a plain handle where there is no
// such image) instead of the style's grip, and are as thick as the image.
// The splitter alone gets a style of its own: its children keep the
// application's style, so nothing inside it is polished through a style
// sheet. GUI thread only.
void useSplitterHandleImage(QSplitter *splitter);

} // namespace vx4

#endif
