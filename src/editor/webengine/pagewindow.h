// The window an editor page will be shown in.
#pragma once

class QWidget;

namespace tolvu::editor::webengine {

// Makes a window that will show editor pages compose its contents as a web view needs from its
// creation on. Qt switches a window to that composition when the first web view enters it, by
// destroying its native window and making another: the window blanks for a moment, and the click
// that opened the first document waits for the new window, a repaint of all of it and the setting
// up of its graphics. Call it before the window is shown; later it changes nothing.
void prepareWindowForPages(QWidget *window);

} // namespace tolvu::editor::webengine
